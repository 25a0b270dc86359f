// Reads a USD layer with the tinyusdz wasm reader, composes it as its own composer does (sublayers, then up to 16
// passes of inherits, variants, references and payloads) and prints what its render scene holds, one line per item:
//   pass <number of arc passes run>
//   unconverted                       (when it could not make a render scene of the composed layer; nothing follows)
//   mesh <absPath> <materialId> <point count> <triangulated index count> <indices...>
//   material <diffuse r g b> <roughness> <metallic> <opacity>   (the materials the meshes bind, in its order)
//   node <absPath> <nodeType> <contentId> <16 global matrix values, row-major>
// Usage: node read.mjs <root layer> [<asset name>=<file> ...]; the assets are handed in with setAsset.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The wasm glue looks for a browser-like environment.
process.type = 'renderer';
globalThis.WorkerGlobalScope = class {};

const here = dirname(fileURLToPath(import.meta.url));
const initialise = (await import(join(here, 'node_modules/tinyusdz/tinyusdz.js'))).default;
const native = await initialise({ wasmBinary: readFileSync(join(here, 'node_modules/tinyusdz/tinyusdz.wasm')) });

const [rootPath, ...assets] = process.argv.slice(2);
const usd = new native.TinyUSDZLoaderNative();

if (!usd.loadAsLayerFromBinary(new Uint8Array(readFileSync(rootPath)), rootPath)) {
    console.error(usd.error());
    process.exit(2);
}

for (const entry of assets) {
    const [name, file] = entry.split('=');
    usd.setAsset(name, new Uint8Array(readFileSync(file)));
}

if (!usd.composeSublayers()) {
    console.error(usd.error());
    process.exit(3);
}

let passes = 0;

for (; passes < 16; ++passes) {
    if (!usd.hasReferences() && !usd.hasPayload() && !usd.hasInherits() && !usd.hasVariants()) {
        break;
    }

    if (usd.hasInherits()) usd.composeInherits();
    if (usd.hasVariants()) usd.composeVariants();
    if (usd.hasReferences()) usd.composeReferences();
    if (usd.hasPayload()) usd.composePayload();
}

const lines = [`pass ${passes}`];

// A layer whose composition failed (a missing asset) is not converted: the passes are still reported.
if (!usd.layerToRenderScene()) {
    lines.push('unconverted');
    console.log(lines.join('\n'));
    process.exit(0);
}

for (let index = 0; index < usd.numMeshes(); ++index) {
    const mesh = usd.getMesh(index);
    const indices = Array.from(mesh.faceVertexIndices);
    lines.push(`mesh ${mesh.absPath} ${mesh.materialId} ${mesh.points.length / 3} ${indices.length} ${indices.join(' ')}`);
}

for (let index = 0; ; ++index) {
    const material = usd.getMaterial(index);

    if (!material || material.diffuseColor === undefined) {
        break;
    }

    lines.push(`material ${Array.from(material.diffuseColor).join(' ')} ${material.roughness} ${material.metallic} ${material.opacity}`);
}

const stack = [];

for (let index = usd.numRootNodes() - 1; index >= 0; --index) {
    stack.push(usd.getRootNode(index));
}

while (stack.length > 0) {
    const node = stack.pop();
    lines.push(`node ${node.absPath} ${node.nodeType} ${node.contentId} ${Array.from(node.globalMatrix).join(' ')}`);

    for (let index = node.children.length - 1; index >= 0; --index) {
        stack.push(node.children[index]);
    }
}

console.log(lines.join('\n'));
