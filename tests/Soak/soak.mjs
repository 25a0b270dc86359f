// Runs the example host as a user does (its command line, window-less, the shipped defaults, a scratch home) with the
// MCP server on a free loopback port, and watches its memory over time with the official MCP SDK client.
// Usage:
//   node soak.mjs steady <host> [--scene FILE | --open FILE | --usdz | --build-scene GLTF]
//     After the first presented frame, waits 10 s, then samples VmRSS (/proc) and the device memory the allocator
//     reports (Renderer_getGPUMemory) every second for 20 s: the least-squares slope of each must stay under 1 MB/s.
//   node soak.mjs session <host> GLTF
//     createScene, loadGLTF, then 600 calls, alternately a screenshot and a camera move: VmRSS after call 600 at most
//     10 MB above call 200 (the first 200 warm the capture threads' malloc arenas).
//   node soak.mjs cycles <host> SCENE
//     100 cycles of openFiles(SCENE), a presented frame, deleteScene and a frame without it: VmRSS at cycle 100 at most
//     10 % above cycle 20.
//   node soak.mjs replaced <host> SMALL.obj
//     The model viewer over MCP: openFiles of a large OBJ (one face of a million corners) and a presented frame, then of
//     SMALL.obj and a frame; VmRSS then (3 s later) is the start. Then six more large ones, each with a frame, and
//     SMALL.obj again: VmRSS at most 100 MB above the start (read again for up to 20 s while above), for what stays
//     behind each replaced model adds up. The large faces' corners lie on one line, so that their fan triangles have no
//     area: lavapipe draws a frame of them at once and bins nothing (a frame of a million large triangles takes it
//     minutes and leaves its binning memory at that peak), while the engine loads, uploads and draws as many corners.
//     Under a sanitizer (OVALIS_SANITIZER set) the faces have 100,000 corners and VmRSS is only printed: its allocator
//     serves malloc, with a quarantine of freed blocks, and the C heap's thresholds and trim do not apply.
//   node soak.mjs minutes <host> SCENE MINUTES CEILING
//     The scene and a client for that many minutes; each minute prints VmRSS, device memory, frame time p50 / p99. The
//     run stops and fails when VmRSS passes CEILING MB.
//   node soak.mjs beside <host> SCENE SECONDS COUNT...
//     The scene running (--scene SCENE), then for each COUNT twice openFiles of a definition made of it and COUNT
//     nameless nodes (as make-heavy.py's "nameless" kind writes it): each answered as refused within 20 s, naming the
//     file (past the definitions' count of values, or beside the running scene), and VmRSS SECONDS after the last
//     answer within 300 MB of where it was before the first.
// MB are 10^6 bytes. Prints what it measured; exits 0 when the bounds hold, else prints "FAILED: ..." and exits 1.
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connect } from '../Console/MCP/client/checks.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const MB = 1e6;
const sleep = milliseconds => new Promise(done => setTimeout(done, milliseconds));
// Every wait is bounded; on a loaded machine the start, the first frame and a call may each take long.
const StartWaitMs = 120_000;
const CallTimeoutMs = 60_000;
const StopWaitMs = 60_000;
// A screenshot that asks to be retried (no frame yet, or a timed-out capture's frames still on the GPU) is retried
// until this bound.
const ScreenshotWaitMs = 90_000;
// How far above the start (one large model replaced by a small one) VmRSS may stay once six more large models were
// replaced: some 30 MB stayed behind each while the C heap kept the freed blocks in its arenas.
const ReplacedModelsSlackMB = 100;

class Failure extends Error {}
const fail = message => { throw new Failure(message); };

// A scratch home, removed at exit, with the sound library's runtime directory inside.
function scratchHome() {
	const home = mkdtempSync(join(tmpdir(), 'ovalis-soak-'));
	mkdirSync(join(home, 'runtime'), { mode: 0o700 });
	process.on('exit', () => rmSync(home, { recursive: true, force: true }));

	return home;
}

// A loopback port nothing listens on now (the host may still lose it to another process: start() then tries again).
function freePort() {
	return new Promise((done, refused) => {
		const server = createServer();
		server.unref();
		server.on('error', refused);
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => done(port));
		});
	});
}

