// Drives the console object of the active scene's post-process stack as MCP tools with the official TypeScript SDK client.
// Usage: node post-process.mjs <endpoint URL> <phase> [frame width] [frame height]
//   before: no frame rendered yet: the six tools and their hints, the refusals, the report ending on its no-frame line;
//   frames: the engine renders a frame each time it polls: the markers, disable then select, the bypass, the report's
//           metering and census lines (the census armed over MCP);
//   absent: the active scene's chain holds no effect: no tool of the object is listed.
// The chain of the engine side: "ScreenReflections" in Reflections (runs), "SunOcclusion" in AmbientOcclusion (needs a sun
// the scene does not have), the camera's tone mapper. Prints one line per passed check and exits 0, or prints the first
// failure and exits 1.
import { check, connect, run, toolCalls } from './checks.mjs';

const endpoint = process.argv[2];
const phase = process.argv[3];
const width = Number(process.argv[4]);
const height = Number(process.argv[5]);

const Prefix = 'SceneManager_PostProcess_';
// Hints: read-only 1, idempotent 4.
const commands = [['listEffects', 1], ['getStatus', 1], ['select', 4], ['disable', 4], ['bypassSceneEffects', 4], ['setLightingMode', 4]];
const Legend = "Legend: '>' selected by you, '*' running in the last frame.";
const NoFrame = 'Metering / overflow census: no frame rendered with this stack yet.';
const RayTracingRefusal = "[Error] No lighting slot has an occupant in the 'RayTracing' lane, so nothing was changed. The ray-traced lane is not resident this session: " +
	"either this device cannot ray trace, or 'Core/Graphics/PostProcessing/LightingLane' was 'ScreenSpace'/'None' at launch, in which case no acceleration structure " +
	'was ever built. Set that key to \'Auto\' and relaunch.';

const texts = answer => (answer.content ?? []).map(item => item.text);

async function before(client, tools) {
	const stack = tools.filter(tool => tool.name.startsWith(Prefix));
	check(stack.length === commands.length && commands.every(([command]) => stack.some(tool => tool.name === Prefix + command)), 'tools/list: the six PostProcess tools',
		stack.map(tool => tool.name));

	for (const [command, hints] of commands) {
		const tool = stack.find(entry => entry.name === Prefix + command);
		const annotations = tool.annotations ?? {};
		check(tool.title === 'Core.SceneManagerService.PostProcess.' + command, `tools/list: ${tool.name} is titled by its console path`, tool.title);
		check((annotations.readOnlyHint === true) === ((hints & 1) !== 0) && annotations.destructiveHint !== true &&
			(annotations.idempotentHint === true) === ((hints & 4) !== 0), `tools/list: ${tool.name} carries its hints`, annotations);
	}

	check(JSON.stringify(stack.find(tool => tool.name === Prefix + 'select').inputSchema.required) === '["slot","effect"]', 'tools/list: select requires slot and effect');

	const { call, refuses } = toolCalls(client, command => stack.find(tool => tool.name === Prefix + command));
	await refuses('select', { slot: 'Reflections', effect: 'SSR' }, "[Error] The 'Reflections' slot holds no occupant named 'SSR' !");
	const traced = await call('setLightingMode', { mode: 'RayTracing' });
	check(traced.isError === true && texts(traced).length === 1 && texts(traced)[0] === RayTracingRefusal, 'tools/call: setLightingMode(RayTracing) is refused as not resident', traced);

	const status = texts(await call('getStatus'));
	check(status.at(-1) === NoFrame && status.includes('[Warning] Reflections: off  <- FALLBACK, you selected ScreenReflections (it cannot run in this frame: ' +
		'ray tracing unavailable or not ready, or no main directional light)') && !status.some(line => line.startsWith('Metering: ')),
		'tools/call: getStatus before any frame ends on its no-frame line', status);

	const listing = texts(await call('listEffects'));
	check(listing.at(-1) === Legend && listing.includes('  >  ScreenReflections (ScreenSpace, not created)'), 'tools/call: listEffects before any frame: selected, not running', listing);
}

// Asks the listing until it holds every line (the engine renders a frame at each poll); the last listing.
async function listingUntil(call, lines, what) {
	let listing = [];

	for (let attempt = 0; attempt < 200; ++attempt) {
		listing = texts(await call('listEffects'));

		if (lines.every(line => listing.includes(line))) {
			break;
		}
	}

	check(lines.every(line => listing.includes(line)) && listing.at(-1) === Legend, what, listing);

	return listing;
}

