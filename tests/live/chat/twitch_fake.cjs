// Plays Twitch's side of the chat WebSocket for the lines a stock IRC server
// never sends: tags, ROOMSTATE, RECONNECT, CTCP ACTION, several lines in one
// frame. What it plays depends on the channel the client joins; every line the
// client sends is recorded.
//
// Usage: node twitch_fake.cjs PORT
//   GET /record              {channel: [[lines of connection 1], [lines of 2], ...]};
//                            a WebSocket ping from the client shows as "(ping)"
//   GET /push?channel=C&line=L   sends L to the clients joined to C
const http = require('http');
const { WebSocketServer } = require('ws');

const port = Number(process.argv[2]);
const record = {};
const joined = {};  // channel -> set of sockets

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/record') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(record));
  } else if (url.pathname === '/push') {
    const channel = url.searchParams.get('channel');
    let n = 0;
    for (const ws of joined[channel] || []) { ws.send(url.searchParams.get('line')); n++; }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ sent: n }));
  } else {
    res.writeHead(404);
    res.end();
  }
});

const S = ':tmi.twitch.tv';
const scenarios = {
  // Every line kind in one connection; hostile chat texts among them.
  tagged(ws, ch) {
    ws.send([
      `${S} 001 justinfan :Welcome, GLHF!`,
      `${S} CAP * ACK :twitch.tv/tags twitch.tv/commands`,
      `:justinfan.tmi.twitch.tv 353 justinfan = #${ch} :justinfan`,
      `@emote-only=0;room-id=1 ${S} ROOMSTATE #${ch}`,
    ].join('\r\n') + '\r\n');
    ws.send(`@emote-only=0 ${S} ROOMSTATE #${ch}`);
    ws.send([
      `@badge-info=;display-name=Ann_B;mod=0 :ann_b!ann_b@ann_b.tmi.twitch.tv PRIVMSG #${ch} :hello there`,
      `@display-name= :bob!bob@bob.tmi.twitch.tv PRIVMSG #${ch} : RECONNECT`,
      `@bits=100;display-name=Cheerer :cheerer!cheerer@x PRIVMSG #${ch} :Cheer100 great stream`,
      `:dan!dan@x PRIVMSG #${ch} :\u0001ACTION waves\u0001`,
      `:eve!eve@x PRIVMSG #${ch} :a 366 b`,
    ].join('\r\n'));
    ws.send(`:fay!fay@x PRIVMSG #${ch} :look ROOMSTATE #${ch} here`);
    ws.send(`:gus!gus@x PRIVMSG #${ch} :`);
    ws.send(`PING :tmi.twitch.tv`);
    ws.send(`:hal!hal@x PRIVMSG #${ch} :<b>bold</b> & done`);
  },
  // The server asks for a reconnect once joined; the next connection joins.
  reconnect(ws, ch, index) {
    ws.send(`:justinfan.tmi.twitch.tv 366 justinfan #${ch} :End of /NAMES list`);
    ws.send(`:bob!bob@x PRIVMSG #${ch} : RECONNECT`);
    if (index === 0) setTimeout(() => ws.send(`${S} RECONNECT`), 300);
  },
  // A busy chat: 201 lines in one frame, numbered from 1.
  flood(ws, ch) {
    const lines = [`${S} ROOMSTATE #${ch}`];
    for (let i = 1; i <= 201; i++) lines.push(`:v${i}!v${i}@x PRIVMSG #${ch} :line ${i}`);
    ws.send(lines.join('\r\n'));
  },
  // A channel that doesn't exist: no confirmation until the test pushes one.
  nojoin() {},
  // The connection drops before any join, again and again.
  drops(ws) { setTimeout(() => ws.terminate(), 50); },
  // Half open once joined: the first connection stops reading (so no ping
  // is answered) and sends nothing more; the next one is healthy.
  deaf(ws, ch, index) {
    ws.send(`:justinfan.tmi.twitch.tv 366 justinfan #${ch} :End of /NAMES list`);
    ws.send(`:ann!ann@x PRIVMSG #${ch} :still there?`);
    if (index === 0) setTimeout(() => ws._socket.pause(), 50);
  },
  // Texts at and past the longest kept: 500 units, 501, a pair of UTF-16
  // units across the cut, and 300 kB.
  long(ws, ch) {
    ws.send(`:justinfan.tmi.twitch.tv 366 justinfan #${ch} :End of /NAMES list`);
    ws.send([
      `:a!a@x PRIVMSG #${ch} :${'a'.repeat(500)}`,
      `:b!b@x PRIVMSG #${ch} :${'b'.repeat(501)}`,
      `:c!c@x PRIVMSG #${ch} :${'c'.repeat(499)}\u{1F600}tail`,
      `:d!d@x PRIVMSG #${ch} :${'d'.repeat(300000)}`,
    ].join('\r\n'));
  },
  // Joined, then nothing but answered pings.
  quiet(ws, ch) { ws.send(`:justinfan.tmi.twitch.tv 366 justinfan #${ch} :End of /NAMES list`); },
  // Joined, then a chat line every 100 ms.
  chatty(ws, ch) {
    ws.send(`:justinfan.tmi.twitch.tv 366 justinfan #${ch} :End of /NAMES list`);
    const timer = setInterval(() => ws.send(`:v!v@x PRIVMSG #${ch} :tick`), 100);
    ws.on('close', () => clearInterval(timer));
  },
};

const wss = new WebSocketServer({ server });
wss.on('connection', (ws) => {
  const lines = [];
  let channel = null;
  ws.on('ping', () => lines.push('(ping)'));
  ws.on('message', (data) => {
    const line = data.toString();
    lines.push(line);
    const m = /^JOIN #(\S+)$/.exec(line);
    if (m && channel === null) {
      channel = m[1];
      record[channel] = record[channel] || [];
      const index = record[channel].length;
      record[channel].push(lines);
      (joined[channel] = joined[channel] || new Set()).add(ws);
      ws.on('close', () => joined[channel].delete(ws));
      const play = scenarios[channel];
      if (play) play(ws, channel, index);
    }
  });
});

server.listen(port, '127.0.0.1');