// A model copied beneath the home (the root of the console's paths), with its folder when it is a .gltf (its buffers
// and pictures lie beside it).
function copyIntoHome(home, file) {
	existsSync(file) || fail(`${file} is missing: scripts/setup.sh installs it`);
	if (file.endsWith('.gltf')) {
		const folder = join(home, 'model');
		cpSync(dirname(file), folder, { recursive: true });

		return join(folder, basename(file));
	}
	const copy = join(home, basename(file));
	cpSync(file, copy);

	return copy;
}

// The running host: its process, its output so far, its MCP client, and its resident memory.
class Host {
	static async start(host, home, args) {
		for (let attempt = 1; ; attempt++) {
			const port = await freePort();
			const instance = new Host(host, home, [...args, '--window-less', `--enable-mcp=${port}`], `http://127.0.0.1:${port}/mcp`);
			if (await instance.waitForServer()) {
				return instance;
			}
			await instance.stop(false);
			attempt < 3 || fail(`the MCP server did not open after ${attempt} ports were tried\n${instance.tail()}`);
		}
	}

	constructor(host, home, args, endpoint) {
		this.endpoint = endpoint;
		this.output = '';
		this.exited = null;
		this.startedAt = performance.now();
		const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: join(home, 'runtime') };
		for (const name of ['XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME', 'DISPLAY', 'WAYLAND_DISPLAY']) {
			delete env[name];
		}
		const lavapipe = '/usr/share/vulkan/icd.d/lvp_icd.x86_64.json';
		if (existsSync(lavapipe)) {
			env.VK_DRIVER_FILES = lavapipe;
		}
		// A safety stop should this script die without stopping the host.
		this.process = spawn(host, [...args, '--run-for', '3600'], { cwd: home, env, stdio: ['ignore', 'pipe', 'pipe'] });
		this.process.on('error', error => { this.output += `\nthe host could not start: ${error.message}`; });
		const keep = chunk => { this.output = (this.output + chunk).slice(-4_000_000); };
		this.process.stdout.on('data', keep);
		this.process.stderr.on('data', keep);
		this.ended = new Promise(done => this.process.on('exit', (code, signal) => { this.exited = { code, signal }; done(); }));
		process.on('exit', () => this.exited === null && this.process.kill('SIGKILL'));
	}

	tail(lines = 40) {
		return this.output.split('\n').slice(-lines).join('\n');
	}

	says(text) {
		return this.output.includes(text);
	}

	alive() {
		this.exited === null || fail(`the host ended early (${JSON.stringify(this.exited)})\n${this.tail()}`);
	}

	// True once the MCP client is connected; false when the server could not open on the port.
	async waitForServer() {
		const deadline = Date.now() + StartWaitMs;
		while (Date.now() < deadline) {
			this.alive();
			if (this.says('The MCP server failed to start')) {
				return false;
			}
			if (this.says('MCP server listening on ' + this.endpoint)) {
				this.client = await connect('ovalis-soak', this.endpoint);

				return true;
			}
			await sleep(200);
		}
		fail(`the MCP server did not open within ${StartWaitMs / 1000} s\n${this.tail()}`);
	}

	// A line of the host's output, within the start's bound.
	async waitFor(text) {
		const deadline = Date.now() + StartWaitMs;
		while (!this.says(text)) {
			this.alive();
			Date.now() < deadline || fail(`the host did not say "${text}" within ${StartWaitMs / 1000} s\n${this.tail()}`);
			await sleep(200);
		}
	}

	// A tool's answer: its text, or a failure naming the tool (an error answer or no answer in time).
	async call(name, args = {}) {
		this.alive();
		const answer = await this.client.callTool({ name, arguments: args }, undefined, { timeout: CallTimeoutMs })
			.catch(error => fail(`${name}(${JSON.stringify(args)}) did not answer: ${error.message}\n${this.tail()}`));
		answer.isError !== true || fail(`${name}(${JSON.stringify(args)}) failed: ${answer.content[0]?.text}`);

		return answer.content.find(item => item.type === 'text')?.text ?? '';
	}

	// A presented frame of the active scene: a screenshot answers once one is there (its file is removed). The capture
	// gives up after 5 s without a frame, and while the frames of one that gave up are still on the GPU it refuses the
	// next; both ask to retry. A loaded machine may hold the frames back for long: the retries are bounded in time.
	async screenshot() {
		const deadline = Date.now() + ScreenshotWaitMs;
		for (;;) {
			this.alive();
			const answer = await this.client.callTool({ name: 'Renderer_screenshot', arguments: {} }, undefined, { timeout: CallTimeoutMs })
				.catch(error => fail(`Renderer_screenshot did not answer: ${error.message}\n${this.tail()}`));
			const text = answer.content.find(item => item.type === 'text')?.text ?? '';
			const retryAsked = answer.isError === true && (text.includes('No frame was presented within') || text.includes('retry in a moment'));
			if (retryAsked && Date.now() < deadline) {
				await sleep(250);
				continue;
			}
			answer.isError !== true || fail(`Renderer_screenshot failed: ${text}${retryAsked ? ` (retried for ${ScreenshotWaitMs / 1000} s)` : ''}\n${this.tail()}`);
			const path = text.match(/^Screenshot saved: (\S+\.png)$/m)?.[1];
			path !== undefined || fail(`Renderer_screenshot named no file: ${text}`);
			rmSync(path, { force: true });

			return;
		}
	}

	rssMB() {
		this.alive();
		const status = readFileSync(`/proc/${this.process.pid}/status`, 'latin1');
		const kib = Number(status.match(/^VmRSS:\s+(\d+) kB$/m)?.[1]);
		Number.isFinite(kib) || fail('no VmRSS in /proc/<pid>/status');

		return kib * 1024 / MB;
	}

	// The device memory the allocator holds, over every heap.
	async deviceMB() {
		const { heaps } = JSON.parse(await this.call('Renderer_getGPUMemory', { top: 1 }));

		return heaps.reduce((sum, heap) => sum + heap.allocatedMiB, 0) * 1048576 / MB;
	}

	// The last frame's duration (ms) the renderer reports.
	async frameMilliseconds() {
		const text = await this.call('Renderer_getStatus');
		const value = Number(text.match(/Frame time: ([\d.]+) ms/)?.[1]);
		Number.isFinite(value) || fail(`Renderer_getStatus gave no frame time: ${text}`);

		return value;
	}

	// Asks the host to quit as the system does (SIGTERM), then waits for its end; a clean stop is part of the run.
	async stop(check = true) {
		if (this.exited === null) {
			await this.client?.close().catch(() => {});
			this.process.kill('SIGTERM');
			const inTime = await Promise.race([this.ended.then(() => true), sleep(StopWaitMs).then(() => false)]);
			if (!inTime) {
				this.process.kill('SIGKILL');
				await this.ended;
				check && fail(`the host did not stop within ${StopWaitMs / 1000} s of SIGTERM\n${this.tail()}`);
			}
		}
		check && (this.exited.code === 0 || fail(`the host ended with ${JSON.stringify(this.exited)} after SIGTERM\n${this.tail()}`));
		check && this.checkSlowCycleLines();
	}

	// The slow logics cycles are said once, then summed up in at most one line every 10 s, however many there were.
	checkSlowCycleLines() {
		const lines = this.output.split('\n').filter(line => line.includes('[Time::Elapsed::PrintScopeRealTime] logicsTask'));
		const allowed = 1 + Math.ceil((performance.now() - this.startedAt) / 10_000);
		lines.length <= allowed || fail(`${lines.length} lines of slow logics cycles in ${fixed((performance.now() - this.startedAt) / 1000)} s (at most ${allowed}):\n${lines.slice(0, 10).join('\n')}`);
		lines.length === 0 || console.log(`The slow logics cycles took ${lines.length} line(s):\n${lines.join('\n')}`);
	}
}

