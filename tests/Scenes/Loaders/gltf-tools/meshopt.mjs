// Compresses a glTF file's geometry with meshopt as "gltf-transform meshopt" does, with a chosen vertex codec version
// (the command line always writes version 0), or gives its meshes vertex colours stored with the COLOR filter of
// KHR_meshopt_compression (which glTF Transform never writes).
// Usage: node meshopt.mjs <input> <output .glb> <vertex codec version | "color">
import { writeFile } from 'node:fs/promises';
import { NodeIO, VertexLayout } from '@gltf-transform/core';
import { ALL_EXTENSIONS } from '@gltf-transform/extensions';
import { meshopt } from '@gltf-transform/functions';
import { MeshoptEncoder } from 'meshoptimizer';

const [input, output, mode] = process.argv.slice(2);
await MeshoptEncoder.ready;

const io = new NodeIO().registerExtensions(ALL_EXTENSIONS);
const document = await io.read(input);

if (mode !== 'color') {
	/* The writer encodes every view through encodeGltfBuffer: this one passes the version on. */
	const encoder = {
		...MeshoptEncoder,
		encodeGltfBuffer: (source, count, size, bufferMode) => MeshoptEncoder.encodeGltfBuffer(source, count, size, bufferMode, Number(mode)),
	};
	io.registerDependencies({ 'meshopt.encoder': encoder });
	await document.transform(meshopt({ encoder, level: 'medium' }));
	await io.write(output, document);
	process.exit(0);
}

/* Opaque RGBA8 colours from each vertex's position, in views of their own. */
for (const mesh of document.getRoot().listMeshes()) {
	for (const primitive of mesh.listPrimitives()) {
		const positions = primitive.getAttribute('POSITION');
		const colours = new Uint8Array(positions.getCount() * 4);

		for (let vertex = 0; vertex < positions.getCount(); vertex++) {
			const position = positions.getElement(vertex, []);
			colours.set([position[0] > 0 ? 255 : 32, position[1] > 0 ? 255 : 32, position[2] > 0 ? 255 : 32, 255], vertex * 4);
		}

		primitive.setAttribute('COLOR_0', document.createAccessor().setType('VEC4').setArray(colours).setNormalized(true)
			.setBuffer(document.getRoot().listBuffers()[0]));
	}
}

/* Each attribute in a view of its own: a filtered stream holds one attribute. */
io.setVertexLayout(VertexLayout.SEPARATE);

/* The container as written, then each colour view also given as a COLOR-filtered meshopt stream after the BIN data. */
const glb = Buffer.from(await io.writeBinary(document));
const jsonLength = glb.readUInt32LE(12);
const json = JSON.parse(glb.subarray(20, 20 + jsonLength).toString('utf8'));
const binary = glb.subarray(20 + jsonLength + 8);
const streams = [];
let streamOffset = binary.length;

for (const primitive of json.meshes.flatMap(mesh => mesh.primitives)) {
	const accessor = json.accessors[primitive.attributes.COLOR_0];
	const view = json.bufferViews[accessor.bufferView];
	const start = (view.byteOffset ?? 0) + (accessor.byteOffset ?? 0);
	const floats = Float32Array.from(binary.subarray(start, start + accessor.count * 4), value => value / 255);
	const filtered = MeshoptEncoder.encodeFilterColor(floats, accessor.count, 4, 8);
	const stream = MeshoptEncoder.encodeGltfBuffer(filtered, accessor.count, 4, 'ATTRIBUTES');
	view.byteStride = 4;
	view.extensions = { KHR_meshopt_compression: { buffer: 0, byteOffset: streamOffset, byteLength: stream.length, byteStride: 4, count: accessor.count, mode: 'ATTRIBUTES', filter: 'COLOR' } };
	const padded = Buffer.alloc((stream.length + 3) & ~3);
	padded.set(stream);
	streams.push(padded);
	streamOffset += padded.length;
}

for (const list of ['extensionsUsed', 'extensionsRequired']) {
	json[list] = [...(json[list] ?? []), 'KHR_meshopt_compression'];
}

const newBinary = Buffer.concat([binary, ...streams]);
json.buffers[0].byteLength = newBinary.length;
let text = JSON.stringify(json);
text += ' '.repeat((4 - text.length % 4) % 4);
const header = Buffer.alloc(12);
header.writeUInt32LE(0x46546C67, 0);
header.writeUInt32LE(2, 4);
header.writeUInt32LE(12 + 8 + text.length + 8 + newBinary.length, 8);
const chunk = (type, bytes) => {
	const head = Buffer.alloc(8);
	head.writeUInt32LE(bytes.length, 0);
	head.writeUInt32LE(type, 4);

	return Buffer.concat([head, bytes]);
};
await writeFile(output, Buffer.concat([header, chunk(0x4E4F534A, Buffer.from(text, 'utf8')), chunk(0x004E4942, newBinary)]));
