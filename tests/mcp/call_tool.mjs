// Calls one tool of nimbral-mcp through the official MCP TypeScript SDK client, as an AI
// assistant's client would, and prints the result as one JSON line: {"isError", "text"}.
// The end-to-end test uses it against the running app.
//
// Usage: node call_tool.mjs /path/to/nimbral-mcp TOOL '{"argument": ...}'
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';

const [program, tool, argumentsText] = process.argv.slice(2);
if (!program || !tool) {
    console.error('usage: call_tool.mjs NIMBRAL_MCP TOOL [ARGUMENTS_JSON]');
    process.exit(64);
}

const transport = new StdioClientTransport({
    command: program,
    args: [],
    // The bridge socket lives in the runtime folder, which the SDK's default environment
    // leaves out.
    env: { ...getDefaultEnvironment(), XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR ?? '' },
});
const client = new Client({ name: 'nimbral-e2e', version: '1.0.0' });
await client.connect(transport);
const result = await client.callTool({ name: tool, arguments: JSON.parse(argumentsText ?? '{}') });
await client.close();
const text = result.content.filter(part => part.type === 'text').map(part => part.text).join('');
console.log(JSON.stringify({ isError: result.isError === true, text }));
