// One client runs the renderer's ocean self-test, seconds long, while a second client asks for the active scene's name
// twenty times: each of those answers must come while the self-test still runs, and their median within the bound.
// Usage: node self-test-beside.mjs <endpoint URL> <median bound in ms>
// Prints one line per passed check and "median <ms>", and exits 0, or prints the first failure and exits 1.
import { check, connect, run, toolCalls } from './checks.mjs';

const [endpoint, bound] = process.argv.slice(2);
const Calls = 20;

async function main() {
	const testing = await connect('ovalis-self-test', endpoint);
	const asking = await connect('ovalis-beside-self-test', endpoint);

	const { tools } = await asking.listTools();
	const scene = toolCalls(asking, command => tools.find(entry => entry.name === 'SceneManager_' + command));
	await scene.answers('createScene', { name: 'Main', boundary: 50, cameraNode: 'Cam', camX: 0, camY: 1.5, camZ: 4 }, "Scene 'Main' created and enabled (boundary: 50, camera: Cam).");

	// The self-test under a sanitizer takes far longer than the SDK's default minute.
	let running = true;
	const selfTest = testing.callTool({ name: 'Renderer_testOceanWaves', arguments: {} }, undefined, { timeout: 600000 })
		.finally(() => { running = false; });

	// The self-test has reached the engine once the next call of the other client is answered after it.
	await scene.call('getActiveSceneName');

	const durations = [];
	let overlapped = 0;

	for (let index = 0; index < Calls; ++index) {
		const start = performance.now();
		const answer = await scene.call('getActiveSceneName');
		durations.push(performance.now() - start);
		check(!answer.isError && answer.content[0]?.text.includes('Main'), `tools/call: getActiveSceneName ${index + 1} names the scene`, answer);
		overlapped += running ? 1 : 0;
	}

	durations.sort((a, b) => a - b);
	const median = (durations[Calls / 2 - 1] + durations[Calls / 2]) / 2;
	console.log(`median ${median.toFixed(1)}`);

	check(overlapped === Calls, `all ${Calls} calls answered while the self-test ran`, { overlapped, durations });
	check(median < Number(bound), `the median answer (${median.toFixed(1)} ms) within ${bound} ms while the self-test runs`, durations);

	const answer = await selfTest;
	check(!answer.isError && answer.content[0]?.text.startsWith('GPU ocean waves match the CPU reference'), 'tools/call: testOceanWaves passes, answered once done', answer);

	await testing.close();
	await asking.close();
}

run(main);
