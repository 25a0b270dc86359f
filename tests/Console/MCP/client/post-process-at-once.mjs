// An AI client calls at once: right after createScene answers, the scene's post-processing tools exist and answer its
// chain (the camera's tone mapper), with no tools/list in between. Three rounds, each on a new scene.
// Usage: node post-process-at-once.mjs <endpoint URL>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const endpoint = process.argv[2];
const Rounds = 3;

async function main() {
	const client = await connect('ovalis-post-process-at-once', endpoint);
	const call = async (name, args = {}) => client.callTool({ name, arguments: args });

	for (let round = 0; round < Rounds; ++round) {
		const name = `AtOnce${round}`;
		const created = await call('SceneManager_createScene', { name, boundary: 50, cameraNode: 'Cam', camX: 0, camY: 1.5, camZ: 4 });
		check(!created.isError && created.content[0]?.text === `Scene '${name}' created and enabled (boundary: 50, camera: Cam).`, `tools/call: createScene(${name})`, created);

		const listing = await call('SceneManager_PostProcess_listEffects');
		const lines = (listing.content ?? []).map(item => item.text);
		check(!listing.isError && lines.includes('[ToneMapping]  (camera-owned, not selectable)'),
			`tools/call: listEffects right after createScene(${name}) lists the camera's tone mapping`, listing);

		const { tools } = await client.listTools();
		check(tools.filter(tool => tool.name.startsWith('SceneManager_PostProcess_')).length === 6, `tools/list after createScene(${name}): the six PostProcess tools`);

		const deleted = await call('SceneManager_deleteScene', { name });
		check(!deleted.isError, `tools/call: deleteScene(${name})`, deleted);
	}

	await client.close();
}

run(main);
