// A generative-media service for the tests, built from the MCP SDK:
// streamable HTTP on 127.0.0.1 (plain JSON answers), one bearer token, and
// tools shaped like such a service: video and picture generation, a model
// list, the balance and a job-status tool. Results come as text JSON,
// resource_link items or structuredContent, and files made by the test
// (ffmpeg) are served from a folder.
//
// Usage: node mcp_media_server.cjs PORT TOKEN FOLDER
// The prompt picks what a generation does:
//   "now <file>"           media at once, as a resource_link to /files/<file>
//   "text <file>"          media at once, the link inside a sentence of text
//   "poll <n> <file>"      a job id; the status holds the link after n polls
//                          (in structuredContent)
//   "fail <n>"             a job id; after n polls the status says failed
//   "status-error"         a job id; the status answers an error result
//   "status-500"           a job id; the status call is answered HTTP 500
//   "never"                a job id; the status never finishes
//   "no-id"                a sentence, no job id, no media
//   "refuse"               an error result
//   "slow <ms> <file>"     waits ms before answering like "poll 1 <file>"
// Test routes: POST /test/tools {set: "full" | "no-status" | "plain"} picks
// the listed tools (read at the next tools/list); GET /test/calls lists every
// tools/call (name, arguments, ms since start); POST /test/reset clears it
// and puts the credits back to 120; POST /test/slow-models {ms} holds every
// later answer of the model list for ms. /files/short.mp4 promises more bytes than
// it sends; /files/huge.mp4 announces 3 GiB; /files/stream.mp4 sends 256 KiB
// without announcing a length.
const { randomUUID } = require('node:crypto');
const path = require('node:path');
const express = require('express');
const { Server } = require('@modelcontextprotocol/sdk/server/index.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { requireBearerAuth } = require('@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js');
const { InvalidTokenError } = require('@modelcontextprotocol/sdk/server/auth/errors.js');
const { CallToolRequestSchema, ListToolsRequestSchema, isInitializeRequest } = require('@modelcontextprotocol/sdk/types.js');

const [port, token, folder] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}`;
const started = Date.now();
let toolSet = 'full';
let credits = 120;
let calls = [];
let modelsMs = 0;
const jobs = new Map(); // server job id -> {prompt words, polls}

const video = {
  name: 'generate_video',
  description: 'Makes a short video from a prompt.',
  inputSchema: {
    type: 'object',
    properties: {
      prompt: { type: 'string' },
      model: { type: 'string', enum: ['kling-2', 'veo-3'] },
      aspect_ratio: { type: 'string' },
      duration: { type: 'integer' },
    },
    required: ['prompt'],
  },
};
const image = {
  name: 'generate_image',
  description: 'Makes a picture from a prompt.',
  inputSchema: {
    type: 'object',
    properties: { prompt: { type: 'string' }, model: { type: 'string' }, seconds: { type: 'integer' } },
    required: ['prompt'],
  },
};
const models = { name: 'list_models', description: 'The picture models.', inputSchema: { type: 'object', properties: {} } };
const balance = { name: 'get_balance', description: 'Your credits.', inputSchema: { type: 'object', properties: {} } };
const status = {
  name: 'job_status',
  description: 'How a generation is doing.',
  inputSchema: { type: 'object', properties: { generation_id: { type: 'string' } }, required: ['generation_id'] },
};
// A service whose one generator declares no arguments and has no extras.
const plain = { name: 'create', description: 'Makes something.', inputSchema: { type: 'object' } };

function listed() {
  if (toolSet === 'no-status') return [video, image, models, balance];
  if (toolSet === 'plain') return [plain];
  return [video, image, models, balance, status];
}

const text = (t, isError) => ({ content: [{ type: 'text', text: t }], ...(isError ? { isError: true } : {}) });
const link = (file) => `${base}/files/${file}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function startJob(words) {
  const id = `gen-${randomUUID().slice(0, 8)}`;
  jobs.set(id, { words, polls: 0 });
  return { content: [{ type: 'text', text: JSON.stringify({ status: 'queued', generation_id: id }) }] };
}

