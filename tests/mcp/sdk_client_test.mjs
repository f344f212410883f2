// Drives nimbral-mcp with the official MCP TypeScript SDK client over stdio, with a fake
// app on the bridge socket of a private runtime folder.
//
// Usage: node sdk_client_test.mjs /path/to/nimbral-mcp
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';

const program = process.argv[2];
assert.ok(program, 'usage: sdk_client_test.mjs NIMBRAL_MCP');

const unavailable =
    'Open Nimbral on this computer and pair a purifier, then try again. The local app connection is unavailable.';
const invalidValue =
    'Invalid control value. Check the tool schema: boolean enabled, speed 1–10, angles 5–355 with equal endpoints or at least 30° sweep, timer 0–540 minutes.';

// Seconds since 2001-01-01, the bridge's date form.
const SECONDS_1970_TO_2001 = 978307200;

function fakeApp(socketPath, answer) {
    const requests = [];
    const server = net.createServer(socket => {
        let buffer = '';
        socket.on('data', chunk => {
            buffer += chunk.toString('utf8');
            const end = buffer.indexOf('\n');
            if (end < 0) return;
            const line = buffer.slice(0, end);
            requests.push(JSON.parse(line));
            socket.end(JSON.stringify(answer(JSON.parse(line))) + '\n');
        });
        socket.on('error', () => {});
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(socketPath, () => resolve({ server, requests }));
    });
}

async function main() {
    const base = process.env.NIMBRAL_TEST_SCRATCH ?? os.tmpdir();
    const scratch = fs.mkdtempSync(path.join(base, 'mcp-sdk-'));
    const runtime = path.join(scratch, 'runtime');
    const container = path.join(runtime, 'K7VW2M4PXR.nimbral');
    fs.mkdirSync(container, { recursive: true, mode: 0o700 });
    fs.chmodSync(runtime, 0o700);
    fs.chmodSync(container, 0o700);

    const stateAt = Date.UTC(2027, 0, 15, 8, 0, 0) / 1000;
    const { server, requests } = await fakeApp(path.join(container, 'nimbral.sock'), request => {
        if (request.action === 'list_devices') {
            return {
                devices: [{
                    id: 'NK6-EU-ABC1234A', name: 'Bedroom', connected: true, status: 'Connected locally',
                    state: { fpwr: 'ON' }, sensors: {}, stateObservedAt: {}, sensorObservedAt: {},
                    stateAt: stateAt - SECONDS_1970_TO_2001,
                }],
            };
        }
        return { error: 'unconfirmedChange', message: 'Change was not confirmed. Refresh before retrying.' };
    });

    // The stdio transport hands the child only a few variables; the runtime folder is
    // passed on purpose so that the bridge socket is this test's.
    const transport = new StdioClientTransport({
        command: program,
        args: [],
        env: { ...getDefaultEnvironment(), XDG_RUNTIME_DIR: runtime },
        stderr: 'pipe',
    });
    let stderr = '';
    transport.stderr.on('data', chunk => { stderr += chunk.toString('utf8'); });
    const client = new Client({ name: 'nimbral-sdk-test', version: '1.0.0' });

    try {
        await client.connect(transport);
        assert.deepEqual(client.getServerVersion(), { name: 'Nimbral', version: '0.1.0' });
        assert.deepEqual(client.getServerCapabilities(), { tools: {} });
        await client.ping();

        const { tools, nextCursor } = await client.listTools();
        assert.equal(nextCursor, undefined);
        assert.deepEqual(tools.map(t => t.name), [
            'list_devices', 'get_device_state', 'get_air_quality', 'set_power', 'set_auto_mode',
            'set_fan_speed', 'set_night_mode', 'set_front_airflow', 'set_continuous_monitoring',
            'set_oscillation', 'set_oscillation_angles', 'set_sleep_timer',
        ]);
        const angles = tools.find(t => t.name === 'set_oscillation_angles');
        assert.deepEqual(angles.inputSchema.required, ['device_id', 'angle_low', 'angle_high']);
        assert.equal(angles.inputSchema.additionalProperties, false);
        assert.deepEqual(angles.annotations, { readOnlyHint: false });
        assert.match(tools.find(t => t.name === 'set_fan_speed').description, /1–10/);
        assert.deepEqual(tools[0].inputSchema,
            { type: 'object', properties: {}, required: [], additionalProperties: false });

        const listed = await client.callTool({ name: 'list_devices', arguments: {} });
        assert.equal(listed.isError, false);
        assert.equal(listed.content.length, 1);
        assert.equal(listed.content[0].type, 'text');
        const reply = JSON.parse(listed.content[0].text);
        assert.equal(reply.devices[0].id, 'NK6-EU-ABC1234A');
        assert.equal(reply.devices[0].stateAt, '2027-01-15T08:00:00Z');

        const unconfirmed = await client.callTool({
            name: 'set_power', arguments: { device_id: 'NK6-EU-ABC1234A', enabled: true },
        });
        assert.equal(unconfirmed.isError, true);
        assert.deepEqual(JSON.parse(unconfirmed.content[0].text),
            { error: 'unconfirmedChange', message: 'Change was not confirmed. Refresh before retrying.' });

        // Refused before the app hears of it.
        const tooFast = await client.callTool({
            name: 'set_fan_speed', arguments: { device_id: 'NK6-EU-ABC1234A', speed: 11 },
        });
        assert.equal(tooFast.isError, true);
        assert.equal(tooFast.content[0].text, invalidValue);
        assert.deepEqual(requests, [
            { action: 'list_devices' },
            { action: 'set_power', deviceID: 'NK6-EU-ABC1234A', enabled: true },
        ]);

        // With the app gone, a tool call is a failed tool result, not a protocol error.
        await new Promise(resolve => server.close(resolve));
        const absent = await client.callTool({ name: 'list_devices', arguments: {} });
        assert.equal(absent.isError, true);
        assert.equal(absent.content[0].text, unavailable);
    } finally {
        await client.close();
        server.close();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
    assert.equal(stderr, '', 'nimbral-mcp wrote to standard error');
    console.log('sdk client: all checks passed');
}

main().catch(error => {
    console.error(error);
    process.exitCode = 1;
});
