// The ranges the light and camera commands state, checked over MCP with the official TypeScript SDK client.
// Usage: node adapter-ranges.mjs <endpoint URL> <components>
// The engine side holds the scene "Hotel", registered but not active, with the components adapter-errors.mjs names
// (components: JSON, the entity address and the component name of one component per adapter). For every row of the
// table the tool's parameter description states the range, each value outside it is refused with the one error item
// naming the argument, the range and the value, and the component's getState answers byte-identical after it; values
// the float cannot hold at all (1e39, 5e-324) are refused before the command runs. Last, values on the bounds are taken.
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { toolName } from './adapter-tools.mjs';
import { check, connect, run } from './checks.mjs';

const endpoint = process.argv[2];
const components = JSON.parse(process.argv[3]);

// 2^64, which a float holds exactly: written back as its digits.
const huge = [2 ** 64, '18446744073709551616'];

// Each row: the adapter and its command, the valid values of its other arguments, the argument tried, the range its
// description states, and the values outside it, each with its text in the refusal (the JavaScript text when absent).
const rows = [
	['Camera', 'setLens', {}, 'focal', '1 mm to 10000 mm', [huge, [10001], [0.5], [-50]]],
	['Camera', 'setLens', { focal: 50 }, 'sensorWidth', '1 mm to 1000 mm', [huge, [1001], [0.9]]],
	['Camera', 'setViewDistance', {}, 'distance', 'more than 0 m', [[0], [-5]]],
	['Camera', 'setExposure', { shutter: 0.008, iso: 100 }, 'aperture', '0.5 to 256', [huge, [257], [0.4]]],
	['Camera', 'setExposure', { aperture: 8, iso: 100 }, 'shutter', '0.000125 s to 1 s', [[2], [0.0001]]],
	['Camera', 'setFocus', {}, 'distance', '0.01 m or more', [[0.001], [-1]]],
	['Camera', 'setBloom', { intensity: 0.03 }, 'threshold', '0 nits to 10000000000 nits', [huge, [2e10, '20000000000'], [-1]]],
	['Camera', 'setBloom', { threshold: 1000 }, 'intensity', '0 to 1', [huge, [1.5], [-0.1]]],
	['PointLight', 'setColor', { red: 1, blue: 0 }, 'green', '0 to 1', [[1.5], [-0.5]]],
	['PointLight', 'setRadius', {}, 'radius', '0 m to 1000000 m', [huge, [1000001], [-1]]],
	['SpotLight', 'setRadius', {}, 'radius', '0 m to 1000000 m', [huge]],
	['LineLight', 'setRadius', {}, 'radius', '0 m to 1000000 m', [huge]],
	['LineLight', 'setTubeRadius', {}, 'radius', 'more than 0 m, up to 100 m', [huge, [101], [0]]],
	['PointLight', 'setPCFRadius', {}, 'radius', '0 to 64', [huge, [65], [-1]]],
	['DirectionalLight', 'setPCFRadius', {}, 'radius', '0 to 64', [huge]],
	['SpotLight', 'setShadowBias', {}, 'bias', '0 to 1', [huge, [1.5], [-0.5]]],
	['DirectionalLight', 'setShadowBias', {}, 'bias', '0 to 1', [huge]],
	['PointLight', 'setLuminousPower', {}, 'lumens', '0 lm or more', [[-1]]],
	['DirectionalLight', 'setIlluminance', {}, 'lux', '0 lx or more', [[-1]]],
];

// Values no float holds: refused as the argument is read, whatever the command's range.
const unheld = [
	['PointLight', 'setLuminousPower', {}, 'lumens', [1e39, 5e-324]],
	['Camera', 'setViewDistance', {}, 'distance', [5e-324, -1e-300]],
	['LineLight', 'setRadius', {}, 'radius', [1e-320]],
];

async function main() {
	const client = await connect('ovalis-adapter-ranges', endpoint);
	const { tools } = await client.listTools();
	const call = async (adapter, command, args) => client.callTool({ name: toolName(adapter, command), arguments: { ...components[adapter], ...args } });
	const stateOf = async adapter => {
		const answer = await call(adapter, 'getState', {});

		return answer.isError ? JSON.stringify(answer) : answer.content[0].text;
	};
	const failures = [];

	// The descriptions: each argument's states the range its command checks.
	for ( const [adapter, command, , argument, range] of rows ) {
		const tool = tools.find(entry => entry.name === toolName(adapter, command));
		const description = tool?.inputSchema?.properties?.[argument]?.description ?? '';

		if ( !description.includes(range) ) {
			failures.push({ what: `${adapter}.${command} ${argument}: the description states "${range}"`, description });
		}
	}

	check(failures.length === 0, `tools/list: the ${rows.length} arguments of the table state their range in their description`, failures);

	const enabled = await client.callTool({ name: 'SceneManager_enableScene', arguments: { name: 'Hotel' } });
	check(!enabled.isError, 'tools/call: enableScene(Hotel)', enabled);

	const refused = async (adapter, command, args, text) => {
		const before = await stateOf(adapter);
		const answer = await call(adapter, command, args);
		const what = `${adapter}.${command}(${JSON.stringify(args)})`;

		if ( answer.isError !== true || answer.content.length !== 1 || answer.content[0].text !== `[Error] ${text}` ) {
			failures.push({ what, expected: text, answer });
		}

		const after = await stateOf(adapter);

		if ( after !== before ) {
			failures.push({ what: `${what}: the state changed`, before, after });
		}
	};
	let refusals = 0;

	for ( const [adapter, command, others, argument, range, values] of rows ) {
		for ( const [value, written = String(value)] of values ) {
			await refused(adapter, command, { ...others, [argument]: value }, `Argument '${argument}' must be ${range}, got '${written}'.`);
			refusals += 1;
		}
	}

	check(failures.length === 0, `tools/call: ${refusals} values outside the stated ranges are refused naming the argument and the range, each state unchanged`, failures);

	for ( const [adapter, command, others, argument, values] of unheld ) {
		for ( const value of values ) {
			await refused(adapter, command, { ...others, [argument]: value }, `Argument '${argument}' is outside the 32-bit floating point range.`);
		}
	}

	check(failures.length === 0, 'tools/call: values no float holds (1e39, 5e-324) are refused, each state unchanged', failures);

	// The bounds themselves are inside: the camera takes its longest lens and the whole bloom fraction.
	const lens = await call('Camera', 'setLens', { focal: 10000, sensorWidth: 1000 });
	const bloom = await call('Camera', 'setBloom', { threshold: 1e10, intensity: 1 });
	const state = JSON.parse(await stateOf('Camera'));
	check(!lens.isError && !bloom.isError && state.focalLengthMillimetres === 10000 && state.sensorWidthMillimetres === 1000 && state.bloom.intensity === 1 && state.bloom.thresholdNits === 1e10,
		'tools/call: the upper bounds are taken (a 10000 mm lens on a 1000 mm sensor, a bloom of 1e10 nits and 1)', { lens, bloom, state });

	await client.close();
}

run(main);