// The least-squares slope of values over times (seconds), in value units per second.
function slope(times, values) {
	const n = times.length;
	const meanT = times.reduce((a, b) => a + b, 0) / n;
	const meanV = values.reduce((a, b) => a + b, 0) / n;
	let covariance = 0;
	let variance = 0;
	for (let i = 0; i < n; i++) {
		covariance += (times[i] - meanT) * (values[i] - meanV);
		variance += (times[i] - meanT) ** 2;
	}

	return covariance / variance;
}

function percentile(values, fraction) {
	const sorted = [...values].sort((a, b) => a - b);

	return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}

const fixed = value => value.toFixed(2);

// The scene the host builds from MCP calls: createScene, a glTF loaded into it, and its camera placed.
async function buildScene(host, gltf) {
	await host.call('SceneManager_createScene', { name: 'SoakScene', boundary: 100, cameraNode: 'SoakCamera', camX: 0, camY: 2, camZ: 6 });
	await host.call('SceneManager_loadGLTF', { filePath: gltf });
	await host.call('SceneManager_setNodeLookAt', { nodeName: 'SoakCamera', x: 0, y: 0, z: 0 });
}

async function steady(hostPath, option, value) {
	const home = scratchHome();
	const args = [];
	let gltf;
	if (option === '--scene') {
		args.push('--scene', resolve(value));
	} else if (option === '--open') {
		args.push(copyIntoHome(home, value));
	} else if (option === '--usdz') {
		// A USDZ archive of three.js's own exporter.
		const made = spawnSync('node', [join(here, '../Scenes/Loaders/usd-tools/three-usdz.mjs'), home], { encoding: 'utf8' });
		made.status === 0 && existsSync(join(home, 'box.usdz')) || fail(`three.js's USDZ exporter failed (scripts/setup.sh installs it): ${made.stderr}${made.stdout}`);
		args.push(join(home, 'box.usdz'));
	} else if (option === '--build-scene') {
		gltf = copyIntoHome(home, value);
	} else {
		fail(`unknown case ${option}`);
	}

	const host = await Host.start(hostPath, home, args);
	if (gltf !== undefined) {
		await buildScene(host, gltf);
	} else if (option === '--scene') {
		await host.waitFor(`Scene '${JSON.parse(readFileSync(value, 'utf8')).Name}' loaded !`);
	} else {
		await host.waitFor('Opened 1 of the 1 file(s) given.');
	}
	await host.screenshot();
	console.log(`The first frame is presented (active scene: ${await host.call('SceneManager_getActiveSceneName')}); 10 s to settle.`);
	await sleep(10_000);

	const start = performance.now();
	const samples = { times: [], rss: [], deviceTimes: [], device: [] };
	for (let second = 0; second <= 20; second++) {
		await sleep(Math.max(0, start + second * 1000 - performance.now()));
		samples.times.push((performance.now() - start) / 1000);
		samples.rss.push(host.rssMB());
		const device = await host.deviceMB();
		samples.deviceTimes.push((performance.now() - start) / 1000);
		samples.device.push(device);
	}
	const rssSlope = slope(samples.times, samples.rss);
	const deviceSlope = slope(samples.deviceTimes, samples.device);
	console.log(`VmRSS ${fixed(samples.rss[0])} -> ${fixed(samples.rss.at(-1))} MB over ${fixed(samples.times.at(-1))} s, slope ${fixed(rssSlope)} MB/s`);
	console.log(`device memory ${fixed(samples.device[0])} -> ${fixed(samples.device.at(-1))} MB, slope ${fixed(deviceSlope)} MB/s`);
	await host.stop();
	rssSlope < 1 || fail(`VmRSS grows ${fixed(rssSlope)} MB/s (at most 1 MB/s)`);
	deviceSlope < 1 || fail(`the device memory grows ${fixed(deviceSlope)} MB/s (at most 1 MB/s)`);
}

