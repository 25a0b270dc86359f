// Reads a layer (USDA or a USDC crate) with the tinyusdz wasm reader and prints it as USDA (layerToString).
// Usage: node to-usda.mjs <layer>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The wasm glue looks for a browser-like environment.
process.type = 'renderer';
globalThis.WorkerGlobalScope = class {};

const here = dirname(fileURLToPath(import.meta.url));
const initialise = (await import(join(here, 'node_modules/tinyusdz/tinyusdz.js'))).default;
const native = await initialise({ wasmBinary: readFileSync(join(here, 'node_modules/tinyusdz/tinyusdz.wasm')) });
const usd = new native.TinyUSDZLoaderNative();

if (!usd.loadAsLayerFromBinary(new Uint8Array(readFileSync(process.argv[2])), process.argv[2])) {
    console.error(usd.error());
    process.exit(2);
}

console.log(usd.layerToString());
