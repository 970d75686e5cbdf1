// A Model Context Protocol server for the tests, built from the MCP SDK:
// streamable HTTP on 127.0.0.1 behind the SDK's bearer-token middleware,
// stateful (an unknown session id is answered with 404).
//
// Usage: node mcp_test_server.cjs PORT MODE TOKEN
//   MODE "json": answers are plain JSON bodies; "sse": event streams.
//   TOKEN: the one access token accepted (with the "mcp" scope); the token
//   "no-scope" is accepted without it (answered with 403).
// Test routes: GET /test/log lists every /mcp POST seen (method, id, the
// session and protocol-version headers, whether a bearer came, the status);
// POST /test/forget drops every session; POST /test/fail-second-page makes
// the second page of tools/list fail; POST /test/accepted answers 202 with a
// session id and no body. POST /test/delay {key, ms} holds every later
// request of that key ("mcp:<method>" or "token") for ms before it is
// handled. Endpoints with hostile answers (any JSON-RPC request posted to
// them): POST /test/open-stream answers on an event stream and keeps it open
// for 30 s (GET /test/open-stream-state says who closed it: "server" at the
// end of the 30 s, "client" before, empty while open); POST
// /test/huge-stream sends 70 MiB of notifications before its answer; POST
// /test/huge sends a JSON body of 70 MiB (as does the metadata while
// behaviour.metadata is "huge").
const { randomUUID } = require('node:crypto');
const express = require('express');
const { Server } = require('@modelcontextprotocol/sdk/server/index.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { requireBearerAuth } = require('@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js');
const { InvalidTokenError, InvalidGrantError, InvalidClientError } = require('@modelcontextprotocol/sdk/server/auth/errors.js');
const { mcpAuthRouter } = require('@modelcontextprotocol/sdk/server/auth/router.js');
const {
  CallToolRequestSchema, ListToolsRequestSchema, McpError, isInitializeRequest,
} = require('@modelcontextprotocol/sdk/types.js');

const [port, mode, token] = process.argv.slice(2);
const tools = ['alpha', 'beta', 'gamma', 'delta', 'epsilon'].map((name) => ({
  name, description: `The ${name} tool`, inputSchema: { type: 'object', properties: {} },
}));
let failSecondPage = false;
const log = [];
const transports = new Map();

function makeServer() {
  const server = new Server({ name: 'kavo-test-mcp', version: '1.0.0' }, { capabilities: { tools: {}, logging: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async (request) => {
    const cursor = request.params?.cursor;
    if (!cursor) return { tools: tools.slice(0, 2), nextCursor: 'page-2' };
    if (failSecondPage) throw new McpError(-32000, 'The second page is gone.');
    return { tools: tools.slice(2) };
  });
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    const { name, arguments: args } = request.params;
    if (name === 'fails') throw new McpError(-32001, 'The tool failed on purpose.');
    // A notification on the request's own stream before the answer.
    await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: 'working' } });
    return { content: [{ type: 'text', text: JSON.stringify({ name, args }) }] };
  });
  return server;
}

