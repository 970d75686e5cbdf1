// Stands between the Twitch chat client and a stock IRC server's WebSocket
// listener, for the two things Twitch doesn't ask of a client and InspIRCd
// 3.15 does: an Origin header on the handshake, and a USER line before the
// login completes (added right after the client's NICK). Twitch takes a JOIN
// right after the login lines; InspIRCd only once it has welcomed the user,
// so lines after the NICK wait for the welcome (001). Every line passes
// unchanged both ways; when the server goes away the client's TCP connection
// is dropped, as a dead server's would be.
//
// Usage: node irc_ws_shim.cjs PORT UPSTREAM_WEBSOCKET_PORT
const http = require('http');
const WebSocket = require('ws');

const port = Number(process.argv[2]);
const upstreamPort = Number(process.argv[3]);

const server = http.createServer();
const wss = new WebSocket.WebSocketServer({ server });
wss.on('connection', (client) => {
  const upstream = new WebSocket(`ws://127.0.0.1:${upstreamPort}/`, { origin: 'http://127.0.0.1' });
  const waiting = [];
  let nickSent = false;
  let welcomed = false;
  const flush = () => {
    while (waiting.length && upstream.readyState === WebSocket.OPEN) {
      const line = waiting[0];
      if (nickSent && !welcomed) return;
      waiting.shift();
      upstream.send(line);
      const nick = /^NICK (\S+)$/.exec(line);
      if (nick) {
        upstream.send(`USER ${nick[1]} 0 * :${nick[1]}`);
        nickSent = true;
      }
    }
  };
  client.on('message', (data) => { waiting.push(data.toString()); flush(); });
  upstream.on('open', flush);
  upstream.on('message', (data) => {
    const text = data.toString();
    if (!welcomed && / 001 /.test(text)) { welcomed = true; setImmediate(flush); }
    if (client.readyState === WebSocket.OPEN) client.send(text);
  });
  const drop = () => client.terminate();
  upstream.on('close', drop);
  upstream.on('error', drop);
  client.on('close', () => upstream.terminate());
});
server.listen(port, '127.0.0.1');
