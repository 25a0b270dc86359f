// Reads and writes KTX2 files with the ktx-parse package, for the engine's KTX2 cross-checks.
//   node ktx2.mjs read <file>             prints the container as JSON (levels inflated when zstd-supercompressed)
//   node ktx2.mjs write <container.json> <file> writes the container the JSON describes with ktx-parse's own writer
// Binary values travel as lower-case hexadecimal text. Exit status 0 on success, 1 with a message otherwise.
import { readFileSync, writeFileSync } from 'node:fs';
import { read, write, createDefaultContainer, KHR_SUPERCOMPRESSION_ZSTD } from 'ktx-parse';
import { decompress } from 'fzstd';

const hex = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('hex');
const bytesOf = (text) => new Uint8Array(Buffer.from(text, 'hex'));

function readCommand (path)
{
	const container = read(new Uint8Array(readFileSync(path)));
	const dfd = container.dataFormatDescriptor[0];
	const keyValue = {};

	for ( const [key, value] of Object.entries(container.keyValue) )
	{
		keyValue[key] = typeof value === 'string' ? hex(new TextEncoder().encode(value + '\0')) : hex(value);
	}

	const levels = container.levels.map((level) => {
		const data = container.supercompressionScheme === KHR_SUPERCOMPRESSION_ZSTD ? decompress(level.levelData) : level.levelData;

		return { byteLength: level.levelData.byteLength, uncompressedByteLength: level.uncompressedByteLength, data: hex(data) };
	});

	process.stdout.write(JSON.stringify({
		vkFormat: container.vkFormat,
		typeSize: container.typeSize,
		pixelWidth: container.pixelWidth,
		pixelHeight: container.pixelHeight,
		pixelDepth: container.pixelDepth,
		layerCount: container.layerCount,
		faceCount: container.faceCount,
		levelCount: container.levelCount,
		supercompressionScheme: container.supercompressionScheme,
		colorModel: dfd.colorModel,
		transferFunction: dfd.transferFunction,
		texelBlockDimension: dfd.texelBlockDimension,
		bytesPlane0: dfd.bytesPlane[0],
		keyValue,
		levels,
	}));
}

// A basic descriptor for the formats the checks write: BC7 (145/146), BC4 (139), BC5 (141), RGBA8 (37/43).
function describe (container, vkFormat)
{
	const dfd = container.dataFormatDescriptor[0];
	const sRGB = vkFormat === 146 || vkFormat === 43;
	const sample = (bitOffset, bitLength, channelType, sampleUpper) =>
		({ bitOffset, bitLength, channelType, samplePosition: [0, 0, 0, 0], sampleLower: 0, sampleUpper });

	dfd.colorPrimaries = 1;
	dfd.transferFunction = sRGB ? 2 : 1;

	switch ( vkFormat )
	{
		case 145: case 146:
			Object.assign(dfd, { colorModel: 134, texelBlockDimension: [3, 3, 0, 0], bytesPlane: [16, 0, 0, 0, 0, 0, 0, 0], samples: [sample(0, 127, 0, 0xFFFFFFFF)] });
			break;
		case 139:
			Object.assign(dfd, { colorModel: 131, texelBlockDimension: [3, 3, 0, 0], bytesPlane: [8, 0, 0, 0, 0, 0, 0, 0], samples: [sample(0, 63, 0, 0xFFFFFFFF)] });
			break;
		case 141:
			Object.assign(dfd, { colorModel: 132, texelBlockDimension: [3, 3, 0, 0], bytesPlane: [16, 0, 0, 0, 0, 0, 0, 0], samples: [sample(0, 63, 0, 0xFFFFFFFF), sample(64, 63, 1, 0xFFFFFFFF)] });
			break;
		case 37: case 43:
			Object.assign(dfd, { colorModel: 1, texelBlockDimension: [0, 0, 0, 0], bytesPlane: [4, 0, 0, 0, 0, 0, 0, 0],
				samples: [sample(0, 7, 0, 255), sample(8, 7, 1, 255), sample(16, 7, 2, 255), sample(24, 7, sRGB ? 0x1F : 15, 255)] });
			break;
		default:
			throw new Error(`no descriptor for the Vulkan format ${vkFormat}`);
	}
}

function writeCommand (requestPath, outPath)
{
	const request = JSON.parse(readFileSync(requestPath, 'utf8'));
	const container = createDefaultContainer();

	for ( const field of ['vkFormat', 'pixelWidth', 'pixelHeight', 'pixelDepth', 'layerCount', 'faceCount', 'levelCount', 'supercompressionScheme'] )
	{
		if ( request[field] !== undefined )
		{
			container[field] = request[field];
		}
	}

	describe(container, request.vkFormat);
	container.levels = request.levels.map((level) => ({ levelData: bytesOf(level.data), uncompressedByteLength: level.uncompressedByteLength }));

	for ( const [key, value] of Object.entries(request.keyValue ?? {}) )
	{
		container.keyValue[key] = bytesOf(value);
	}

	writeFileSync(outPath, write(container));
}

try
{
	const [command, ...args] = process.argv.slice(2);

	if ( command === 'read' && args.length === 1 )
	{
		readCommand(args[0]);
	}
	else if ( command === 'write' && args.length === 2 )
	{
		writeCommand(args[0], args[1]);
	}
	else
	{
		throw new Error('usage: ktx2.mjs read <file> | write <container.json> <file>');
	}
}
catch ( error )
{
	process.stderr.write(`${error.message}\n`);
	process.exit(1);
}