async function frames(client, tools) {
	const { call, answers } = toolCalls(client, command => tools.find(entry => entry.name === Prefix + command));

	await listingUntil(call, ['[Reflections]', '  >* ScreenReflections (ScreenSpace, created)', '[AmbientOcclusion]', '  >  SunOcclusion (ScreenSpace, not created)',
		'[ToneMapping]  (camera-owned, not selectable)', '   * ToneMappingEffect (ScreenSpace, created)'], 'tools/call: listEffects marks ">*", "> " and " *"');

	await answers('disable', { slot: 'Reflections' },
		"The 'Reflections' concept is switched off (applied on the next frame). It stays off across lane switches; select(Reflections, <effect>) turns it back on.");
	await listingUntil(call, ['     ScreenReflections (ScreenSpace, created)'], 'tools/call: after disable(Reflections) nothing runs there');
	await answers('select', { slot: 'Reflections', effect: 'ScreenReflections' }, "'ScreenReflections' selected for the 'Reflections' slot (applied on the next frame).");
	await listingUntil(call, ['  >* ScreenReflections (ScreenSpace, created)'], 'tools/call: select(Reflections, ScreenReflections) brings it back');

	await answers('bypassSceneEffects', { bypassed: true }, 'Scene effects BYPASSED (applied on the next frame): lighting family, clouds, light shafts, fog, custom effects ' +
		'and TAA are off; the camera chain keeps running. Nothing selected was changed.');
	await listingUntil(call, ['  >  ScreenReflections (ScreenSpace, created)', '   * ToneMappingEffect (ScreenSpace, created)'], 'tools/call: the bypass stops the scene slot, not the camera');
	await answers('bypassSceneEffects', { bypassed: false }, 'Scene effects running again (applied on the next frame), exactly as selected before the bypass.');
	await listingUntil(call, ['  >* ScreenReflections (ScreenSpace, created)'], 'tools/call: after the bypass the selection runs again');

	// The census armed through the renderer's tool, then asked until a frame was counted.
	const armed = await client.callTool({ name: 'Renderer_setOverflowCensus', arguments: { armed: true } });
	check(!armed.isError, 'tools/call: Renderer_setOverflowCensus(1)', armed);

	let status = [];

	for (let attempt = 0; attempt < 200 && !status.some(line => line.startsWith('Overflow census: ARMED — last counted frame ')); ++attempt) {
		status = texts(await call('getStatus'));
	}

	const texels = `${width * height}/${width * height} texels`;
	const expected = [
		[/^\[Warning\] Lanes resident: ScreenSpace ONLY — /, 'the screen-space lane alone'],
		[/^Lane selected: none — the lighting family is off /, 'no lane selected'],
		[/^Reflections: ScreenReflections$/, 'the reflections as selected'],
		[/^\[Warning\] AmbientOcclusion: off {2}<- FALLBACK, you selected SunOcclusion \(it cannot run in this frame: ray tracing unavailable or not ready, or no main directional light\)$/,
			'the occlusion that cannot run'],
		[/^ToneMapping: ToneMappingEffect \(camera-owned\)$/, 'the camera tone mapping'],
		[/^Metering: auto — (no measurement read back yet|scene average \d+\.\d nits — ISO \d+ at 1\/\d+ s \(aperture priority: the shutter shortens once the ISO sits at its floor\)) — \d+ measurement\(s\) rejected since the tone mapper was created \(counted only with a camera\)\.$/,
			'the automatic metering'],
		[/^Pre-exposure: E_pre \d\.\d{3}e[+-]\d{2} \(scene colour = nits × E_pre\) — automatic\.$/, 'the pre-exposure'],
		[/^Overflow census: ARMED — last counted frame \d+ \(rendered \d+\); window from frame \d+: \d+ frames counted, 0 with an overflow, \d+ stale$/, 'the census header'],
		[new RegExp(`^  SceneColour {6}${texels}  NaN 0  Inf 0  ceiling 0  peak \\d+\\.\\d  \\| window max 0 over \\d+ frames, peak \\d+\\.\\d$`), 'the scene colour counted clean'],
		[new RegExp(`^  ToneMapInput {5}${texels}  NaN 0  Inf 0  ceiling 0  peak \\d+\\.\\d  \\| window max 0 over \\d+ frames, peak \\d+\\.\\d$`), 'the tone mapper input counted clean'],
		[/^Overflow census: a clean count is meaningful only after Core\.RendererService\.testOverflowCensus\(\) answered PASS on this machine\.$/, 'the self-test not run'],
		[/^View reconstruction: (Sparse|Matrix) — /, 'the view reconstruction'],
	];

	let at = 0;

	for (const [pattern, what] of expected) {
		const found = status.findIndex((line, index) => index >= at && pattern.test(line));
		check(found >= 0, `tools/call: getStatus after frames shows ${what}, in order`, status);
		at = found + 1;
	}

	check(at === status.length, 'tools/call: getStatus ends on the view reconstruction', status);
}

async function absent(client, tools) {
	check(!tools.some(tool => tool.name.startsWith(Prefix)), 'tools/list: no PostProcess tool while the active chain holds no effect', tools.filter(tool => tool.name.startsWith(Prefix)));
}

async function main() {
	const client = await connect('ovalis-post-process-check', endpoint);
	const { tools } = await client.listTools();

	await { before, frames, absent }[phase](client, tools);
	await client.close();
}

run(main);
