// Opens a scene definition through a running engine's openFiles tool with the official TypeScript SDK client, waits
// until its scene is the active one, then asks the engine to exit.
// Usage: node open-definition.mjs <endpoint URL> <definition path> <scene name>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const [endpoint, definition, sceneName] = process.argv.slice(2);
const sleep = milliseconds => new Promise(resolve => setTimeout(resolve, milliseconds));

async function main() {
	const client = await connect('ovalis-open-definition', endpoint);

	const { tools } = await client.listTools();
	const openFiles = tools.find(tool => tool.title === 'Core.openFiles');
	const activeScene = tools.find(tool => tool.title?.endsWith('.getActiveSceneName'));
	check(openFiles !== undefined && activeScene !== undefined, 'tools/list: openFiles and getActiveSceneName are tools', tools.map(tool => tool.title));

	const opened = await client.callTool({ name: openFiles.name, arguments: { filepaths: [definition] } });
	check(!opened.isError, `tools/call: openFiles(${definition}) is taken`, opened);

	// The definition opens off the main thread: its scene becomes the active one once built.
	const deadline = Date.now() + 60000;
	let active;

	do {
		await sleep(100);
		active = await client.callTool({ name: activeScene.name, arguments: {} });
	} while (!(active.content ?? []).some(part => part.text?.includes(sceneName)) && Date.now() < deadline);

	check((active.content ?? []).some(part => part.text?.includes(sceneName)), `tools/call: the scene '${sceneName}' is active`, active);

	const exit = await client.callTool({ name: 'exit', arguments: {} });
	check(!exit.isError, 'tools/call: exit', exit);
	await client.close().catch(() => {});
}

run(main);
