// Checks a tool catalogue and tool results with the real protocol SDK and a
// JSON Schema 2020-12 validator: every input schema compiles, the catalogue
// parses as a tools/list result, and every result as a tools/call result.
//
//   node mcp_check.mjs <node_modules folder> <file.json>
// The file holds {"tools": [...], "results": [...]}. Prints what failed and
// exits 1, or prints "ok" and exits 0.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, file] = process.argv.slice(2);
const load = (path) => import(pathToFileURL(join(modules, path)).href);

const { default: Ajv2020 } = await load('ajv/dist/2020.js');
const { ListToolsResultSchema, CallToolResultSchema } = await load('@modelcontextprotocol/sdk/dist/esm/types.js');

// Member order carries no meaning in JSON objects; array order does.
const canon = (v) => Array.isArray(v) ? `[${v.map(canon).join(',')}]`
    : v && typeof v === 'object' ? `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canon(v[k])}`).join(',')}}`
    : JSON.stringify(v);

const input = JSON.parse(readFileSync(file, 'utf8'));
const problems = [];

const ajv = new Ajv2020({ strict: false });
for (const tool of input.tools) {
    try {
        ajv.compile(tool.inputSchema);
    } catch (error) {
        problems.push(`${tool.name}: the input schema doesn't compile: ${error.message}`);
    }
}

const listed = ListToolsResultSchema.safeParse({ tools: input.tools });
if (!listed.success)
    problems.push(`the catalogue isn't a tools/list result: ${listed.error.message}`);
else if (canon(listed.data.tools) !== canon(input.tools))
    problems.push('the SDK dropped or changed members of the catalogue');

input.results.forEach((result, i) => {
    const parsed = CallToolResultSchema.safeParse(result);
    if (!parsed.success)
        problems.push(`result ${i} isn't a tools/call result: ${parsed.error.message}`);
    else if (canon(parsed.data) !== canon(result))
        problems.push(`result ${i}: the SDK read it differently: ${JSON.stringify(parsed.data)}`);
});

if (problems.length) {
    console.log(problems.join('\n'));
    process.exit(1);
}
console.log(`ok: ${input.tools.length} tools, ${input.results.length} results`);
