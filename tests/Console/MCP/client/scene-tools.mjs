// Drives the scene manager's console commands as MCP tools with the official TypeScript SDK client.
// Usage: node scene-tools.mjs <endpoint URL>
// The engine side holds a scene manager with no scene, under the console object "Core"; it ends with the scene
// "Field" active, whose ground the engine side checks. Besides its own commands, the scene manager's component console
// adapters offer theirs (adapter-tools.mjs).
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { adapterCommands, toolName } from './adapter-tools.mjs';
import { check, connect, run, toolCalls } from './checks.mjs';

const endpoint = process.argv[2];

// The help texts that the tool descriptions repeat, as a client reads them.
const descriptions = {
	listEntities: 'Lists the entities of the ACTIVE scene as JSON: every node (whole hierarchy, with its parent) and static entity, with its ADDRESS (what the component commands take as `entity`: the name when unique, else the shortest unique path suffix Parent/Child) and its components (name and type).',
	highlightEntity: 'Outlines ONE entity of the ACTIVE scene (the selection outline: full where visible, dimmed where hidden), replacing the highlighted set.',
	setHighlightStyle: 'Sets the look of the selection outline (engine-wide).',
	createScene: 'Creates a scene with a camera + microphone node and a neutral ambient light (5000 lx), then enables it.',
	deleteScene: 'Deletes a registered scene.',
	createNode: 'Creates a root-level node in the active scene, at the origin or at a world position (give all three coordinates or none).',
	attachMicrophone: 'Attaches a primary microphone to a node of the active scene (the default microphone node is removed).',
	getWorldSoundCount: 'Returns how many world sounds (Scene::playSoundAt(): sounds the scene owns, outliving the entity that caused them) still play in the active scene.',
	targetActiveScene: 'Targets the active scene for subsequent node/entity commands (listNodes, targetNode, ...).',
	targetNode: 'Targets a root-level node of the currently targeted scene.',
};

// Each bound command and its hints: r read-only, d destructive, i idempotent.
const hints = {
	listEntities: 'r', listEntityComponents: 'r', highlightEntity: 'i', addHighlight: 'i', removeHighlight: 'i', clearHighlight: 'i',
	getHighlights: 'r', setHighlightStyle: 'i', createScene: '', enableScene: 'i', deleteScene: 'd', createNode: '', destroyNode: 'd',
	attachCamera: '', attachMicrophone: '', setGround: '', getGroundLevel: '', loadGLTF: '', addMesh: '', listScenes: 'r', getActiveSceneName: 'r', getWorldSoundCount: 'r', targetActiveScene: 'i',
	targetScene: 'i', listNodes: 'r', targetNode: 'i', listStaticEntities: 'r', targetStaticEntity: 'i',
	setBackground: '', getDynamicSky: 'r', setDynamicSkyGrading: 'i', setDynamicSkyGroundAlbedo: 'i', setDynamicSkySaturation: 'i',
	setDynamicSkyStar: 'i', toggleCompass: '', getRenderStatistics: 'r', getStateSyncStatistics: '', writeImposterAtlases: '',
	getNode: 'r', addTexturedShape: '', getNodePhysics: 'r', setCharacterVelocity: '', setVehicleInput: '', characterJump: '',
	recordNodePhysics: '', getPhysicsRecordingStatus: 'r', stopPhysicsRecording: '', savePhysicsRecording: '', setNodePosition: 'i',
	enableTBN: 'i', setNodeLookAt: 'i', dumpRenderTarget: '',
};

