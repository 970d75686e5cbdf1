// oauth2-mock-server as the authorization server of a Higgsfield origin, for
// the sign-in's failure table.
//
// Usage: node oauth_mock_server.mjs ORIGIN_PORT MOCK_PORT
// The origin (ORIGIN_PORT) serves the authorization-server metadata naming
// the mock's /authorize and /token (no registration: the tests store one),
// POST /test/behaviour {redirect, exchange} and answers /mcp with 401. The
// mock (MOCK_PORT) redirects with its code, or, per behaviour.redirect,
// with "error", "error-description" or a "wrong-state"; behaviour.exchange
// "invalid_grant" makes /token refuse the code.
import { createServer } from 'node:http';
import { join } from 'node:path';

const modules = process.env.KAVO_TEST_NODE_MODULES;
const { OAuth2Server } = await import(join(modules, 'oauth2-mock-server', 'dist', 'index.mjs'));

const [originPort, mockPort] = process.argv.slice(2).map(Number);
const behaviour = { redirect: 'code', exchange: '' };

const mock = new OAuth2Server();
await mock.issuer.keys.generate('RS256');
mock.service.on('beforeAuthorizeRedirect', ({ url }) => {
  if (behaviour.redirect === 'error' || behaviour.redirect === 'error-description') {
    url.searchParams.delete('code');
    url.searchParams.set('error', 'access_denied');
    if (behaviour.redirect === 'error-description') url.searchParams.set('error_description', 'Denied by the mock.');
  }
  if (behaviour.redirect === 'wrong-state') url.searchParams.set('state', 'not-the-state');
});
mock.service.on('beforeResponse', (response) => {
  if (behaviour.exchange === 'invalid_grant') {
    response.statusCode = 400;
    response.body = { error: 'invalid_grant', error_description: 'The code was refused.' };
  }
});
await mock.start(mockPort, '127.0.0.1');

const mockBase = `http://127.0.0.1:${mockPort}`;
createServer((req, res) => {
  const send = (status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(body));
  };
  if (req.method === 'GET' && req.url === '/.well-known/oauth-authorization-server') {
    send(200, { issuer: mockBase, authorization_endpoint: `${mockBase}/authorize`, token_endpoint: `${mockBase}/token` });
  } else if (req.method === 'POST' && req.url === '/test/behaviour') {
    let text = '';
    req.on('data', (chunk) => { text += chunk; });
    req.on('end', () => { Object.assign(behaviour, JSON.parse(text || '{}')); send(200, behaviour); });
  } else if (req.url === '/mcp') {
    send(401, { error: 'invalid_token' });
  } else {
    send(404, {});
  }
}).listen(originPort, '127.0.0.1');
