// Opens a WAD file in the engine's model viewer with the official TypeScript SDK client.
// Usage: node open-map.mjs <endpoint URL> <exchange directory> <WAD file>
// After the call, the line "request map" printed here is answered by the file "<exchange directory>/map.done" once the
// engine side has captured the frame shown.
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { existsSync } from 'node:fs';
import { check, connect, run } from './checks.mjs';

const [endpoint, exchange, wad] = process.argv.slice(2);

async function main() {
	const client = await connect('ovalis-open-map-check', endpoint);

	const { tools } = await client.listTools();
	const openFiles = tools.find(entry => entry.title === 'Core.openFiles');
	check(openFiles !== undefined, 'tools/list: openFiles', tools.map(entry => entry.title));

	const opened = await client.callTool({ name: openFiles.name, arguments: { filepaths: [wad] } });
	check(!opened.isError, `tools/call: openFiles(${wad})`, opened);

	console.log('request map');
	const deadline = Date.now() + 60000;

	while (!existsSync(`${exchange}/map.done`)) {
		if (Date.now() > deadline) {
			throw new Error('the engine side did not answer "map"');
		}

		await new Promise(resolve => setTimeout(resolve, 20));
	}

	await client.close();
}

run(main);
