// Opens files past what their readers take through a running engine's openFiles tool with the official TypeScript SDK
// client, one by one: each is refused within the bound, the answer naming the file and carrying the expected words; then
// opens a good file, taken.
// Usage: node open-refused.mjs <endpoint URL> <bound in ms> <good path> <path>=<expected words>...
// Prints one line per passed check and "open <path> <ms>" per file, and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const [endpoint, bound, good, ...refused] = process.argv.slice(2);

async function main() {
	const client = await connect('ovalis-open-refused', endpoint);

	const { tools } = await client.listTools();
	const openFiles = tools.find(tool => tool.title === 'Core.openFiles');
	check(openFiles !== undefined, 'tools/list: openFiles is a tool', tools.map(tool => tool.title));

	const open = async path => {
		const start = performance.now();
		const answer = await client.callTool({ name: openFiles.name, arguments: { filepaths: [path] } }, undefined, { timeout: 600000 });
		const took = performance.now() - start;
		console.log(`open ${path} ${took.toFixed(0)}`);

		return { answer, took, text: (answer.content ?? []).map(part => part.text).join('\n') };
	};

	for (const entry of refused) {
		const split = entry.indexOf('=');
		const path = entry.slice(0, split);
		const words = entry.slice(split + 1);
		const { answer, took, text } = await open(path);
		check(answer.isError === true && text.includes(`'${path}'`) && text.includes(words), `tools/call: openFiles(${path}) is refused naming the file and "${words}"`, text);
		check(took < Number(bound), `tools/call: openFiles(${path}) answered in ${took.toFixed(0)} ms, within ${bound} ms`);
	}

	const { answer, text } = await open(good);
	check(!answer.isError && text.includes('1 of 1 file(s) taken by the opening pipeline.'), `tools/call: openFiles(${good}) is taken`, text);

	await client.close();
}

run(main);
