// Asks a running engine to quit through its MCP server with the official TypeScript SDK client.
// Usage: node quit.mjs <endpoint URL>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const endpoint = process.argv[2];

async function main() {
	const client = await connect('ovalis-quit', endpoint);

	const { tools } = await client.listTools();
	const exit = tools.find(tool => tool.name === 'exit');
	check(exit !== undefined && exit.title === 'Core.exit', 'tools/list: the exit command is a tool', tools.map(tool => tool.name));
	check(exit.annotations.destructiveHint === true && exit.annotations.readOnlyHint === false, 'tools/list: exit is destructive', exit.annotations);
	check(!tools.some(tool => tool.name === 'quit' || tool.name === 'shutdown'), 'tools/list: the aliases are not listed apart');

	const answer = await client.callTool({ name: 'exit', arguments: {} });
	check(!answer.isError && answer.content[0]?.text === 'Shutdown procedure called from console ...', 'tools/call: exit answered before the engine stops', answer);

	// The engine is gone: closing may find the server closed already.
	await client.close().catch(() => {});
}

run(main);
