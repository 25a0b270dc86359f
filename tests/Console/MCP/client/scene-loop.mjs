// Drives a running engine's scene for a while with the official TypeScript SDK client: creates a scene, then, round
// after round, creates a node, moves it, loads a glTF file, lists the entities and destroys the node, while the engine's
// logics and rendering threads walk the scene.
// Usage: node scene-loop.mjs <endpoint URL> <glTF file beneath the files root> <seconds>
// Prints one line per passed check, then "rounds <count>", and exits 0, or prints the first failure and exits 1.
import { check, connect, run, toolCalls } from './checks.mjs';

const [endpoint, gltf, seconds] = process.argv.slice(2);

async function main() {
	const client = await connect('ovalis-scene-loop', endpoint);

	const { tools } = await client.listTools();
	const tool = command => tools.find(entry => entry.name === 'SceneManager_' + command);
	const { call, answers } = toolCalls(client, tool);

	await answers('createScene', { name: 'Main', boundary: 50, cameraNode: 'Cam', camX: 0, camY: 1.5, camZ: 4 }, "Scene 'Main' created and enabled (boundary: 50, camera: Cam).");

	const deadline = Date.now() + Number(seconds) * 1000;
	let rounds = 0;
	let failure;

	// Every answer is checked, but only the first round prints its checks.
	const expect = (condition, what, detail) => {
		if (!condition && failure === undefined) {
			failure = `round ${rounds}: ${what}: ${JSON.stringify(detail)}`;
		}
	};

	const exact = async (command, args, text) => {
		const answer = await call(command, args);
		expect(!answer.isError && answer.content[0]?.text === text, `${command} answers "${text}"`, answer);
	};

	while (Date.now() < deadline && failure === undefined) {
		const name = `Node${rounds % 4}`;
		const x = rounds % 7 - 3;

		await exact('createNode', { name, x, y: 1, z: -2 }, `Node '${name}' created at (${x}, 1, -2).`);
		await exact('setNodePosition', { nodeName: name, x: -x, y: 2, z: -1 }, `Node '${name}' moved to (${-x}, 2, -1).`);
		await exact('loadGLTF', { filePath: gltf }, `glTF file '${gltf}' loaded into scene 'Main'.`);

		const listing = await call('listEntities');
		const entities = listing.isError ? [] : JSON.parse(listing.content[0].text);
		expect(entities.some(entity => entity.kind === 'node' && entity.name === name) && entities.filter(entity => entity.kind === 'staticEntity').length === rounds + 1,
			`listEntities lists '${name}' and ${rounds + 1} loaded cube(s)`, listing);

		await exact('destroyNode', { name }, `Node '${name}' destroyed.`);

		if (rounds === 0) {
			check(failure === undefined, 'tools/call: createNode, setNodePosition, loadGLTF, listEntities and destroyNode answer their texts', failure);
		}

		++rounds;
	}

	check(failure === undefined, `tools/call: ${rounds} rounds answer their texts`, failure);

	const last = await call('listEntities');
	check(!last.isError && JSON.parse(last.content[0].text).filter(entity => entity.kind === 'node').map(entity => entity.name).join() === 'Cam',
		'tools/call: listEntities lists the camera node alone at the end', last);

	console.log(`rounds ${rounds}`);
	await client.close();
}

run(main);