async function session(hostPath, model) {
	const home = scratchHome();
	const gltf = copyIntoHome(home, model);
	const host = await Host.start(hostPath, home, []);
	await buildScene(host, gltf);

	// Then 600 calls: alternately a screenshot and a camera move, the moves alternately along an orbit around the model
	// and turning the camera back to it. The first 200 are the warm-up: each thread that takes part in a capture gets a
	// malloc arena of its own on its first allocation, and what it frees stays in that arena for its next capture, so
	// VmRSS climbs some 15 to 40 MB over the first hundred screenshots and then holds (with MALLOC_ARENA_MAX=1 it holds
	// from the first). The bound is on the 400 calls after it, where a leak of a screenshot or of a move would show.
	const WarmUpCalls = 200;
	const MeasuredCalls = 400;
	const BoundMB = 10;
	let warm;
	for (let call = 1; call <= WarmUpCalls + MeasuredCalls; call++) {
		if (call % 2 === 1) {
			await host.screenshot();
		} else if (call % 4 === 2) {
			const angle = call * 0.05;
			await host.call('SceneManager_setNodePosition', { nodeName: 'SoakCamera', x: 6 * Math.sin(angle), y: 2, z: 6 * Math.cos(angle) });
		} else {
			await host.call('SceneManager_setNodeLookAt', { nodeName: 'SoakCamera', x: 0, y: 0, z: 0 });
		}
		if (call === WarmUpCalls) {
			warm = host.rssMB();
		}
		if (call % 50 === 0) {
			console.log(`call ${call}: VmRSS ${fixed(host.rssMB())} MB`);
		}
	}
	const last = host.rssMB();
	const end = WarmUpCalls + MeasuredCalls;
	console.log(`VmRSS after call ${WarmUpCalls}: ${fixed(warm)} MB, after call ${end}: ${fixed(last)} MB (${fixed(last - warm)} MB)`);
	await host.stop();
	// A fall is memory given back, no fault.
	last - warm <= BoundMB || fail(`VmRSS grew ${fixed(last - warm)} MB from call ${WarmUpCalls} to call ${end} (at most ${BoundMB} MB)`);
}

