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

// The width and height of the PNG an image item carries in base64.
export function pngSize(base64) {
	const bytes = Buffer.from(base64, 'base64');
	check(bytes.subarray(1, 4).toString('latin1') === 'PNG', 'the image item holds a PNG');

	return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Runs the checks: exits 0 when they all pass, else prints the failure and exits 1.
export function run(checks) {
	checks().then(() => process.exit(0), error => {
		console.log(`FAIL ${error.message}`);
		process.exit(1);
	});
}

// The calls of a client's tools, tool(command) giving the listed tool of a command: call, and the checks that a call
// answers exactly a text (answers) or fails with a text within its answer (refuses).
export function toolCalls(client, tool) {
	const call = async (command, args = {}) => client.callTool({ name: tool(command).name, arguments: args });
	const answers = async (command, args, text) => {
		const answer = await call(command, args);
		check(!answer.isError && answer.content[0]?.text === text, `tools/call: ${command}(${JSON.stringify(args)}) answers "${text}"`, answer);
	};
	const refuses = async (command, args, text) => {
		const answer = await call(command, args);
		check(answer.isError === true && answer.content[0]?.text.includes(text), `tools/call: ${command}(${JSON.stringify(args)}) fails with "${text}"`, answer);
	};

	return { call, answers, refuses };
}
