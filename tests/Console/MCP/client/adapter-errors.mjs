// The errors every component console adapter shares, run as one table over MCP with the official TypeScript SDK client.
// Usage: node adapter-errors.mjs <endpoint URL> <components>
// The engine side holds the scene "Hotel", registered but not active: for each adapter, components (JSON) names the
// entity address and the component name of one of its components, and the node Room/Lamp holds the point light "lamp"
// beside a node Hall/Lamp. Every refusal answers one error item, its exact text after the server's "[Error] ", and leaves
// the state getState answers byte-identical: the adapter's own component's and, for a target of another type, that
// component's (the point light "lamp", or for the point light's commands the spot light).
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { adapterCommands, adapters, toolName } from './adapter-tools.mjs';
import { check, connect, run } from './checks.mjs';

const endpoint = process.argv[2];
const components = JSON.parse(process.argv[3]);

async function main() {
	const client = await connect('ovalis-adapter-errors', endpoint);
	const { tools } = await client.listTools();
	const call = async (name, args) => client.callTool({ name, arguments: args });

	// The call of an adapter's command on an entity and a component (none for getActive).
	const aimed = (command, entity, component, args) => call(toolName(command.adapter, command.name), command.addressed === false ? args : { entity, component, ...args });
	const failures = [];
	const refused = async (what, answer, text) => {
		if ( answer.isError !== true || answer.content.length !== 1 || answer.content[0].text !== `[Error] ${text}` ) {
			failures.push({ what, expected: text, answer });
		}
	};

	check(adapterCommands.every(command => tools.some(entry => entry.name === toolName(command.adapter, command.name))), 'tools/list: every adapter command of the table is a tool');

	// No active scene: every command with arguments it accepts answers the framework's error; one its own checks refuse
	// answers that refusal first.
	for ( const command of adapterCommands ) {
		const { entity, component } = components[command.adapter];
		await refused(`${command.adapter}.${command.name} without a scene`, await aimed(command, entity, component, command.ok ?? {}), 'No active scene !');

		if ( command.bad !== undefined ) {
			await refused(`${command.adapter}.${command.name} refused without a scene`, await aimed(command, entity, component, command.bad[0]), command.bad[1]);
		}
	}

	check(failures.length === 0, `tools/call: ${adapterCommands.length} commands answer "No active scene !" without a scene, their own refusals first`, failures);

	const enabled = await call('SceneManager_enableScene', { name: 'Hotel' });
	check(!enabled.isError, 'tools/call: enableScene(Hotel)', enabled);

	// The state texts, keyed by the adapter of their component, each read again after every refusal aimed at it; the
	// point light "lamp" read through its adapter too, under its own key.
	const lamp = { adapter: 'PointLight', entity: 'Room/Lamp', component: 'lamp' };
	const targets = Object.fromEntries(adapters.map(({ adapter }) => [adapter, { adapter, ...components[adapter] }]).concat([['lamp', lamp]]));
	const stateOf = async key => {
		const { adapter, entity, component } = targets[key];
		const answer = await call(toolName(adapter, 'getState'), { entity, component });

		return answer.isError ? JSON.stringify(answer) : answer.content[0].text;
	};
	const states = {};

	for ( const key of Object.keys(targets) ) {
		states[key] = await stateOf(key);
		check(!states[key].includes('isError') && JSON.parse(states[key]).name === targets[key].component, `tools/call: ${key} getState of its component`, states[key]);
	}

	const unchanged = async (what, key) => {
		const state = await stateOf(key);

		if ( state !== states[key] ) {
			failures.push({ what: `${what}: the state of ${key} changed`, before: states[key], after: state });
		}
	};
	// The component of another type a command is aimed at: the lamp, or for a point light command the spot light.
	const mistypedKey = adapter => adapter === 'PointLight' ? 'SpotLight' : 'lamp';

	for ( const command of adapterCommands ) {
		const { adapter, name } = command;
		const { entity, component } = components[adapter];
		const args = command.ok ?? {};
		const what = `${adapter}.${name}`;

		if ( command.addressed !== false ) {
			const mistyped = targets[mistypedKey(adapter)];
			const rows = [
				['an unknown entity', 'Nowhere', component, args, "No entity at 'Nowhere' in the scene 'Hotel' (SceneManager listEntities() gives every entity's address)."],
				['an ambiguous address', 'Lamp', 'lamp', args, "'Lamp' names 2 entities of the scene 'Hotel': give a longer path, one of 'Room/Lamp' 'Hall/Lamp'."],
				['no such component', entity, 'Nothing', args, `'${entity}' has no component named 'Nothing' (SceneManager listEntityComponents(entity) lists them).`],
				['another type', mistyped.entity, mistyped.component, args, `The component '${mistyped.component}' of '${mistyped.entity}' is a ${mistyped.adapter}, not a ${adapter}.`, mistypedKey(adapter)],
			];

			if ( command.bad !== undefined ) {
				rows.push(['its own refusal on a missing entity', 'Nowhere', component, command.bad[0], command.bad[1]]);
			}

			for ( const [row, rowEntity, rowComponent, rowArgs, text, aimedAt] of rows ) {
				await refused(`${what} with ${row}`, await aimed(command, rowEntity, rowComponent, rowArgs), text);
				await unchanged(`${what} with ${row}`, adapter);

				if ( aimedAt !== undefined ) {
					await unchanged(`${what} with ${row}`, aimedAt);
				}
			}
		}

		// The first number parameter given as the text "inf", then as 1e39, beyond the 32-bit float range.
		const number = (command.params ?? '').split(' ').find(parameter => parameter.includes(':f'))?.split(':')[0];

		if ( number !== undefined ) {
			await refused(`${what} with ${number} "inf"`, await aimed(command, entity, component, { ...args, [number]: 'inf' }), `Argument '${number}' expects a float, got the string 'inf'.`);
			await unchanged(`${what} with ${number} "inf"`, adapter);
			await refused(`${what} with ${number} 1e39`, await aimed(command, entity, component, { ...args, [number]: 1e39 }), `Argument '${number}' is outside the 32-bit floating point range.`);
			await unchanged(`${what} with ${number} 1e39`, adapter);
		}
	}

	check(failures.length === 0, 'tools/call: every adapter refuses an unknown, an ambiguous or a mistyped target and its own bad values, "inf" and 1e39 with their exact texts, its state unchanged', failures);

	for ( const key of Object.keys(targets) ) {
		await unchanged(`${key} at the end`, key);
	}

	check(failures.length === 0, 'tools/call: no adapter\'s state changed', failures);

	await client.close();
}

run(main);