async function cycles(hostPath, scene) {
	const home = scratchHome();
	const copy = copyIntoHome(home, scene);
	const name = JSON.parse(readFileSync(copy, 'utf8')).Name;
	const host = await Host.start(hostPath, home, []);

	let at20;
	for (let cycle = 1; cycle <= 100; cycle++) {
		// The scene presented, then a frame without it (its release waits for the frames that drew it): VmRSS is read
		// in that settled state, not while a release is still queued.
		await host.call('openFiles', { filepaths: [copy] });
		await host.screenshot();
		await host.call('SceneManager_deleteScene', { name });
		await host.screenshot();
		if (cycle === 20) {
			at20 = host.rssMB();
		}
		if (cycle % 10 === 0) {
			console.log(`cycle ${cycle}: VmRSS ${fixed(host.rssMB())} MB`);
		}
	}
	const at100 = host.rssMB();
	const change = (at100 - at20) / at20;
	console.log(`VmRSS at cycle 20: ${fixed(at20)} MB, at cycle 100: ${fixed(at100)} MB (${fixed(100 * change)} %)`);
	await host.stop();
	// A fall is memory given back, no fault.
	change <= 0.1 || fail(`VmRSS grew ${fixed(100 * change)} % from cycle 20 to cycle 100 (at most 10 %)`);
}

// An OBJ of one face of that many corners on four points of a line (the diagonal of a cube of side 2): its fan
// triangles all have a corner on the first point and two of the other three, so none has any area.
function zeroAreaFaceOBJ(corners) {
	const points = ['v -1 -1 -1', 'v -0.3 -0.3 -0.3', 'v 0.4 0.4 0.4', 'v 1 1 1'];
	const face = Array.from({ length: corners }, (_, i) => (i === 0 ? 1 : 2 + (i - 1) % 3)).join(' ');

	return `${points.join('\n')}\nf ${face}\n`;
}

async function replaced(hostPath, small) {
	const sanitized = (process.env.OVALIS_SANITIZER ?? '') !== '';
	const home = scratchHome();
	const copy = copyIntoHome(home, small);
	const text = zeroAreaFaceOBJ(sanitized ? 100_000 : 1_000_000);
	const largeOnes = Array.from({ length: 7 }, (_, i) => join(home, `large-face-${i + 1}.obj`));
	largeOnes.forEach(path => writeFileSync(path, text));
	const host = await Host.start(hostPath, home, []);

	// Each one shown as a user sees it: opened, then a frame of it presented.
	const show = async path => {
		await host.call('openFiles', { filepaths: [path] });
		await host.screenshot();
	};
	await show(largeOnes[0]);
	await show(copy);
	// The replaced model is let go by a sweep off the main thread, after its scene's last frames.
	await sleep(3000);
	const start = host.rssMB();
	let peak = start;
	for (const path of largeOnes.slice(1)) {
		await show(path);
		peak = Math.max(peak, host.rssMB());
	}
	await show(copy);
	// The last large model's buffers go with that sweep, and the uploads' staging buffers after 5 s unused.
	let end = host.rssMB();
	for (let wait = 0; wait < 100 && end - start > ReplacedModelsSlackMB; wait++) {
		await sleep(200);
		end = host.rssMB();
	}
	const { tools } = await host.client.listTools();
	const censusTool = tools.find(tool => tool.title?.endsWith('.memoryCensus'));
	censusTool !== undefined || fail('no memoryCensus tool');
	const census = JSON.parse(await host.call(censusTool.name));
	console.log(`VmRSS once one large model was replaced by the small one: ${fixed(start)} MB, at most ${fixed(peak)} MB with the next ${largeOnes.length - 1}, `
		+ `${fixed(end)} MB once they were replaced (${fixed(end - start)} MB); census ${census.totalBytes} bytes`);
	await host.stop();
	if (sanitized) {
		console.log(`Under ${process.env.OVALIS_SANITIZER}'s allocator VmRSS is not bounded.`);
	} else {
		end - start <= ReplacedModelsSlackMB || fail(`VmRSS stayed ${fixed(end - start)} MB above the start once ${largeOnes.length - 1} more large models were replaced (at most ${ReplacedModelsSlackMB} MB)`);
	}
}