async function main() {
	const client = await connect('ovalis-scene-check', endpoint);

	const { tools } = await client.listTools();
	const tool = command => tools.find(entry => entry.name === 'SceneManager_' + command);
	const missing = Object.keys(hints).filter(command => tool(command) === undefined);
	check(missing.length === 0, `tools/list: the ${Object.keys(hints).length} scene manager commands are tools`, missing);
	// The manager's own commands (its adapters' tools carry one more segment): exactly the table's.
	const own = tools.filter(entry => /^SceneManager_[A-Za-z]+$/.test(entry.name)).map(entry => entry.name);
	check(own.length === Object.keys(hints).length, `tools/list: no other scene manager command than the ${Object.keys(hints).length}`, own);

	const wrongHints = Object.entries(hints).filter(([command, flags]) => {
		const { annotations } = tool(command);

		return annotations.readOnlyHint !== flags.includes('r') || annotations.destructiveHint !== flags.includes('d') || annotations.idempotentHint !== flags.includes('i');
	}).map(([command]) => [command, tool(command).annotations]);
	check(wrongHints.length === 0, 'tools/list: the hints are the annotations', wrongHints);

	// The adapters' commands (SceneManager_<adapter>_<command>): exactly the table's, the two console-only ones left out.
	const adapterTools = tools.filter(entry => /^SceneManager_[A-Za-z]+_[A-Za-z]+$/.test(entry.name)).map(entry => entry.name).sort();
	const tabled = adapterCommands.map(({ adapter, name }) => toolName(adapter, name)).sort();
	check(JSON.stringify(adapterTools) === JSON.stringify(tabled), `tools/list: the ${tabled.length} adapter commands are tools, and no other`,
		{ missing: tabled.filter(name => !adapterTools.includes(name)), unexpected: adapterTools.filter(name => !tabled.includes(name)) });
	check(tools.filter(entry => entry.name.startsWith('SceneManager_')).length === own.length + tabled.length && own.length + tabled.length === 178,
		'tools/list: 178 scene manager tools, its own 52 and its adapters\' 126', tools.length);
	check(!tools.some(entry => entry.name.includes('findObservationWindows')), 'tools/list: findObservationWindows is console-only');
	const longest = ['SceneManager_DirectionalPushModifier_setDirection', 'SceneManager_DirectionalPushModifier_setMagnitude'];
	check(longest.every(name => name.length === 49 && tools.some(entry => entry.name === name)), 'tools/list: the directional push\'s setDirection and setMagnitude, of 49 characters, are tools', longest);
	const shadowOnce = tools.filter(entry => entry.name.endsWith('_setShadowMapRenderedOnce')).map(entry => entry.name).sort();
	check(JSON.stringify(shadowOnce) === '["SceneManager_LineLight_setShadowMapRenderedOnce","SceneManager_PointLight_setShadowMapRenderedOnce","SceneManager_SpotLight_setShadowMapRenderedOnce"]',
		'tools/list: the directional light\'s setShadowMapRenderedOnce is console-only, the other lights\' are tools', shadowOnce);

	const flags = ({ annotations }) => (annotations.readOnlyHint ? 'r' : '') + (annotations.destructiveHint ? 'd' : '') + (annotations.idempotentHint ? 'i' : '');
	const types = { string: 's', number: 'f', integer: 'i', boolean: 'b' };
	const signature = ({ inputSchema }) => Object.entries(inputSchema.properties).filter(([name]) => name !== 'entity' && name !== 'component')
		.map(([name, property]) => `${name}:${types[property.type]}${inputSchema.required?.includes(name) ? '' : '?'}`).sort().join(' ');
	const unlike = adapterCommands.map(command => ({ command, listed: tools.find(entry => entry.name === toolName(command.adapter, command.name)) })).filter(({ command, listed }) => {
		const addressed = command.addressed === false ? [] : ['entity', 'component'];

		return flags(listed) !== command.hints || listed.description !== command.description || signature(listed) !== (command.params ?? '').split(' ').filter(Boolean).sort().join(' ')
			|| JSON.stringify((listed.inputSchema.required ?? []).slice(0, addressed.length)) !== JSON.stringify(addressed) || listed.annotations.openWorldHint !== false;
	}).map(({ listed }) => listed);
	check(unlike.length === 0, 'tools/list: each adapter tool has the hints, the description and the parameters its adapter declares', unlike);

	const wrongDescriptions = Object.entries(descriptions).filter(([command, text]) => tool(command).description !== text).map(([command]) => [command, tool(command).description]);
	check(wrongDescriptions.length === 0, `tools/list: ${Object.keys(descriptions).length} descriptions are the help texts`, wrongDescriptions);

	const schema = tool('createScene').inputSchema;
	check(JSON.stringify(schema.required) === '["name","boundary","cameraNode","camX","camY","camZ"]', 'tools/list: createScene requires all but the background and the ground', schema);
	check(schema.properties.camY.description === 'Camera world Y, in metres (UP is +Y).', 'tools/list: the parameter descriptions are in the schema', schema.properties);
	const glTFPath = tool('loadGLTF').inputSchema.properties.filePath;
	check(glTFPath?.description === 'Absolute path of the .gltf/.glb file, beneath the setting "Core/Console/OpenFilesRoot" (the home directory unless set); a relative path is refused.',
		'tools/list: loadGLTF says where its file may lie', glTFPath);

	// The visual objects' parameters: the shared entity text, each object's own type word, and the values' texts.
	for ( const object of ['Visual', 'MultipleVisuals'] ) {
		const drawDistance = tool(`${object}_setDrawDistance`).inputSchema.properties;
		const bias = tool(`${object}_setShadowLODBias`).inputSchema.properties;
		check(drawDistance.entity?.description === 'The address of the entity of the active scene that holds the visual: its name when unique, else the shortest unique path suffix (Parent/Child); SceneManager listEntities() gives every entity\'s address.'
			&& drawDistance.component?.description === `The ${object} component's name on that entity (SceneManager listEntityComponents(entity) lists them).`
			&& drawDistance.near?.description === 'The distance under which it is not drawn, in metres, 0 or more.'
			&& drawDistance.far?.description === 'The distance beyond which it is not drawn, in metres; 0 for no far limit, else more than near.'
			&& tool(`${object}_setShadowDistance`).inputSchema.properties.distance?.description === 'The distance, in metres; 0 for no limit.'
			&& bias.bias?.description === 'The number of extra levels, 0 (the selected level) up to the renderable\'s level-of-detail count minus 1 (getState).',
		`tools/list: the ${object} tools describe their parameters`, { drawDistance, bias });
	}

	const { call, answers, refuses } = toolCalls(client, tool);

	await refuses('listEntities', {}, 'No active scene !');
	// A parameter's name guessed by the client: refused, naming the parameter meant, and nothing is made.
	await refuses('createScene', { sceneName: 'Main', boundary: 50, cameraNode: 'Cam', camX: 0, camY: 1.5, camZ: 4 }, "Unknown argument 'sceneName': did you mean 'name' ?");
	await refuses('createScene', { name: 'Main', boundary: 50, camera: 'Cam', camX: 0, camY: 1.5, camZ: 4 }, "Unknown argument 'camera': did you mean 'cameraNode' ?");
	await answers('listScenes', {}, 'Scenes : \n');
	await answers('createScene', { name: 'Main', boundary: 50, cameraNode: 'Cam', camX: 0, camY: 1.5, camZ: 4 }, "Scene 'Main' created and enabled (boundary: 50, camera: Cam).");
	await refuses('createNode', { name: 'Box', x: 1, y: 2 }, 'createNode(): give all three coordinates (x, y, z) or none.');
	await answers('createNode', { name: 'Box', x: 1, y: 2, z: 3 }, "Node 'Box' created at (1, 2, 3).");

	const listing = await call('listEntities');
	check(!listing.isError && JSON.stringify(JSON.parse(listing.content[0].text)) === JSON.stringify([
		{ address: 'Cam', components: [{ name: 'CamCamera', type: 'Camera' }, { name: 'CamMicrophone', type: 'Microphone' }], kind: 'node', name: 'Cam' },
		{ address: 'Box', components: [], kind: 'node', name: 'Box' },
	]), 'tools/call: listEntities lists the camera node and the box', listing);

	await answers('highlightEntity', { entity: 'Box' }, "Entity 'Box' highlighted.");
	await answers('getHighlights', {}, '["Box"]');
	await answers('targetActiveScene', {}, "Now targeting scene 'Main'.");

	// A second scene while Main is active: made but not enabled, an error result (a client checking the flag must not
	// drive Main as if it were Side), and both answers say why.
	const side = await call('createScene', { name: 'Side', boundary: 10, cameraNode: 'Eye', camX: 0, camY: 0, camZ: 0 });
	check(side.isError === true && side.content[0]?.text.includes("Scene 'Side' created but failed to enable: The scene 'Main' is still active. Disable it before !"),
		'tools/call: createScene beside an active scene says why it is not enabled', side);
	await refuses('enableScene', { name: 'Side' }, "Failed to enable scene 'Side' ! The scene 'Main' is still active. Disable it before !");
	await answers('deleteScene', { name: 'Side' }, "Scene 'Side' deleted.");
	await answers('listNodes', {}, "Nodes : \n - 'Box'\n - 'Cam'\n");
	await answers('deleteScene', { name: 'Main' }, "Scene 'Main' deleted.");
	await answers('listScenes', {}, 'Scenes : \n');

	// Arguments by name: a ground without a background; an unknown material is refused, "default" is the default one.
	const field = { name: 'Field', boundary: 20, cameraNode: 'Eye', camX: 0, camY: 2, camZ: 0 };
	await refuses('createScene', { ...field, groundMaterial: 'NoSuchMaterial' }, "Unknown material 'NoSuchMaterial' (listResources(MaterialStandardResource) lists them). No scene was created.");
	await answers('listScenes', {}, 'Scenes : \n');
	await answers('createScene', { ...field, groundMaterial: 'default' }, "Scene 'Field' created and enabled (boundary: 20, camera: Eye).");

	await client.close();
}

run(main);
