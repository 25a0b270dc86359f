// Drives the track mixer's console commands as MCP tools with the official TypeScript SDK client.
// Usage: node mixer.mjs <endpoint URL>
// The engine side holds a "Musics" store with the track "One" and a stopped mixer with an empty playlist.
// Prints one line per passed check and exits 0, or prints the first failure and exits 1.
import { check, connect, run, toolCalls } from './checks.mjs';

const endpoint = process.argv[2];
const prefix = 'Core.AudioManagerService.TrackMixerService.';

async function main() {
	const client = await connect('ovalis-mixer-check', endpoint);

	const { tools } = await client.listTools();
	const tool = command => tools.find(entry => entry.title === prefix + command);
	const commands = ['play', 'pause', 'stop', 'volume', 'next', 'previous', 'shuffle', 'loop', 'crossfade', 'seek', 'status', 'nowPlaying',
		'currentPlaylist', 'listPlaylists', 'loadPlaylist', 'playlist', 'playlistClear', 'playlistAdd', 'playlistPlay'];
	check(commands.every(command => tool(command) !== undefined), 'tools/list: the nineteen mixer commands', tools.map(entry => entry.title));
	check(!tools.some(entry => [prefix + 'vol', prefix + 'np', prefix + 'prev'].includes(entry.title)), 'tools/list: the aliases are not listed apart');
	check(tool('status').annotations.readOnlyHint === true, 'tools/list: status is read-only', tool('status').annotations);
	check(tool('playlistClear').annotations.destructiveHint === true && tool('playlistClear').annotations.idempotentHint === true,
		'tools/list: playlistClear is destructive and idempotent', tool('playlistClear').annotations);
	check(tool('volume').annotations.idempotentHint === true && tool('volume').annotations.readOnlyHint === false, 'tools/list: volume is idempotent', tool('volume').annotations);
	check(JSON.stringify(tool('playlistPlay').inputSchema.required) === '["index"]', 'tools/list: playlistPlay requires its index', tool('playlistPlay').inputSchema);
	check((tool('volume').inputSchema.required ?? []).length === 0, 'tools/list: the volume may be omitted', tool('volume').inputSchema);

	const { call, answers, refuses } = toolCalls(client, tool);

	await refuses('play', {}, 'Nothing to play !');
	await refuses('pause', {}, 'There is no track playing !');
	await answers('volume', { volume: 80 }, 'Volume set to 80%');
	await answers('volume', {}, 'Current volume: 80%');
	await refuses('volume', { volume: 100.5 }, 'Volume must be between 0 and 100.');
	await refuses('shuffle', { state: 'ON' }, "Invalid argument. Use 'on' or 'off'.");
	await answers('loop', { state: 'on' }, 'Loop mode enabled.');
	await answers('crossfade', { state: 'off' }, 'Crossfade disabled.');
	await refuses('playlistAdd', { track: 'Nope' }, "Track 'Nope' not found !");
	await answers('playlistAdd', { track: 'One' }, "Added 'One' to playlist.");
	await answers('playlist', {}, '=== Playlist (1 track(s)) ===\n > 1. One\n');
	await refuses('playlistPlay', { index: 2 }, 'Invalid index. Must be between 1 and 1.');
	await answers('playlistPlay', { index: 1 }, 'Playing track 1.');

	const now = await call('nowPlaying');
	check(!now.isError && now.content[0]?.text.startsWith('=== Now Playing ===\nTitle: One\nArtist: Unknown\nPosition: '), 'tools/call: nowPlaying names the track', now);

	await answers('stop', {}, 'Stopped.');
	await answers('status', {}, '=== Track Mixer Status ===\nState: Stopped\nVolume: 80%\nLoop: ON\nShuffle: OFF\nCrossfade: OFF\nPlaylist: 1 track(s)\nCurrent track: 1/1\n');

	await client.close();
}

run(main);
