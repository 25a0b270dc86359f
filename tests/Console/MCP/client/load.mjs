// Many official SDK clients at once, each calling one cheap tool in a row, each with its own event stream.
// Usage: node load.mjs [--raw] <endpoint URL> <clients> <calls per client> <tool name> [arguments as JSON]
// With --raw each client posts the same JSON-RPC requests with fetch (one keep-alive connection each, no event
// stream): the server's and the host's share of a call without the SDK client's own cost.
// Without arguments the tool is an echo taking "text": each answer must be the text sent. With them, it must not be an error.
// The tool name "ping" sends pings instead (answered without the engine's main loop: the floor of the client and the network).
// Prints one JSON line: {"clients","calls","failures","firstFailure","medianMs","p99Ms"}; exits 0 when no call failed.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const options = process.argv.slice(2);
const raw = options[0] === '--raw';
const [endpoint, clientText, callText, tool, fixedArguments] = raw ? options.slice(1) : options;
const clientCount = Number(clientText);
const callCount = Number(callText);

const latencies = [];
let failures = 0;
let firstFailure = '';

function fail(error) {
	failures += 1;

	if (firstFailure === '') {
		firstFailure = String(error?.message ?? error) || '(empty message)';
	}
}

// The minimal client: JSON-RPC over POST, an answer as plain JSON or as one server-sent event.
function rawClient() {
	let nextId = 1;

	const post = async (method, params) => {
		const id = nextId;
		nextId += 1;

		const response = await fetch(endpoint, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
			body: JSON.stringify({ jsonrpc: '2.0', id, method, params }),
		});
		const text = await response.text();

		if (!response.ok) {
			throw new Error(`HTTP ${response.status}: ${text}`);
		}

		const data = text.startsWith('{') ? text : text.split('\n').filter(line => line.startsWith('data:')).map(line => line.slice(5)).join('');
		const answer = JSON.parse(data);

		if (answer.error !== undefined) {
			throw new Error(answer.error.message);
		}

		return answer.result;
	};

	return {
		connect: async () => {
			await post('initialize', { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'ovalis-raw-load', version: '1.0.0' } });
		},
		ping: () => post('ping', {}),
		callTool: params => post('tools/call', params),
		close: async () => {},
	};
}

async function run(index) {
	if (raw) {
		return runWith(index, rawClient(), async client => client.connect());
	}

	const client = new Client({ name: `ovalis-load-${index}`, version: '1.0.0' });

	return runWith(index, client, async sdkClient => sdkClient.connect(new StreamableHTTPClientTransport(new URL(endpoint))));
}

async function runWith(index, client, connect) {
	try {
		await connect(client);
	} catch (error) {
		fail(error);
		failures += callCount - 1;

		return;
	}

	for (let call = 0; call < callCount; call += 1) {
		const text = `c${index}-${call}`;
		const start = process.hrtime.bigint();

		try {
			if (tool === 'ping') {
				await client.ping();
				latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
				continue;
			}

			const result = await client.callTool({ name: tool, arguments: fixedArguments === undefined ? { text } : JSON.parse(fixedArguments) });

			if (result.isError || (fixedArguments === undefined && result.content?.[0]?.text !== text)) {
				fail(new Error(`unexpected result ${JSON.stringify(result)}`));
			} else {
				latencies.push(Number(process.hrtime.bigint() - start) / 1e6);
			}
		} catch (error) {
			fail(error);
		}
	}

	await client.close().catch(() => {});
}

await Promise.all(Array.from({ length: clientCount }, (_, index) => run(index)));

latencies.sort((left, right) => left - right);
const quantile = q => (latencies.length === 0 ? null : latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))]);

console.log(JSON.stringify({ clients: clientCount, calls: clientCount * callCount, failures, firstFailure, medianMs: quantile(0.5), p99Ms: quantile(0.99) }));
process.exit(failures === 0 ? 0 : 1);