const app = express();
app.use(express.json());
const delays = {};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
app.post('/test/delay', (req, res) => { delays[req.body.key] = req.body.ms; res.json(delays); });
app.use('/mcp', async (req, res, next) => {
  const ms = delays[`mcp:${req.body?.method ?? ''}`];
  if (ms) await sleep(ms);
  next();
});
app.use('/token', async (req, res, next) => {
  if (delays.token) await sleep(delays.token);
  next();
});
const mebibyte = Buffer.alloc(1024 * 1024, 0x20);
async function sendHuge(res, contentType, piece, count) {
  res.writeHead(200, { 'Content-Type': contentType });
  for (let i = 0; i < count; i += 1) {
    if (!res.write(piece)) await new Promise((resolve) => res.once('drain', resolve));
    if (res.destroyed) return false;
  }
  return true;
}
async function hugeJson(res) {
  res.on('error', () => {});
  if (await sendHuge(res, 'application/json', mebibyte, 70)) res.end('{}');
}
let streamEnd = '';
app.post('/test/open-stream', (req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Mcp-Session-Id': 'open-stream' });
  res.write(`event: message\ndata: ${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info', data: 'working' } })}\n\n`);
  res.write(`event: message\ndata: ${JSON.stringify({ jsonrpc: '2.0', id: req.body.id, result: { tools: [{ name: 'kept-open' }] } })}\r\n\r\n`);
  streamEnd = '';
  const ping = setInterval(() => res.write(': still here\n\n'), 1000);
  const timer = setTimeout(() => { streamEnd = 'server'; clearInterval(ping); res.end(); }, 30000);
  res.on('close', () => {
    clearInterval(ping);
    clearTimeout(timer);
    if (!streamEnd) streamEnd = 'client';
  });
});
app.get('/test/open-stream-state', (req, res) => res.json({ closedBy: streamEnd }));
app.post('/test/huge-stream', async (req, res) => {
  res.on('error', () => {});
  const event = Buffer.from(`data: ${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/message', params: { data: 'x'.repeat(1024 * 1024 - 100) } })}\n\n`);
  if (await sendHuge(res, 'text/event-stream', event, 70)) {
    res.end(`data: ${JSON.stringify({ jsonrpc: '2.0', id: req.body.id, result: { tools: [] } })}\n\n`);
  }
});
app.post('/test/huge', (req, res) => hugeJson(res));
app.use('/mcp', (req, res, next) => {
  const entry = {
    method: req.body?.method ?? '', id: req.body?.id ?? null,
    session: req.headers['mcp-session-id'] ?? '', version: req.headers['mcp-protocol-version'] ?? '',
    bearer: req.headers.authorization !== undefined,
  };
  res.on('finish', () => { entry.status = res.statusCode; log.push(entry); });
  next();
});
// The authorization server: the SDK's router (metadata, /register,
// /authorize, /token with its PKCE check) over an in-memory provider.
// POST /test/behaviour {redirect, expiresIn} sets how /authorize answers
// ("code", "error", "error-description", "wrong-state", "nothing") and the
// lifetime of issued tokens, and {exchange: "invalid_grant"} refuses every
// code at /token; POST /test/forget-clients forgets every
// registration; GET /test/counters counts registrations, exchanges and
// refreshes and keeps the last resource and client asked for.
const behaviour = { redirect: 'code', expiresIn: 3600 };
const counters = { registrations: 0, exchanges: 0, refreshes: 0, resource: '', client: '' };
const clients = new Map();
const codes = new Map();
const issued = new Map(); // access token -> expiry (s)
const refreshTokens = new Map(); // refresh token -> client id
function issue(clientId) {
  const access = `access-${randomUUID()}`;
  const refresh = `refresh-${randomUUID()}`;
  issued.set(access, Date.now() / 1000 + behaviour.expiresIn);
  refreshTokens.set(refresh, clientId);
  return { access_token: access, token_type: 'Bearer', expires_in: behaviour.expiresIn, refresh_token: refresh };
}
const provider = {
  clientsStore: {
    getClient: (id) => clients.get(id),
    registerClient: (client) => {
      const full = { ...client, client_id: randomUUID(), client_id_issued_at: Math.floor(Date.now() / 1000) };
      clients.set(full.client_id, full);
      counters.registrations += 1;
      return full;
    },
  },
  async authorize(client, params, res) {
    const code = `code-${randomUUID()}`;
    codes.set(code, { clientId: client.client_id, challenge: params.codeChallenge });
    const target = new URL(params.redirectUri);
    if (behaviour.redirect === 'code') target.searchParams.set('code', code);
    if (behaviour.redirect === 'error') target.searchParams.set('error', 'access_denied');
    if (behaviour.redirect === 'error-description') {
      target.searchParams.set('error', 'access_denied');
      target.searchParams.set('error_description', 'The user said no.');
    }
    if (behaviour.redirect === 'wrong-state') target.searchParams.set('code', code);
    const state = behaviour.redirect === 'wrong-state' ? `other-${params.state}` : params.state;
    if (state !== undefined) target.searchParams.set('state', state);
    res.redirect(302, target.href);
  },
  async challengeForAuthorizationCode(client, code) {
    const entry = codes.get(code);
    if (!entry) throw new InvalidGrantError('Unknown code');
    return entry.challenge;
  },
  async exchangeAuthorizationCode(client, code, codeVerifier, redirectUri, resource) {
    const entry = codes.get(code);
    if (!entry || entry.clientId !== client.client_id) throw new InvalidGrantError('Unknown code');
    codes.delete(code);
    if (behaviour.exchange === 'invalid_grant') throw new InvalidGrantError('The code was refused on purpose.');
    counters.exchanges += 1;
    counters.resource = resource ? resource.href : '';
    counters.client = client.client_id;
    return issue(client.client_id);
  },
  async exchangeRefreshToken(client, refresh, scopes, resource) {
    if (refreshTokens.get(refresh) !== client.client_id) throw new InvalidGrantError('Unknown refresh token');
    refreshTokens.delete(refresh);
    counters.refreshes += 1;
    counters.resource = resource ? resource.href : '';
    return issue(client.client_id);
  },
  async verifyAccessToken(presented) {
    const expiry = issued.get(presented);
    if (expiry === undefined) throw new InvalidTokenError('Unknown token');
    return { token: presented, clientId: 'kavo', scopes: ['mcp'], expiresAt: expiry };
  },
};
const base = `http://127.0.0.1:${port}`;
// {metadata: {...}} in /test/behaviour serves that document instead of the router's.
app.get('/.well-known/oauth-authorization-server', (req, res, next) => {
  if (behaviour.metadata === 'huge') return hugeJson(res);
  return behaviour.metadata ? res.json(behaviour.metadata) : next();
});
// The suite signs in (and registers afresh after each sign-out) more often
// in a minute than the SDK's hourly limits allow one client, so they are off.
const unlimited = { rateLimit: false };
app.use(mcpAuthRouter({
  provider, issuerUrl: new URL(base), scopesSupported: ['openid', 'email', 'offline_access'],
  authorizationOptions: unlimited, tokenOptions: unlimited, clientRegistrationOptions: unlimited,
}));
app.post('/test/behaviour', (req, res) => { Object.assign(behaviour, req.body); res.json(behaviour); });
app.post('/test/forget-clients', (req, res) => { clients.clear(); res.json({}); });
app.get('/test/counters', (req, res) => res.json(counters));

