// Plays the Euler Stream relay's WebSocket for one test run: checks the
// decoded uniqueId and apiKey of each connection, sends batched event frames,
// and ends connections the way the relay does (close codes, or a TCP drop).
//
// Usage: node tiktok_relay_fake.cjs PORT KEY
//   GET /plan?steps=events,4404,drop,...   what the next connections get, in order
//   GET /close?code=N                      closes the open connections with N
//   GET /record                            {connections: [{uniqueId, apiKey, step, pings}]}
// Steps: events, burst, drop (a TCP drop), a close code, deaf (one frame, then
// half open: nothing read or sent), hold (the default: open and quiet).
// A connection with another key is closed with 4401, as the relay does.
const http = require('http');
const { WebSocketServer } = require('ws');

const port = Number(process.argv[2]);
const key = process.argv[3];
let plan = [];
const connections = [];
const open = new Set();

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  let body = {};
  if (url.pathname === '/plan') {
    plan = (url.searchParams.get('steps') || '').split(',').filter((s) => s);
  } else if (url.pathname === '/close') {
    const code = Number(url.searchParams.get('code'));
    for (const ws of open) ws.close(code, 'closed by the test');
    body = { closed: open.size };
  } else if (url.pathname === '/record') {
    body = { connections };
  } else {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(body));
});

const user = (uniqueId, nickname) => ({ uniqueId, nickname });
const chat = (u, comment, msgId) => ({ type: 'WebcastChatMessage', data: { user: u, comment, common: { msgId } } });
const gift = (u, extra) => ({ type: 'gift', data: Object.assign({ user: u }, extra) });

function playEvents(ws) {
  const ann = user('ann', 'Ann');
  ws.send(JSON.stringify({ messages: [
    chat(ann, 'hello <b>all</b>', 'c1'),
    chat(ann, 'hello <b>all</b>', 'c1'),
    chat(user('zero', ''), 'zero id', '0'),
    chat(user('zero', ''), 'zero id', '0'),
    { method: 'chat', data: { user: user('noid', 'No Id'), comment: 'no id' } },
  ] }));
  // A binary frame: the gift streak of 1 coin, 1 to 5, then a gift that doesn't streak.
  const bob = user('bob', 'Bob');
  const streak = [];
  for (let i = 1; i <= 5; i++) {
    streak.push(gift(bob, { giftId: 5655, repeatCount: i, groupId: 'g1', repeatEnd: i === 5 ? 1 : 0,
      giftDetails: { giftName: 'Rose', diamondCount: 1, giftType: 1 }, common: { msgId: 'r' + i } }));
  }
  streak.push(gift(user('fay', 'Fay'), { giftId: 1, repeatEnd: true,
    giftDetails: { giftName: 'Lion', diamondCount: 1, giftType: 2 }, common: { msgId: 'l1' } }));
  ws.send(Buffer.from(JSON.stringify(streak)), { binary: true });
  // A streak whose end never comes.
  ws.send(JSON.stringify(gift(user('cara', 'Cara'), { giftId: 7, repeatCount: 3, groupId: 'h1',
    giftDetails: { giftName: 'Heart', diamondCount: 1, giftType: 1 }, common: { msgId: 'h3' } })));
  ws.send(JSON.stringify([
    { type: 'social', data: { user: user('dan', 'Dan'), common: { msgId: 's1', displayText: { displayType: 'pm_main_follow_message_viewer_2', defaultPattern: '{0:user} followed the LIVE creator' } } } },
    { type: 'social', data: { user: user('sam', 'Sam'), action: 3, common: { msgId: 's2', displayText: { displayType: 'pm_mt_guidance_share', defaultPattern: '{0:user} shared the LIVE' } } } },
    { type: 'member', data: { user: user('eve', 'Eve'), action: 3, common: { msgId: 'm1' } } },
    { type: 'member', data: { user: user('joe', 'Joe'), action: 1, common: { msgId: 'm2' } } },
    { type: 'like', data: { user: user('lee', 'Lee'), likeCount: 15, common: { msgId: 'k1' } } },
  ]));
  ws.send(JSON.stringify({ type: 'roomUserSeq', data: { viewerCount: 120, common: { msgId: 'v1' } } }));
  ws.send(JSON.stringify({ type: 'roomUserSeq', data: { viewerCount: 120, common: { msgId: 'v2' } } }));
  ws.send(JSON.stringify({ type: 'roomUserSeq', data: { totalUser: '130', common: { msgId: 'v3' } } }));
  ws.send(JSON.stringify({ type: 'control', data: { action: 3 } }));
  ws.send('not json at all');
}

// A gift worth 100 coins, then a sudden burst of chat.
function playBurst(ws) {
  const frame = [gift(user('rich', 'Rich'), { giftId: 9, repeatEnd: true,
    giftDetails: { giftName: 'Castle', diamondCount: 100, giftType: 2 }, common: { msgId: 'b0' } })];
  for (let i = 1; i <= 7; i++) frame.push(chat(user('fan' + i, ''), 'wow ' + i, 'b' + i));
  ws.send(JSON.stringify({ messages: frame }));
}

const wss = new WebSocketServer({ server });
wss.on('connection', (ws, req) => {
  const query = new URL(req.url, 'http://127.0.0.1').searchParams;
  const step = plan.length ? plan.shift() : 'hold';
  const record = { uniqueId: query.get('uniqueId'), apiKey: query.get('apiKey'), step, target: req.url, pings: 0 };
  connections.push(record);
  ws.on('ping', () => { record.pings++; });
  open.add(ws);
  ws.on('close', () => open.delete(ws));
  if (query.get('apiKey') !== key) {
    ws.close(4401, 'Invalid API key');
    return;
  }
  if (step === 'events') playEvents(ws);
  else if (step === 'burst') playBurst(ws);
  else if (step === 'drop') setTimeout(() => ws.terminate(), 50);
  else if (step === 'deaf') {
    // Half open: one frame, then nothing read (so no ping is answered) or sent.
    ws.send(JSON.stringify({ messages: [chat(user('ann', 'Ann'), 'still there?', 'd1')] }));
    setTimeout(() => ws._socket.pause(), 50);
  }
  else if (/^\d+$/.test(step)) setTimeout(() => ws.close(Number(step), 'as planned'), 50);
});

server.listen(port, '127.0.0.1');
