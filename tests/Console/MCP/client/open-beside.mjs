// One client opens files in the model viewer one after the other while a second client asks for the active scene's
// name every 50 ms: each openFiles is answered within its bound whatever the viewer showed before (a model of a
// million vertices, one of 59,049 meshes, files whose numbers are not numbers), and so is every call of the other
// client meanwhile. "wait:MS" between two files lets the viewer show the previous one that long; "heavy:FILE" opens a
// model whose own reading may take longer than the bound (the bounds hold for the opening that follows it); "slow:FILE"
// opens a file whose opening takes seconds: its answer may come late, but the other client's calls are answered
// within the beside bound while it runs, three at least.
// Usage: node open-beside.mjs <endpoint URL> <openFiles bound in ms> <beside bound in ms> <file, heavy:FILE, slow:FILE or wait:MS>...
// Prints one line per passed check and "open <file> <ms>" per file, and exits 0, or prints the first failure and exits 1.
import { check, connect, run } from './checks.mjs';

const [endpoint, openBound, besideBound, ...steps] = process.argv.slice(2);

async function main() {
	const opening = await connect('ovalis-open-beside', endpoint);
	const asking = await connect('ovalis-asking-beside-open', endpoint);

	const { tools } = await opening.listTools();
	const tool = title => tools.find(entry => entry.title === title).name;
	const openFiles = tool('Core.openFiles');
	const activeName = tools.find(entry => entry.name === 'SceneManager_getActiveSceneName').name;

	let asked = true;
	let slowest = 0;
	let answered = 0;
	const beside = (async () => {
		while (asked) {
			const start = performance.now();
			const answer = await asking.callTool({ name: activeName, arguments: {} }, undefined, { timeout: 600000 });
			slowest = Math.max(slowest, performance.now() - start);
			if (answer.content[0]?.text === undefined) {
				throw new Error(`tools/call: getActiveSceneName gave no text: ${JSON.stringify(answer)}`);
			}
			++answered;
			await new Promise(resolve => setTimeout(resolve, 50));
		}
	})();

	for (const step of steps) {
		if (step.startsWith('wait:')) {
			await new Promise(resolve => setTimeout(resolve, Number(step.slice(5))));
			continue;
		}

		const heavy = step.startsWith('heavy:');
		const slow = step.startsWith('slow:');
		const file = heavy ? step.slice(6) : slow ? step.slice(5) : step;
		slowest = 0;
		const start = performance.now();
		const answeredBefore = answered;
		const answer = await opening.callTool({ name: openFiles, arguments: { filepaths: [file] } }, undefined, { timeout: 600000 });
		const took = performance.now() - start;
		const answeredDuring = answered - answeredBefore;
		const text = answer.content[0]?.text ?? '';
		console.log(`open ${file} ${took.toFixed(0)}: ${text}`);
		// Refused by a reader or taken, never left out for its path.
		check(text !== '' && !text.includes('Skipping'), `tools/call: openFiles(${file}) takes the path to the opening`, answer);
		check(!(heavy || slow) || !answer.isError, `tools/call: openFiles(${file}) opens it`, answer);

		if (slow) {
			check(answeredDuring >= 3 && slowest < Number(besideBound), `the other client's ${answeredDuring} calls while openFiles(${file}) ran ${took.toFixed(0)} ms answered within ${besideBound} ms (slowest ${slowest.toFixed(0)} ms)`);
			continue;
		}

		if (heavy) {
			continue;
		}

		check(took < Number(openBound), `tools/call: openFiles(${file}) answered in ${took.toFixed(0)} ms, within ${openBound} ms`, answer.content[0]?.text);
		// The other client's calls made while the file opened (and the one then in progress) were answered in time.
		await new Promise(resolve => setTimeout(resolve, 200));
		check(slowest < Number(besideBound), `the other client's calls beside openFiles(${file}) answered within ${besideBound} ms (slowest ${slowest.toFixed(0)} ms)`);
	}

	asked = false;
	await beside;
	await opening.close();
	await asking.close();
}

run(main);