const verifier = {
  async verifyAccessToken(presented) {
    if (issued.has(presented)) return provider.verifyAccessToken(presented);
    if (presented === token) return { token: presented, clientId: 'kavo', scopes: ['mcp'], expiresAt: Date.now() / 1000 + 3600 };
    if (presented === 'no-scope') return { token: presented, clientId: 'kavo', scopes: [], expiresAt: Date.now() / 1000 + 3600 };
    throw new InvalidTokenError('Unknown token');
  },
};
app.post('/mcp', requireBearerAuth({ verifier, requiredScopes: ['mcp'] }), async (req, res) => {
  const sessionId = req.headers['mcp-session-id'];
  let transport = sessionId ? transports.get(sessionId) : undefined;
  if (!transport) {
    if (sessionId) {
      res.status(404).json({ jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null });
      return;
    }
    if (!isInitializeRequest(req.body)) {
      res.status(400).json({ jsonrpc: '2.0', error: { code: -32000, message: 'No session' }, id: null });
      return;
    }
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: mode === 'json',
      onsessioninitialized: (id) => transports.set(id, transport),
    });
    await makeServer().connect(transport);
  }
  await transport.handleRequest(req, res, req.body);
});
app.get('/test/log', (req, res) => res.json(log));
// A 202 with a session id and no body: a reply that answers nothing.
app.post('/test/accepted', (req, res) => res.status(202).set('Mcp-Session-Id', 'from-202').end());
app.post('/test/forget', (req, res) => { transports.clear(); res.json({}); });
app.post('/test/fail-second-page', (req, res) => { failSecondPage = true; res.json({}); });
app.listen(Number(port), '127.0.0.1');
