// Drives the resource manager's console commands as MCP tools with the official TypeScript SDK client.
// Usage: node resources.mjs <endpoint URL>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const endpoint = process.argv[2];

async function main() {
	const client = await connect('ovalis-resources-check', endpoint);

	const { tools } = await client.listTools();
	const tool = command => tools.find(entry => entry.title === `Core.ResourcesManagerService.${command}`);
	const commands = ['sharingStatus', 'fetchFromPeer', 'peerFetchStatus', 'cancelPeerFetch', 'listContainers', 'memoryCensus',
		'releaseLocalData', 'acquireLocalData', 'requestLocalData', 'listResources', 'loadResource', 'resourceStatus'];
	check(commands.every(command => tool(command) !== undefined), 'tools/list: the twelve resource commands', tools.map(entry => entry.title));
	check(tool('fetchFromPeer').annotations.destructiveHint === true, 'tools/list: fetchFromPeer is destructive', tool('fetchFromPeer').annotations);
	check(tool('listContainers').annotations.readOnlyHint === true, 'tools/list: listContainers is read-only');
	check(tool('loadResource').annotations.idempotentHint === true, 'tools/list: loadResource is idempotent');
	check(JSON.stringify(tool('resourceStatus').inputSchema.required) === '["container","resource"]', 'tools/list: resourceStatus parameters', tool('resourceStatus').inputSchema);

	const call = async (command, args) => client.callTool({ name: tool(command).name, arguments: args });

	const containers = await call('listContainers', {});
	check(!containers.isError && Array.isArray(containers.structuredContent?.result ?? containers.structuredContent) || containers.content[0].text.includes('"id":"GraphResource"'), 'tools/call: listContainers', containers);

	const load = await call('loadResource', { container: 'Graph manager', resource: 'a' });
	check(!load.isError && load.content[0].text.startsWith("Loading of 'a' requested."), 'tools/call: loadResource', load);

	let status = '';
	for (let attempt = 0; attempt < 100 && status !== 'Loaded'; attempt += 1) {
		const answer = await call('resourceStatus', { container: 'GraphResource', resource: 'a' });
		status = answer.content[0].text;
		await new Promise(resolve => setTimeout(resolve, 20));
	}
	check(status === 'Loaded', 'tools/call: resourceStatus reaches Loaded', status);

	const missing = await call('resourceStatus', { container: 'graphresource', resource: 'a' });
	check(missing.isError === true && missing.content[0].text.includes("Container 'graphresource' not found ! The containers are 'GraphResource' ('Graph manager')"), 'tools/call: an unknown container is an error result naming the containers', missing);

	const unknownList = await call('listResources', { container: 'nothing' });
	check(unknownList.isError === true && unknownList.content[0].text.includes("Container 'nothing' not found ! The containers are 'GraphResource' ('Graph manager')"), 'tools/call: listResources of an unknown container names the containers', unknownList);

	const fetch = await call('fetchFromPeer', { path: '' });
	check(fetch.isError === true && fetch.content[0].text.includes('No peer'), 'tools/call: fetchFromPeer without a peer', fetch);

	await client.close();
}

run(main);
