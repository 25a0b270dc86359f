// Builds a lit scene over MCP with the official TypeScript SDK client, as a user would: createScene with the default
// ground, the camera as createScene makes it turned toward the origin, a glTF model with its own sun (its lights created)
// unless the file is given as "-" (the ground alone, under the scene's ambient light), then a screenshot once the frames
// have had the time to expose it.
// Usage: node lit-scene.mjs <endpoint URL> <glTF file beneath the files root, or -> <eye x> <eye y> <eye z> <settle seconds>
// Prints one line per passed check, then "screenshot <path of the PNG>", and exits 0, or prints the first failure and exits 1.
import { check, connect, run, toolCalls } from './checks.mjs';

const [endpoint, gltf, eyeX, eyeY, eyeZ, settleSeconds] = process.argv.slice(2);

async function main() {
	const client = await connect('ovalis-lit-scene', endpoint);

	const { tools } = await client.listTools();
	const tool = command => tools.find(entry => entry.name === command);
	const { call, answers } = toolCalls(client, tool);
	const [x, y, z] = [eyeX, eyeY, eyeZ].map(Number);

	await answers('SceneManager_createScene', { name: 'Lit', boundary: 50, cameraNode: 'Eye', camX: x, camY: y, camZ: z, groundMaterial: 'default' },
		"Scene 'Lit' created and enabled (boundary: 50, camera: Eye).");
	await answers('SceneManager_setNodeLookAt', { nodeName: 'Eye', x: 0, y: 0, z: 0 }, "Node 'Eye' looking at (0, 0, 0).");
	if (gltf !== '-') {
		await answers('SceneManager_loadGLTF', { filePath: gltf, createLights: true }, `glTF file '${gltf}' loaded into scene 'Lit'.`);
	}

	await new Promise(resolve => setTimeout(resolve, Number(settleSeconds) * 1000));

	const shot = await call('Renderer_screenshot');
	const path = shot.content?.[1]?.text?.match(/^Screenshot saved: (\S+\.png)$/)?.[1];
	check(!shot.isError && shot.content[0]?.type === 'image' && path !== undefined, 'tools/call: Renderer_screenshot answers the image and its file', shot.content?.[1]);

	console.log(`screenshot ${path}`);
	await client.close();
}

run(main);
