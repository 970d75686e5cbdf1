// Drives a tool host served over MCP's stdio transport with the protocol
// SDK's own client: connect, list the tools, then call each tool of a table
// in order. The SDK checks every answer against its schemas on the way in.
//
//   node mcp_round_trip.mjs <node_modules> <out.json> <server program> [server args...]
// Writes {"server": {name, version}, "tools": [...], "calls": [{name, args, result}]}.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, out, command, ...serverArgs] = process.argv.slice(2);
const load = (path) => import(pathToFileURL(join(modules, path)).href);
const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');
const { StdioClientTransport } = await load('@modelcontextprotocol/sdk/dist/esm/client/stdio.js');

const calls = [
    ['get_project', {}],
    ['list_texts', { kind: 'captions' }],
    ['get_frame', { time: 1, width: 160 }],
    ['set_format', { ratio: '1:1' }],
    ['add_text', { text: 'Over the wire', start: 1, end: 2, motion: { recipe: 'hype' } }],
    ['cut', { ranges: [{ start: 5, end: 2 }] }],
    ['add_text', { text: 'x', start: 1, end: 2, motion: { preset: 'none' } }],
    ['set_transition', { clip: 0, kind: 'dissolve' }],
    ['no_such_tool', {}],
    // Arguments the tools' own schemas refuse, and arguments that aren't an
    // object at all (the SDK sends them as they are).
    ['set_clip', { clip: 0, speed: '2' }],
    ['set_format', {}],
    ['trim_clip', { clip: 2, edge: 'end', time: 1e21 }],
    ['update_texts', { updates: [{ id: 'x', text: 'y'.repeat(5001) }] }],
    ['set_format', ['1:1']],
    ['save', {}],
];

// The test's environment (private settings folders, offscreen platform)
// goes to the server too.
const transport = new StdioClientTransport({ command, args: serverArgs, env: { ...process.env }, stderr: 'inherit' });
const client = new Client({ name: 'kavo-round-trip', version: '1.0.0' });
await client.connect(transport);

const listed = await client.listTools();
const results = [];
for (const [name, args] of calls)
    results.push({ name, args, result: await client.callTool({ name, arguments: args }) });
writeFileSync(out, JSON.stringify({ server: client.getServerVersion(), tools: listed.tools, calls: results }));
await client.close();
