// Drives the renderer's console commands as MCP tools with the official TypeScript SDK client.
// Usage: node renderer-tools.mjs <endpoint URL> <captures directory>
// The engine side renders a 1600x360 window-less frame loop, the renderer attached under "Core".
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, pngSize, run } from './checks.mjs';

const endpoint = process.argv[2];
const captures = process.argv[3];

// Hints: read-only 1, destructive 2, idempotent 4.
const commands = [
	['screenshot', 0], ['temporalCapture', 0], ['testVideoFrameConverter', 0], ['testOceanWaves', 0], ['testVideoEncoderH265', 0], ['getGPUTimings', 0],
	['setOverflowCensus', 4], ['setPreExposureOverride', 4], ['setPostProcessorEnabled', 4], ['setDeferredPunctualLights', 4],
	['getDeferredLightStatistics', 0], ['setDeferredLightTileCulling', 4], ['resetOverflowCensus', 0], ['testOverflowCensus', 0], ['getFrameDiagnostics', 1],
	['triggerRenderDocCapture', 0], ['getStatus', 1], ['getGPUMemory', 1], ['getTextureMemory', 1], ['writeGPUMemoryReport', 1], ['getMDIStats', 1],
];

// The width and height of a PNG held in base64 (its IHDR chunk).
async function main() {
	const client = await connect('ovalis-renderer-check', endpoint);

	const { tools } = await client.listTools();
	const renderer = tools.filter(tool => tool.name.startsWith('Renderer_'));
	check(renderer.length === 21 && commands.every(([command]) => renderer.some(tool => tool.name === 'Renderer_' + command)),
		'tools/list: the 21 Renderer_ tools', renderer.map(tool => tool.name));

	for (const [command, hints] of commands) {
		const tool = renderer.find(entry => entry.name === 'Renderer_' + command);
		const annotations = tool.annotations ?? {};
		check(tool.title === 'Core.RendererService.' + command, `tools/list: ${tool.name} is titled by its console path`, tool.title);
		check((annotations.readOnlyHint === true) === ((hints & 1) !== 0) && (annotations.destructiveHint === true) === ((hints & 2) !== 0) &&
			(annotations.idempotentHint === true) === ((hints & 4) !== 0), `tools/list: ${tool.name} carries its hints`, annotations);
	}

	const tool = name => renderer.find(entry => entry.name === name);
	check(tool('Renderer_getStatus').description.startsWith('Returns renderer statistics (FPS, frame time, resolution).'), 'tools/list: a description is the help text',
		tool('Renderer_getStatus').description);
	check(JSON.stringify(tool('Renderer_setOverflowCensus').inputSchema.required) === '["armed"]', 'tools/list: setOverflowCensus requires armed',
		tool('Renderer_setOverflowCensus').inputSchema);
	check((tool('Renderer_temporalCapture').inputSchema.required ?? []).length === 0, 'tools/list: every temporalCapture argument may be omitted',
		tool('Renderer_temporalCapture').inputSchema);

	const call = async (name, args = {}) => client.callTool({ name, arguments: args });

	const renderDoc = await call('Renderer_triggerRenderDocCapture', { frameCount: 101 });
	check(renderDoc.isError === true && renderDoc.content[0]?.text === '[Error] triggerRenderDocCapture(): frameCount must be from 1 to 100.',
		'tools/call: triggerRenderDocCapture(101) is refused', renderDoc);

	const mdi = await call('Renderer_getMDIStats');
	check(!mdi.isError && mdi.content[0]?.text === '{"enabled":false,"reason":"setting disabled or hardware unsupported"}', 'tools/call: getMDIStats answers its JSON', mdi);

	const shot = await call('Renderer_screenshot');
	check(!shot.isError && shot.content[0]?.type === 'image' && shot.content[0].mimeType === 'image/png', 'tools/call: Renderer_screenshot answers an image item', shot.content[1]);
	const [width, height] = pngSize(shot.content[0].data);
	check(width === 1568 && height === 353, `tools/call: Renderer_screenshot is a ${width}x${height} image`, [width, height]);
	const text = shot.content[1]?.text ?? '';
	const path = text.match(/^Screenshot saved: (\S+\.png)/)?.[1];
	check(path !== undefined && path.startsWith(captures + '/'), 'tools/call: Renderer_screenshot names the PNG in the captures directory', text);
	check(text.endsWith(' (shown reduced to 1568 px on its long edge; the file is full resolution)'), 'tools/call: Renderer_screenshot says the wide frame was reduced', text);

	await client.close();
}

run(main);
