// Opens scene files (a WAD, USD files) in the engine's model viewer, one after the other, with the official TypeScript
// SDK client.
// Usage: node open-map.mjs <endpoint URL> <exchange directory> <file> [<file>...]
// After each call, the line "request map" (then "request map2", "request map3"...) printed here is answered by the file
// "<exchange directory>/<name>.done" once the engine side has captured the frame shown.
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { existsSync } from 'node:fs';
import { check, connect, run } from './checks.mjs';

const [endpoint, exchange, ...files] = process.argv.slice(2);

async function main() {
	const client = await connect('ovalis-open-map-check', endpoint);

	const { tools } = await client.listTools();
	const openFiles = tools.find(entry => entry.title === 'Core.openFiles');
	check(openFiles !== undefined, 'tools/list: openFiles', tools.map(entry => entry.title));

	for (const [index, file] of files.entries()) {
		const opened = await client.callTool({ name: openFiles.name, arguments: { filepaths: [file] } });
		check(!opened.isError, `tools/call: openFiles(${file})`, opened);

		const name = index === 0 ? 'map' : `map${index + 1}`;
		console.log(`request ${name}`);
		const deadline = Date.now() + 60000;

		while (!existsSync(`${exchange}/${name}.done`)) {
			if (Date.now() > deadline) {
				throw new Error(`the engine side did not answer "${name}"`);
			}

			await new Promise(resolve => setTimeout(resolve, 20));
		}
	}

	await client.close();
}

run(main);
