// Opens files in a running engine through its MCP server's openFiles tool with the official TypeScript SDK client.
// Usage: node open-picture.mjs <endpoint URL> <outside path> [ignored:]<path>...
// The outside path lies beyond the engine's opening root: its call must be refused with the root named. Each following
// path is then opened by a call of its own, which must be taken by the opening pipeline, or, written "ignored:<path>",
// answer that it could not be opened (a picture while another scene runs); what the engine shows is the caller's to
// check. Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const [endpoint, outside, ...paths] = process.argv.slice(2);

// The answer's lines: one content entry per console output.
const lines = answer => (answer.content ?? []).map(part => part.text);

async function main() {
	const client = await connect('ovalis-open-picture', endpoint);

	const { tools } = await client.listTools();
	const openFiles = tools.find(tool => tool.title === 'Core.openFiles');
	check(openFiles !== undefined, 'tools/list: Core.openFiles is a tool', tools.map(tool => tool.title));
	const schema = openFiles.inputSchema.properties.filepaths;
	check(schema?.type === 'array' && schema.items?.type === 'string', 'tools/list: openFiles takes a list of paths', openFiles.inputSchema);
	check(schema.description?.includes('beneath the setting "Core/Console/OpenFilesRoot" (the home directory unless set)'), 'tools/list: openFiles says where its files may lie', schema);

	const refused = await client.callTool({ name: openFiles.name, arguments: { filepaths: [outside] } });
	check(refused.isError === true && lines(refused).length === 2 && lines(refused)[0].startsWith(`[Warning] The path '${outside}' is outside `) &&
		lines(refused)[0].includes('which only the settings file changes (--settings-filepath names another one).') && lines(refused)[1] === '[Error] No usable file to open !',
		`tools/call: openFiles(${outside}) is refused beyond the root`, refused);

	for (const given of paths) {
		const ignored = given.startsWith('ignored:');
		const path = ignored ? given.slice('ignored:'.length) : given;
		const answer = await client.callTool({ name: openFiles.name, arguments: { filepaths: [path] } });

		if (ignored) {
			check(answer.isError === true && lines(answer).length === 1 && lines(answer)[0].startsWith('[Error] None of the 1 file(s) could be opened (refused, or no behavior for them). ') &&
				lines(answer)[0].includes(' is running : the file was ignored.'), `tools/call: openFiles(${path}) is not counted as opened, and says why`, answer);
		} else {
			check(!answer.isError && lines(answer)[0] === '1 of 1 file(s) taken by the opening pipeline.' && lines(answer).slice(1).every(line => line.startsWith('[Warning] ')), `tools/call: openFiles(${path}) is taken`, answer);
		}
	}

	await client.close();
}

run(main);
