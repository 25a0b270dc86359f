// Times the tinyusdz wasm reader on one file: the module is made once, then the file is read (layer, composition of
// nothing, render scene) the given number of times; prints the median milliseconds of one read.
// Usage: node bench-read.mjs <file> <repetitions>
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The wasm glue looks for a browser-like environment.
process.type = 'renderer';
globalThis.WorkerGlobalScope = class {};

const here = dirname(fileURLToPath(import.meta.url));
const initialise = (await import(join(here, 'node_modules/tinyusdz/tinyusdz.js'))).default;
const native = await initialise({ wasmBinary: readFileSync(join(here, 'node_modules/tinyusdz/tinyusdz.wasm')) });
const bytes = new Uint8Array(readFileSync(process.argv[2]));
const repetitions = Number(process.argv[3] ?? 3);
const times = [];

for (let index = 0; index < repetitions; ++index) {
    const usd = new native.TinyUSDZLoaderNative();
    const start = performance.now();
    const ok = usd.loadFromBinary(bytes, process.argv[2]);
    const meshes = ok ? usd.numMeshes() : -1;
    times.push(performance.now() - start);
    usd.delete();

    if (meshes < 1) {
        console.error('tinyusdz did not read the file');
        process.exit(2);
    }
}

times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)]);
