// Opens glTF models in the engine's model viewer with the official TypeScript SDK client, walks the animation, then
// opens an FBX model.
// Usage: node open-model.mjs <endpoint URL> <exchange directory> <textured box .glb> <skinned .gltf> <model .fbx>
// Between the calls, the engine side looks at its frames: each "request <name>" line printed here is answered by the
// file "<exchange directory>/<name>.done" once the engine has done it ("space": press the space bar; the others:
// capture the frame shown).
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { existsSync } from 'node:fs';
import { check, connect, run } from './checks.mjs';

const [endpoint, exchange, box, skinned, fbx] = process.argv.slice(2);

// Asks the engine side for something and waits for its answer (standard output to a file is written at once).
async function request(name) {
	console.log(`request ${name}`);
	const deadline = Date.now() + 30000;

	while (!existsSync(`${exchange}/${name}.done`)) {
		if (Date.now() > deadline) {
			throw new Error(`the engine side did not answer "${name}"`);
		}

		await new Promise(resolve => setTimeout(resolve, 20));
	}
}

async function main() {
	const client = await connect('ovalis-open-model-check', endpoint);

	const { tools } = await client.listTools();
	const tool = path => tools.find(entry => entry.title === path);
	check(tool('Core.openFiles') !== undefined && tool('Core.cycleAnimation') !== undefined, 'tools/list: openFiles and cycleAnimation', tools.map(entry => entry.title));
	check(JSON.stringify(tool('Core.openFiles').inputSchema.properties.filepaths?.type) === '"array"', 'tools/list: openFiles takes a list of paths', tool('Core.openFiles').inputSchema);

	const call = async (path, args = {}) => client.callTool({ name: tool(path).name, arguments: args });

	const opened = await call('Core.openFiles', { filepaths: [box] });
	check(!opened.isError, `tools/call: openFiles(${box})`, opened);
	await request('box');

	const openedSkinned = await call('Core.openFiles', { filepaths: [skinned] });
	check(!openedSkinned.isError, `tools/call: openFiles(${skinned})`, openedSkinned);
	await request('rest');
	await request('space');
	await request('playing');

	const cycled = await call('Core.cycleAnimation');
	check(!cycled.isError && cycled.content[0]?.text === 'Animation cycled.', 'tools/call: cycleAnimation back to the rest pose', cycled);
	await request('back');

	const openedFBX = await call('Core.openFiles', { filepaths: [fbx] });
	check(!openedFBX.isError, `tools/call: openFiles(${fbx})`, openedFBX);
	await request('fbx');

	await client.close();
}

run(main);