async function generation(prompt) {
  const words = prompt.trim().split(/\s+/);
  switch (words[0]) {
    case 'now':
      credits -= 10;
      return { content: [{ type: 'text', text: 'Done.' }, { type: 'resource_link', uri: link(words[1]), name: words[1] }] };
    case 'text':
      credits -= 10;
      return text(`Your picture is ready: ${link(words[1])}.`);
    case 'no-id':
      return text('Your video is on its way.');
    case 'refuse':
      return text('That prompt was refused.', true);
    case 'slow':
      await sleep(Number(words[1]));
      return startJob(['poll', '1', words[2]]);
    default:
      return startJob(words);
  }
}

function jobStatus(id) {
  const job = jobs.get(id);
  if (!job) return text(`No job ${id}.`, true);
  job.polls += 1;
  const [kind, n, file] = job.words;
  if (kind === 'status-error') return text('The job was lost.', true);
  if (kind === 'poll' && job.polls >= Number(n)) {
    credits -= 10;
    return {
      content: [{ type: 'text', text: JSON.stringify({ status: 'completed' }) }],
      structuredContent: { status: 'completed', result: { url: link(file) } },
    };
  }
  if (kind === 'fail' && job.polls >= Number(n)) return text(JSON.stringify({ status: 'FAILED', reason: 'nsfw filter' }));
  return text(JSON.stringify({ status: 'processing', polls: job.polls }));
}

function makeServer() {
  const server = new Server({ name: 'kavo-media-mcp', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: listed() }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    const { name, arguments: args = {} } = request.params;
    calls.push({ name, args, ms: Date.now() - started });
    if (name === 'generate_video' || name === 'generate_image' || name === 'create') return generation(String(args.prompt ?? ''));
    if (name === 'list_models' && modelsMs) await sleep(modelsMs);
    if (name === 'list_models') return text('Models for pictures:\n- flux-pro\n* seedream-3\n\nPick one of them for pictures.');
    if (name === 'get_balance') return text(JSON.stringify({ credits }));
    if (name === 'job_status') return jobStatus(String(args.generation_id ?? ''));
    return text(`Unknown tool ${name}`, true);
  });
  return server;
}

const app = express();
app.use(express.json());
const verifier = {
  async verifyAccessToken(presented) {
    if (presented !== token) throw new InvalidTokenError('Unknown token');
    return { token: presented, clientId: 'kavo', scopes: [], expiresAt: Date.now() / 1000 + 3600 };
  },
};
const transports = new Map();
app.post('/mcp', requireBearerAuth({ verifier }), async (req, res) => {
  const params = req.body?.params ?? {};
  if (req.body?.method === 'tools/call' && params.name === 'job_status') {
    const job = jobs.get(String(params.arguments?.generation_id ?? ''));
    if (job && job.words[0] === 'status-500') {
      calls.push({ name: params.name, args: params.arguments, ms: Date.now() - started });
      res.status(500).send('Internal error');
      return;
    }
  }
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
      enableJsonResponse: true,
      onsessioninitialized: (id) => transports.set(id, transport),
    });
    await makeServer().connect(transport);
  }
  await transport.handleRequest(req, res, req.body);
});
app.get('/files/short.mp4', (req, res) => {
  res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': '100000' });
  res.write(Buffer.alloc(1000, 7));
  setTimeout(() => res.socket.destroy(), 100);
});
app.get('/files/huge.mp4', (req, res) => {
  res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': String(3 * 1024 * 1024 * 1024) });
  res.write(Buffer.alloc(1000, 7));
  setTimeout(() => res.socket.destroy(), 2000);
});
// No length announced: 256 KiB in 16 KiB pieces.
app.get('/files/stream.mp4', async (req, res) => {
  res.writeHead(200, { 'Content-Type': 'video/mp4' });
  for (let i = 0; i < 16; i += 1) {
    res.write(Buffer.alloc(16 * 1024, i));
    await sleep(5);
  }
  res.end();
});
app.use('/files', express.static(path.resolve(folder)));
app.post('/test/tools', (req, res) => { toolSet = req.body.set; res.json({ set: toolSet }); });
app.get('/test/calls', (req, res) => res.json(calls));
app.post('/test/slow-models', (req, res) => { modelsMs = req.body.ms; res.json({ ms: modelsMs }); });
app.post('/test/reset', (req, res) => { calls = []; credits = 120; res.json({}); });
app.listen(Number(port), '127.0.0.1');
