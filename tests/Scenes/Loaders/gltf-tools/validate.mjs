// Checks glTF files with the Khronos glTF validator.
// Usage: node validate.mjs <file>...
// Prints one line per file ("valid <file>" or "invalid <file>: <errors>"), and exits 0 when every file is free of errors.
import { readFile } from 'node:fs/promises';
import { dirname, resolve } from 'node:path';
import validator from 'gltf-validator';

let failed = false;

for (const file of process.argv.slice(2)) {
	const report = await validator.validateBytes(new Uint8Array(await readFile(file)), {
		uri: file,
		externalResourceFunction: uri => readFile(resolve(dirname(file), decodeURIComponent(uri))).then(bytes => new Uint8Array(bytes)),
	});
	const errors = report.issues.messages.filter(message => message.severity === 0);

	if (errors.length === 0) {
		console.log(`valid ${file}`);
	} else {
		failed = true;
		console.log(`invalid ${file}: ${errors.map(error => `${error.code} at ${error.pointer ?? '?'}: ${error.message}`).join('; ')}`);
	}
}

process.exit(failed ? 1 : 0);
