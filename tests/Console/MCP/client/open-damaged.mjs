// Opens damaged model files one by one through a running engine's openFiles tool with the official TypeScript SDK
// client, then a good one: every call is answered (taken, or refused naming the file), and after each damaged file the
// engine keeps answering another tool (getActiveSceneName, every 100 ms for 2 s).
// With --refused first, every damaged file must be refused: an error naming the file and the reason given after it.
// Usage: node open-damaged.mjs [--refused] <endpoint URL> <good path> <damaged path>...
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const options = process.argv.slice(2);
const mustRefuse = options[0] === '--refused';
const [endpoint, good, ...damaged] = mustRefuse ? options.slice(1) : options;

const lines = answer => (answer.content ?? []).map(part => part.text);
const sleep = milliseconds => new Promise(resolve => setTimeout(resolve, milliseconds));
// Taken: the outcome first, then what the opening warned of, when it did (counted, then the first lines).
const taken = answer => {
	const told = lines(answer);
	return !answer.isError && told[0] === '1 of 1 file(s) taken by the opening pipeline.' && (told.length === 1 || told[1].startsWith('[Warning] The opening told '));
};

async function main() {
	const client = await connect('ovalis-open-damaged', endpoint);

	const { tools } = await client.listTools();
	const openFiles = tools.find(tool => tool.title === 'Core.openFiles');
	const activeScene = tools.find(tool => tool.title?.endsWith('.getActiveSceneName'));
	check(openFiles !== undefined && activeScene !== undefined, 'tools/list: openFiles and getActiveSceneName are tools', tools.map(tool => tool.title));

	for (const path of damaged) {
		// Taken (and read in the background), or refused at once with an error that names the file.
		const answer = await client.callTool({ name: openFiles.name, arguments: { filepaths: [path] } });
		const refused = answer.isError === true && lines(answer).some(line => line.includes(`'${path}'`));
		if (mustRefuse) {
			const reasoned = lines(answer).some(line => line.includes(`Unable to load the model '${path}': `));
			check(refused && reasoned, `tools/call: openFiles(${path}) is refused naming the file and why`, answer);
		} else {
			check(refused || taken(answer), `tools/call: openFiles(${path}) is answered`, answer);
		}

		const failures = [];

		for (let round = 0; round < 20; ++round) {
			const next = await client.callTool({ name: activeScene.name, arguments: {} });

			if (next.isError) {
				failures.push(next);
			}

			await sleep(100);
		}

		check(failures.length === 0, `tools/call: getActiveSceneName is answered 20 times while ${path} is read`, failures);
	}

	const last = await client.callTool({ name: openFiles.name, arguments: { filepaths: [good] } });
	check(taken(last), `tools/call: openFiles(${good}) is taken after the damaged files`, last);

	await client.close();
}

run(main);
