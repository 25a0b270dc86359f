// Takes one screenshot of a running frame loop with the official TypeScript SDK client: a frame within the image
// limit comes back at its own size, and its text names the file without saying it was reduced.
// Usage: node screenshot.mjs <endpoint URL> <captures directory> <frame width> <frame height>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, pngSize, run } from './checks.mjs';

const [endpoint, captures, frameWidth, frameHeight] = process.argv.slice(2);

async function main() {
	const client = await connect('ovalis-screenshot-check', endpoint);

	const shot = await client.callTool({ name: 'Renderer_screenshot', arguments: {} });
	check(!shot.isError && shot.content[0]?.type === 'image' && shot.content[0].mimeType === 'image/png', 'tools/call: Renderer_screenshot answers an image item', shot.content[1]);
	const [width, height] = pngSize(shot.content[0].data);
	check(width === Number(frameWidth) && height === Number(frameHeight), `tools/call: Renderer_screenshot is the ${width}x${height} frame itself`, [width, height]);

	const text = shot.content[1]?.text ?? '';
	const path = text.match(/^Screenshot saved: (\S+\.png)$/)?.[1];
	check(path !== undefined && path.startsWith(captures + '/'), 'tools/call: Renderer_screenshot names the PNG alone, without a word of reduction', text);

	await client.close();
}

run(main);
