// Pins a camera's exposure over MCP with the official TypeScript SDK client, as a user would: createScene with a ground
// of the given material and its camera node, a node at the eye with a camera attached (its HDR, so its tone mapping, off)
// found again through Camera getActive, then a screenshot under each exposure: automatic, pinned at f/5.6 1/125 s ISO 100,
// +1 EV of compensation, automatic again.
// Usage: node camera-exposure.mjs <endpoint URL> <ground material> <eye x> <eye y> <eye z> <first settle seconds> <settle seconds after a change>
//   <output directory>
// Prints one line per passed check and "screenshot <label> <PNG path>" per screenshot (each written from the image item of
// the answer), and exits 0, or prints the first failure and exits 1.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { check, connect, run, toolCalls } from './checks.mjs';

const [endpoint, material, eyeX, eyeY, eyeZ, settleSeconds, changeSettleSeconds, directory] = process.argv.slice(2);

const pause = seconds => new Promise(resolve => setTimeout(resolve, Number(seconds) * 1000));

async function main() {
	const client = await connect('ovalis-camera-exposure', endpoint);

	const { tools } = await client.listTools();
	const tool = command => tools.find(entry => entry.name === command);
	const { call, answers } = toolCalls(client, tool);
	const [x, y, z] = [eyeX, eyeY, eyeZ].map(Number);

	const shoot = async label => {
		const shot = await call('Renderer_screenshot');
		const image = shot.content?.[0];
		check(!shot.isError && image?.type === 'image' && image.mimeType === 'image/png', `tools/call: Renderer_screenshot answers the ${label} frame as a PNG`, shot.content?.[1]);
		const path = join(directory, `${label}.png`);
		writeFileSync(path, Buffer.from(image.data, 'base64'));
		console.log(`screenshot ${label} ${path}`);
	};

	// createScene's own camera, tone-mapped and under the ground, is not the one that renders.
	await answers('SceneManager_createScene', { name: 'Exposure', boundary: 20, cameraNode: 'Eye', camX: 0, camY: -10, camZ: 0, groundMaterial: material },
		"Scene 'Exposure' created and enabled (boundary: 20, camera: Eye).");
	await answers('SceneManager_createNode', { name: 'Rig', x, y, z }, `Node 'Rig' created at (${x}, ${y}, ${z}).`);
	await answers('SceneManager_attachCamera', { nodeName: 'Rig', cameraName: 'Lens' }, "Camera 'Lens' attached to node 'Rig' and set as active.");

	const found = await call('SceneManager_Camera_getActive');
	const active = found.isError ? {} : JSON.parse(found.content[0].text);
	check(active.address === 'Rig' && active.name === 'Lens' && active.effects?.HDR === false && active.exposure?.auto === true,
		'tools/call: Camera getActive names the attached camera, HDR off, auto exposure on', found);
	const camera = { entity: active.address, component: active.name };

	await pause(settleSeconds);
	await shoot('auto');

	const pinned = await call('SceneManager_Camera_setExposure', { ...camera, aperture: 5.6, shutter: 0.008, iso: 100 });
	check(!pinned.isError && pinned.content[0]?.text === "Camera 'Lens' exposure PINNED (auto exposure off): f/5.600000  0.008000 s  ISO 100.000000."
		&& JSON.parse(pinned.content[1]?.text ?? '{}').exposure?.auto === false, 'tools/call: Camera setExposure pins the triad, the state after it', pinned);
	// The frames in flight when a command changes the camera are drawn before it: the screenshot waits for later ones.
	await pause(changeSettleSeconds);
	await shoot('pinned');

	await answers('SceneManager_Camera_setExposureCompensation', { ...camera, ev: 1 }, "Camera 'Lens' exposure compensation set to 1.000000 EV.");
	await pause(changeSettleSeconds);
	await shoot('compensated');

	await answers('SceneManager_Camera_setAutoExposure', { ...camera, enabled: true },
		"Camera 'Lens' auto exposure ON \u2014 \u26A0\uFE0F it meters the whole frame, so any measurement taken now describes the SENSOR, not the scene.");
	await pause(changeSettleSeconds);
	await shoot('auto-again');

	await client.close();
}

run(main);
