// Compresses a glTF file's geometry with meshopt as "gltf-transform meshopt" does, with a chosen vertex codec version
// (the command line always writes version 0).
// Usage: node meshopt.mjs <input> <output> <vertex codec version>
import { NodeIO } from '@gltf-transform/core';
import { ALL_EXTENSIONS } from '@gltf-transform/extensions';
import { meshopt } from '@gltf-transform/functions';
import { MeshoptEncoder } from 'meshoptimizer';

const [input, output, version] = process.argv.slice(2);
await MeshoptEncoder.ready;

/* The writer encodes every view through encodeGltfBuffer: this one passes the version on. */
const encoder = {
	...MeshoptEncoder,
	encodeGltfBuffer: (source, count, size, mode) => MeshoptEncoder.encodeGltfBuffer(source, count, size, mode, Number(version)),
};

const io = new NodeIO().registerExtensions(ALL_EXTENSIONS).registerDependencies({ 'meshopt.encoder': encoder });
const document = await io.read(input);
await document.transform(meshopt({ encoder, level: 'medium' }));
await io.write(output, document);
