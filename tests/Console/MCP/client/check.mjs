// Drives the engine's MCP server with the official TypeScript SDK client over streamable HTTP.
// Usage: node check.mjs <endpoint URL>
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ToolListChangedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { check, run } from './checks.mjs';

const endpoint = process.argv[2];

async function main() {
	const client = new Client({ name: 'ovalis-check', version: '1.0.0' });
	let listChanged = 0;
	client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
		listChanged += 1;
	});

	const transport = new StreamableHTTPClientTransport(new URL(endpoint));
	await client.connect(transport);

	const info = client.getServerVersion();
	check(info?.name === 'ovalis-engine' && info?.version === '1.3.0', 'initialize: server information', info);
	check(client.getServerCapabilities()?.tools?.listChanged === true, 'initialize: tools capability with listChanged');
	check(typeof client.getInstructions() === 'string' && client.getInstructions().startsWith('Drives a RUNNING Ovalis engine'), 'initialize: instructions');
	check(client.getInstructions().includes('the next presented frame as an image at full resolution (reduced to 1568 px on its long edge only when it is larger'),
		'initialize: the instructions say a screenshot is the full frame unless larger than the limit', client.getInstructions());

	const { tools } = await client.listTools();
	const byName = new Map(tools.map(tool => [tool.name, tool]));
	check(byName.has('Host_echo') && byName.has('Host_report') && byName.has('Host_picture') && byName.has('Host_bindExtra'), 'tools/list: one tool per command', tools.map(tool => tool.name));

	const echo = byName.get('Host_echo');
	check(echo.title === 'Core.HostService.echo', 'tools/list: title is the console path', echo.title);
	check(echo.inputSchema.type === 'object' && echo.inputSchema.properties.text.type === 'string', 'tools/list: input schema', echo.inputSchema);
	check(JSON.stringify(echo.inputSchema.required) === '["text"]', 'tools/list: required parameters', echo.inputSchema.required);
	check(echo.annotations.readOnlyHint === true && echo.annotations.idempotentHint === true && echo.annotations.destructiveHint === false, 'tools/list: hints as annotations', echo.annotations);
	check(byName.get('Host_report').inputSchema.properties.count.maximum === 2147483647, 'tools/list: integer bounds');

	const text = await client.callTool({ name: 'Host_echo', arguments: { text: 'héllo' } });
	check(!text.isError && text.content.length === 1 && text.content[0].type === 'text' && text.content[0].text === 'héllo', 'tools/call: text output', text);

	const json = await client.callTool({ name: 'Host_report', arguments: { count: 3 } });
	check(!json.isError && json.structuredContent?.count === 3 && json.content[0].type === 'text', 'tools/call: JSON output as structured content', json);

	const image = await client.callTool({ name: 'Host_picture', arguments: {} });
	const picture = image.content.find(item => item.type === 'image');
	check(picture !== undefined && picture.mimeType === 'image/png' && Buffer.from(picture.data, 'base64').subarray(1, 4).toString() === 'PNG', 'tools/call: image output as PNG content', image.content.map(item => item.type));

	const failed = await client.callTool({ name: 'Host_report', arguments: { count: 'many' } });
	check(failed.isError === true && failed.content[0].text.startsWith('[Error] '), 'tools/call: failed command is an error result', failed);

	const refused = await client.callTool({ name: 'Host_echo', arguments: { text: 'a', extra: 1 } });
	check(refused.isError === true && refused.content[0].text.startsWith("[Error] Unknown argument 'extra'. The tool takes: text ("), 'tools/call: unknown argument refused', refused);
	const misspelt = await client.callTool({ name: 'Host_echo', arguments: { txet: 'a' } });
	check(misspelt.isError === true && misspelt.content[0].text.startsWith("[Error] Unknown argument 'txet': did you mean 'text' ? The tool takes: text ("), 'tools/call: a misspelt argument is refused with the parameter meant', misspelt);

	// A command that throws answers an error naming it, and the server goes on serving.
	const thrown = await client.callTool({ name: 'Host_explode', arguments: {} });
	check(thrown.isError === true && thrown.content[0].text === "[Error] The command 'explode()' failed : planted fault !", 'tools/call: a command that throws is an error result', thrown);
	const afterThrow = await client.callTool({ name: 'Host_echo', arguments: { text: 'still here' } });
	check(!afterThrow.isError && afterThrow.content[0].text === 'still here', 'tools/call: served after a command threw', afterThrow);

	let unknownRefused = false;
	try {
		await client.callTool({ name: 'Host_missing', arguments: {} });
	} catch (error) {
		unknownRefused = String(error.message).includes('Unknown tool: Host_missing');
	}
	check(unknownRefused, 'tools/call: unknown tool is a protocol error');

	// Binding a command changes the tool list; the server tells the open event stream.
	for (let attempt = 0; attempt < 50 && listChanged === 0; attempt += 1) {
		if (attempt % 10 === 0) {
			await client.callTool({ name: 'Host_bindExtra', arguments: {} });
		}
		await new Promise(resolve => setTimeout(resolve, 100));
	}
	check(listChanged > 0, 'notifications/tools/list_changed received');

	const after = await client.listTools();
	check(after.tools.some(tool => tool.name.startsWith('Host_extra')), 'tools/list: the new command is a tool');

	await client.close();
}

run(main);
