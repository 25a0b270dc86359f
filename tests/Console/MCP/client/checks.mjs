// What the check scripts share: one line per passed check, the first failure ends the script with 1.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export function check(condition, what, detail) {
	if (!condition) {
		throw new Error(`${what} failed${detail === undefined ? '' : ': ' + JSON.stringify(detail)}`);
	}

	console.log(`ok ${what}`);
}

// A client of that name connected to the endpoint over streamable HTTP.
export async function connect(name, endpoint) {
	const client = new Client({ name, version: '1.0.0' });
	await client.connect(new StreamableHTTPClientTransport(new URL(endpoint)));

	return client;
}

// Runs the checks: exits 0 when they all pass, else prints the failure and exits 1.
export function run(checks) {
	checks().then(() => process.exit(0), error => {
		console.log(`FAIL ${error.message}`);
		process.exit(1);
	});
}