async function minutes(hostPath, scene, count, ceilingMB) {
	const home = scratchHome();
	const host = await Host.start(hostPath, home, ['--scene', resolve(scene)]);
	await host.screenshot();
	console.log('minute  VmRSS(MB)  device(MB)  frame p50(ms)  frame p99(ms)  frames sampled');
	const start = performance.now();
	for (let minute = 1; minute <= count; minute++) {
		// The frame time the renderer reports, read five times a second, with a screenshot every 10 s as a client asks.
		const frames = [];
		let shot = performance.now();
		while (performance.now() - start < minute * 60_000) {
			frames.push(await host.frameMilliseconds());
			if (host.rssMB() > ceilingMB) {
				const reached = `VmRSS ${fixed(host.rssMB())} MB passed the ceiling of ${ceilingMB} MB in minute ${minute}`;
				await host.stop(false);
				fail(`${reached}: the host was stopped before it took the machine's memory`);
			}
			if (performance.now() - shot >= 10_000) {
				await host.screenshot();
				shot = performance.now();
			}
			await sleep(200);
		}
		console.log(`${String(minute).padStart(6)}  ${fixed(host.rssMB()).padStart(9)}  ${fixed(await host.deviceMB()).padStart(10)}  `
			+ `${fixed(percentile(frames, 0.5)).padStart(13)}  ${fixed(percentile(frames, 0.99)).padStart(13)}  ${String(frames.length).padStart(14)}`);
	}
	await host.stop();
}

async function beside(hostPath, scene, seconds, counts) {
	const AnswerBoundMs = 20_000;
	const HeldBoundMB = 300;
	const home = scratchHome();
	const files = counts.map(count => {
		const definition = JSON.parse(readFileSync(scene, 'utf8'));
		definition.Nodes = definition.Nodes.concat(Array.from({ length: count }, () => ({})));
		const file = join(home, `Nameless${count}.json`);
		writeFileSync(file, JSON.stringify(definition));

		return { file, count };
	});
	const host = await Host.start(hostPath, home, ['--scene', resolve(scene)]);
	await host.screenshot();
	const before = host.rssMB();

	for (const { file: heavy, count } of files.flatMap(entry => [entry, entry])) {
		const start = performance.now();
		const answer = await host.client.callTool({ name: 'openFiles', arguments: { filepaths: [heavy] } }, undefined, { timeout: CallTimeoutMs })
			.catch(error => fail(`openFiles(${heavy}) did not answer: ${error.message}\n${host.tail()}`));
		const took = performance.now() - start;
		const text = answer.content.find(item => item.type === 'text')?.text ?? '';
		console.log(`openFiles of ${statSync(heavy).size} bytes and ${count} nameless nodes answered in ${fixed(took / 1000)} s: ${text}`);
		answer.isError === true || fail(`openFiles(${heavy}) was not refused beside the running scene: ${text}`);
		text.includes(heavy) || fail(`the refusal does not name the file: ${text}`);
		took < AnswerBoundMs || fail(`openFiles(${heavy}) answered in ${fixed(took / 1000)} s (at most ${AnswerBoundMs / 1000} s)`);
	}

	await sleep(seconds * 1000);
	const after = host.rssMB();
	console.log(`VmRSS ${fixed(before)} MB before the openings, ${fixed(after)} MB ${seconds} s after`);
	await host.stop();
	after - before <= HeldBoundMB || fail(`VmRSS stayed ${fixed(after - before)} MB above the start ${seconds} s after (at most ${HeldBoundMB} MB)`);
}

const [mode, hostPath, ...rest] = process.argv.slice(2);
const modes = { steady, session, cycles, replaced, minutes: (host, scene, count, ceiling) => minutes(host, scene, Number(count), Number(ceiling)),
	beside: (host, scene, seconds, ...counts) => beside(host, scene, Number(seconds), counts.map(Number)) };
(hostPath !== undefined && existsSync(hostPath) && statSync(hostPath).isFile()) || (console.log(`FAILED: no host at ${hostPath}`), process.exit(1));
(modes[mode] ?? (() => fail(`unknown mode ${mode}`)))(resolve(hostPath), ...rest).then(() => process.exit(0), error => {
	console.log(error instanceof Failure ? `FAILED: ${error.message}` : `FAILED: ${error.stack}`);
	process.exit(1);
});
