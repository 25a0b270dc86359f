// Connects to an engine's MCP server that requires a bearer token, once without a token and once with a wrong one,
// with the official TypeScript SDK client, and checks that each refusal tells the client what went wrong.
// Usage: node unauthorized.mjs <endpoint URL> <wrong token>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { check, run } from './checks.mjs';

const endpoint = process.argv[2];
const wrongToken = process.argv[3];

// The error the SDK raises when connecting with these request headers, or null when it connects.
async function connectionError(headers) {
	const client = new Client({ name: 'ovalis-unauthorized', version: '1.0.0' });

	try {
		await client.connect(new StreamableHTTPClientTransport(new URL(endpoint), { requestInit: { headers } }));
	} catch (error) {
		return error;
	}

	await client.close();

	return null;
}

async function main() {
	const missing = await connectionError({});
	check(missing !== null && missing.code === 401, 'no token: refused with 401', missing?.message);
	check(String(missing.message).includes('requires a bearer token'), 'no token: the error says a token is required', missing.message);

	const wrong = await connectionError({ Authorization: `Bearer ${wrongToken}` });
	check(wrong !== null && wrong.code === 401, 'wrong token: refused with 401', wrong?.message);
	check(String(wrong.message).includes('the bearer token is wrong'), 'wrong token: the error says the token is wrong', wrong.message);
	check(!String(wrong.message).includes(wrongToken), 'wrong token: the error does not repeat the token', wrong.message);
}

run(main);
