#!/usr/bin/env bash
# Runs the example host (an engine core) several times in a scratch home and checks what it leaves
# behind: directories, settings.json with its stamps and defaults, the log file in its three formats
# with the previous run kept, the eight primary services started in order and stopped in reverse,
# the secondary services, the exit code of a bounded run, the refusal of a missing settings file, the help with the
# host's own options, and what the command lines a newcomer types (typos, --version, -t) answer and end with.
# Runs on lavapipe, on a virtual display started here when none is set.
#   host_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh"
export HOME="$home"

config="$home/.config/example.ovalis.examplehost"
cache="$home/.cache/example.ovalis.examplehost"
data="$home/.local/share/example.ovalis.examplehost"

if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null 2>&1 || fail "no display and no Xvfb"
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 320x240x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
    read -r -t 10 -u "$display_fd" number || fail "Xvfb did not start"
    export DISPLAY=":$number"
fi

# Each run stops by itself right after its commands; the host's own options and the engine's are known ones.
run () {
    "$host" --window-less --run-for 0 "$@" >"$home/out.txt" 2>&1 || { cat "$home/out.txt" >&2; return 1; }
    ! grep -F "Unknown option" "$home/out.txt" >&2 || fail "a known option was reported unknown"
}

# Starts the host in the background (its id in host_pid) with the arguments, its output in the file given first, and
# waits (bounded) for its start line.
start_host () {
    local output="$1"
    shift
    "$host" "$@" >"$output" 2>&1 &
    host_pid=$!
    wait_for_line "$output" "Started: the worker pool runs " "$host_pid" || true
}

# First run: directories and a settings file holding the defaults that were read.
run --command 'Core.SettingsService.set("Core/Tracer/EnableLogger", true)' || fail "first run"
for directory in "$config" "$cache" "$data"; do
    [ -d "$directory" ] || fail "missing directory $directory"
done
settings="$config/settings.json"
[ -f "$settings" ] || fail "no settings.json"
[ "$(stat -c %a "$settings")" = "600" ] || fail "settings.json mode is $(stat -c %a "$settings")"
jq -e '.WrittenByEngineVersion and .WrittenByApplicationVersion and .WrittenAtDate' "$settings" >/dev/null || fail "missing stamps"
jq -e '.Core.User.ID == 0 and .Core.User.AccountName == "John.Doe"' "$settings" >/dev/null || fail "user defaults not written back"
jq -e '.Core.Tracer.EnableLogger == true and (.Core.Tracer | has("LogFormat") and has("PrintOnlyErrors"))' "$settings" >/dev/null || fail "defaults not written back"
[ ! -e "$cache/journal-main.log" ] || fail "log written before it was enabled"

# The eight primary services: the arguments (started when built), the six traced "up" in their
# fixed order, then the console, the resources and the user service of the base level, the
# secondary services of the core level, the host's start; the core's services stopped in reverse,
# then every started primary service stopped in reverse order; the report last, once the engine is gone.
in_order () { # in_order FILE TEXT...: each text's first line comes after the previous one's.
    local file="$1" previous=0 line
    shift
    for text in "$@"; do
        line="$(grep -n -F -m 1 -- "$text" "$file" | cut -d: -f1)"
        [ -n "$line" ] && [ "$line" -gt "$previous" ] || return 1
        previous="$line"
    done
}
in_order "$home/out.txt" \
    "UserInfoService primary service up! [main]" \
    "FileSystemService primary service up! [main]" \
    "SettingsService primary service up! [main]" \
    "SystemInfoService primary service up! [main]" \
    "NetAPIClientService primary service up! [main]" \
    "NetManagerService primary service up! [main]" \
    "Primary services up !" \
    "ConsoleControllerService service up !" \
    "ResourcesManagerService service up !" \
    "UserService service up !" \
    "PlatformManagerService service up!" \
    "VulkanInstanceService service up!" \
    "WindowService service up!" \
    "InputManagerService service up!" \
    "Started: the worker pool runs " \
    "InputManagerService secondary service terminated gracefully!" \
    "PlatformManagerService secondary service terminated gracefully!" \
    "UserService primary service terminated gracefully!" \
    "ConsoleControllerService primary service terminated gracefully!" \
    "NetManagerService primary service terminated gracefully! [main]" \
    "NetAPIClientService primary service terminated gracefully! [main]" \
    "SystemInfoService primary service terminated gracefully! [main]" \
    "SettingsService primary service terminated gracefully! [main]" \
    "FileSystemService primary service terminated gracefully! [main]" \
    "UserInfoService primary service terminated gracefully! [main]" \
    "ArgumentsService primary service terminated gracefully! [main]" \
    "Example host report: ran " \
    || { cat "$home/out.txt" >&2; fail "primary services not started in order and stopped in reverse"; }

# Second and third runs: the log file, then the previous run's file beside the new one.
run || fail "second run"
log="$cache/journal-main.log"
[ -f "$log" ] || fail "no journal-main.log"
head -n 1 "$log" | grep -q '^====== Ovalis 1.3.0 execution. Beginning at ' || fail "text header"
[ "$(tail -n 1 "$log")" = "====== Log file closed properly ======" ] || fail "text footer"
# Each entry names where it was traced relative to the source root, never by the build machine's path.
grep -q -E '^\[[0-9]+\]\[[A-Za-z]+\]\[Success\]\[src/PrimaryServices\.cpp:[0-9]+:[0-9]+ ' "$log" || { head -n 20 "$log" >&2; fail "no source location relative to the source root"; }
! grep -F "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/" "$log" >&2 || fail "the log shows the build machine's source path"
run || fail "third run"
[ -f "$cache/journal-main.previous.log" ] || fail "previous log not kept"
[ "$(tail -n 1 "$cache/journal-main.previous.log")" = "====== Log file closed properly ======" ] || fail "previous log incomplete"

# HTML and JSON forms stay valid documents.
run --command 'Core.SettingsService.set("Core/Tracer/LogFormat", "HTML")' || fail "switch to HTML"
run || fail "HTML run"
xmllint --html --noout "$cache/journal-main.html" || fail "HTML log does not validate"
run --command 'Core.SettingsService.set("Core/Tracer/LogFormat", "JSON")' || fail "switch to JSON"
run || fail "JSON run"
jq -e '.entries | length > 0' "$cache/journal-main.json" >/dev/null || fail "JSON log does not parse"

# The help is printed without a run, from its usage line on, the host's own options after the engine's; it starts
# no service (no start-up line) and writes nothing, in a home the host never saw.
fresh="$home/fresh"
mkdir "$fresh"
HOME="$fresh" "$host" --help >"$home/out.txt" 2>&1 || fail "help"
cp "$home/out.txt" "$home/help.txt"
head -n 1 "$home/out.txt" | grep -q -x -F "Usage: OvalisExampleHost [options] [FILE...]" || { head -n 3 "$home/out.txt" >&2; fail "help does not start with its usage line"; }
grep -q -F -- "-h, --help : Show this help." "$home/out.txt" || fail "help text"
grep -q -F "none of them could be opened" "$home/out.txt" || fail "help does not tell the exit status of files that do not open"
grep -q -F "a --scene did not open, a --command" "$home/out.txt" || fail "help does not tell the exit status of a failed --command"
# Every format a file argument opens in is named: the USD family and the game maps too (help_runs.sh opens each).
grep -q -F "FILE: a model (glTF, GLB, FBX, USD, USDA, USDC, USDZ, OBJ, STL, OV3D, MDL, MD2, MD3, MD5MESH), a game map" "$home/out.txt" || fail "help does not name the USD formats"
grep -q -F "(Doom WAD)" "$home/out.txt" || fail "help does not name the WAD maps"
grep -q -F "Engine at core level initialized" "$home/out.txt" && fail "help started the core level"
grep -q -F "primary service up" "$home/out.txt" && fail "help started the primary services"
[ -z "$(find "$fresh" -mindepth 1 -print -quit)" ] || { find "$fresh" >&2; fail "help wrote in the home"; }
for option in "--command [LINE] : " "--run-for [SECONDS] : " "--no-wake-up : "; do
    grep -A 3 -F "ExampleHost arguments : " "$home/out.txt" | grep -q -F -- "$option" || fail "help lacks the host's $option"
done

# Command lines a newcomer types: exit code | a line the output holds | arguments. None of them starts the engine
# but the first two, which end right after the start.
while IFS='|' read -r code text arguments; do
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    "$host" $arguments >"$home/out.txt" 2>&1 || status=$?
    [ "$status" = "$code" ] || { cat "$home/out.txt" >&2; fail "'$arguments' ended with $status, not $code"; }
    grep -q -F -- "$text" "$home/out.txt" || { cat "$home/out.txt" >&2; fail "'$arguments' did not say: $text"; }
done <<'CASES'
0|Unknown option '--enable-mpc' ignored: did you mean '--enable-mcp' ?|--window-less --run-for 0 --enable-mpc 27790
0|Unknown option '--bogus' ignored (--help lists the options).|--window-less --run-for 0 --bogus
0|ExampleHost (0.1.0) - Ovalis|--version
1|The tools mode needs a tool name (-t <name> or --tools-mode=<name>) !|-t
1|The tools are: vulkanInfo, printGeometry, convertGeometry.|-t frobnicate
CASES

# Redirected to a file, the output carries no colour codes, and its start line is in the file while the host runs.
start_host "$home/redirected.txt" --window-less --run-for 30
kill -0 "$host_pid" 2>/dev/null || { cat "$home/redirected.txt" >&2; fail "the host ended before its start line was looked for"; }
grep -q -F "Started: the worker pool runs " "$home/redirected.txt" || { kill "$host_pid"; fail "the start line is not in the file while the host runs"; }
kill -TERM "$host_pid"
wait "$host_pid" || fail "the host did not stop cleanly on SIGTERM"
! grep -q $'\x1b' "$home/redirected.txt" || fail "the redirected output holds escape codes"

# One-shot piping, as consoles are scripted: socat ends its sending side right after the lines, and every complete
# line is answered before the console closes. A scene definition or a createScene beside the active scene is made but
# not enabled, and that answers "ok": false with its text.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$host" --window-less --run-for 120 --enable-remote-console "$port" >"$home/console.txt" 2>&1 &
host_pid=$!
pipe () { printf '%s\n' "$@" | socat -t 10 - "TCP:127.0.0.1:$port" 2>/dev/null; }
answers=""
for _ in $(seq 300); do
    answers="$(pipe 'Core.SceneManagerService.listScenes()')" && [ -n "$answers" ] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
done
[ "$(printf '%s\n' "$answers" | sed -n 2p | jq -r '.outputs[0].message')" = "Scenes : " ] || { printf '%s\n' "$answers" >&2; kill "$host_pid"; fail "a piped command got no answer"; }
answers="$(pipe '{"Name": "Piped", "Boundary": 50}' '{"Name": "Second", "Boundary": 50}' 'Core.SceneManagerService.createScene(Third, 10, Eye, 0, 0, 0)' \
    'Core.SceneManagerService.listScenes()')"
kill -TERM "$host_pid"
wait "$host_pid" || fail "the host with a remote console did not stop cleanly"
[ "$(printf '%s\n' "$answers" | wc -l)" = 5 ] || { printf '%s\n' "$answers" >&2; fail "four piped lines did not get the welcome and four answers"; }
reply () { printf '%s\n' "$answers" | sed -n "$1p" | jq -r "$2"; }
[ "$(reply 2 '"\(.ok) \(.outputs[0].message)"')" = "true Scene 'Piped' loaded from JSON and enabled." ] || fail "a piped scene definition was not loaded: $(reply 2 .)"
[ "$(reply 3 '"\(.ok) \(.outputs[0].message)"')" = "false Scene 'Second' loaded but failed to enable: The scene 'Piped' is still active. Disable it before !" ] \
    || fail "a scene definition beside the active one did not fail with its text: $(reply 3 .)"
[ "$(reply 4 '"\(.ok) \(.outputs[0].message)"')" = "false Scene 'Third' created but failed to enable: The scene 'Piped' is still active. Disable it before !" ] \
    || fail "a createScene beside the active one did not fail with its text: $(reply 4 .)"
[ "$(reply 5 '.outputs[0].message')" = $'Scenes : \n - \'Piped\'\n - \'Second\'\n - \'Third\'' ] || fail "the piped scenes are not listed: $(reply 5 .)"

# No sound card (OpenAL Soft's ALSA backend asked for a card no machine has): the engine says so, as warnings, and
# the sound libraries print nothing of their probe; a log level the user sets for OpenAL Soft is theirs.
ALSOFT_DRIVERS=alsa ALSA_CARD=99 run || fail "a run without a sound card"
! grep -E "^(ALSA lib|AL lib)" "$home/out.txt" >&2 || fail "the sound libraries printed their probe"
grep -q -F "[Warning][AudioManagerService] No audio output device was found ('" "$home/out.txt" || { cat "$home/out.txt" >&2; fail "no sound card was not said"; }
! grep -F "[Error][AudioManagerService]" "$home/out.txt" >&2 || fail "no sound card is told as an error"
ALSOFT_LOGLEVEL=1 ALSOFT_DRIVERS=alsa ALSA_CARD=99 run || fail "a run without a sound card and OpenAL Soft's log level set"
grep -q "^AL lib: (EE) " "$home/out.txt" || { cat "$home/out.txt" >&2; fail "the log level the user set for OpenAL Soft was not kept"; }

# A screenshot is taken or the run says why not, on the --run-for clock. A run frozen (SIGSTOP) past both its
# screenshot and its end takes the screenshot before it stops, as a loaded machine reaching its end late must.
start_host "$home/frozen.txt" --window-less --run-for 6 --screenshot-at 5
kill -STOP "$host_pid" || fail "the host to freeze ended"
sleep 8
kill -CONT "$host_pid"
wait "$host_pid" || { cat "$home/frozen.txt" >&2; fail "the frozen run failed"; }
grep -q -F "Screenshot at 5 s: " "$home/frozen.txt" || { cat "$home/frozen.txt" >&2; fail "the run frozen past its screenshot and its end took no screenshot"; }
# A screenshot due after the end, and one whose file cannot be written (the captures directory is a file): each says why.
run --run-for 1 --screenshot-at 3 || fail "a run ending before its screenshot"
grep -q -x -F "No screenshot at 3 s: the run ended before it was due (--run-for 1)." "$home/out.txt" || { cat "$home/out.txt" >&2; fail "a screenshot after the end was skipped silently"; }
rm -rf "$data/captures"
touch "$data/captures"
run --screenshot-at 0 || fail "a run whose screenshot cannot be written"
rm -f "$data/captures"
grep -q "^No screenshot at 0 s: ." "$home/out.txt" || { cat "$home/out.txt" >&2; fail "an unwritten screenshot was not said"; }
grep -q -F -- "--run-for [SECONDS] : Stop by itself that many seconds of wall-clock time after the engine started (0: right after the commands; the clock of --screenshot-at)" \
    "$home/help.txt" || fail "the help does not say which clock --run-for counts"
grep -q -F -- "--screenshot-at [SECONDS] : Capture the frame presented that many seconds of wall-clock time after the engine started (the --run-for clock" \
    "$home/help.txt" || fail "the help does not say which clock --screenshot-at counts"

# A log file named after -l is the log's, never a file to open, though the tracer has made it by the time files are looked for.
run -l "$home/run.log" || fail "a run with -l FILE"
[ -s "$home/run.log" ] || fail "the log named after -l was not written"
! grep -q -F "could be opened" "$home/out.txt" || { cat "$home/out.txt" >&2; fail "the log file named after -l was taken for a file to open"; }

# A settings file named on the command line must exist.
if "$host" --settings-filepath "$home/missing.json" >"$home/out.txt" 2>&1; then
    fail "a missing --settings-filepath was accepted"
fi
[ ! -e "$home/missing.json" ] || fail "the missing settings file was created"

# A command that fails says why on the failure line: its own outputs; the run then ends with 1, and says so.
status=0
"$host" --window-less --run-for 0 --command 'Core.nothing()' --command 'Core.SceneManagerService.listScenes()' --command 'Core.toggleRecording()' \
    >"$home/out.txt" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$home/out.txt" >&2; fail "a run whose --command lines failed ended with $status, not 1"; }
grep -q -F "2 --command line(s) failed: the run ends with exit status 1." "$home/out.txt" || { cat "$home/out.txt" >&2; fail "the failed commands' exit status was not said"; }
grep -q -F "Command 'Core.nothing()' failed: Object command 'nothing()' not found !" "$home/out.txt" || { cat "$home/out.txt" >&2; fail "an unknown command's failure gave no reason"; }
grep -q -F "Command 'Core.toggleRecording()' failed: Unable to start the recording ! No recorder enabled!" "$home/out.txt" || { cat "$home/out.txt" >&2; fail "a refused command's failure gave no reason"; }

# A scene definition with stores of its own, given to the console's openFiles, opens as a scene with its shapes, as
# --scene opens it; opened again it is left as it is. A run stops right after its commands, which may come before the
# rendering thread draws the scene: the screenshot waits for a presented frame, which shows the open scene.
cp "$(dirname "${BASH_SOURCE[0]}")/../../examples/scenes/Showroom.json" "$home/Showroom.json"
screenshot='Core.RendererService.screenshot()'
run --command "Core.openFiles($home/Showroom.json)" --command "Core.openFiles($home/Showroom.json)" --command 'Core.SceneManagerService.listScenes()' \
    --command "$screenshot" || fail "opening the showroom"
grep -q -F "Screenshot saved: " "$home/out.txt" || { cat "$home/out.txt" >&2; fail "no frame of the showroom was presented"; }
grep -q -F "Scene 'Showroom' of \"$home/Showroom.json\" is running." "$home/out.txt" || { cat "$home/out.txt" >&2; fail "the showroom did not open as a scene"; }
grep -q -F "The scene 'Showroom' of \"$home/Showroom.json\" is open already." "$home/out.txt" || fail "the second open of the showroom"
grep -q -x -F " - 'Showroom'" "$home/out.txt" || fail "the showroom is not listed"
! grep -F -e "already present in the store" -e "Some shapes of" "$home/out.txt" >&2 || fail "the showroom lost shapes"
# A file that does not exist, given beside a scene that runs, is said to be missing, not ignored for the scene.
run "$home/Showroom.json" "$home/missing.glb" || fail "the showroom beside a missing file"
grep -q -F "The file '$home/missing.glb' does not exist or is not a regular file !" "$home/out.txt" || { cat "$home/out.txt" >&2; fail "the missing file was not said missing"; }
! grep -q -F "the file was ignored" "$home/out.txt" || fail "the missing file was said ignored for the running scene"
# What the run says of this build and this machine is true: the sky pass exists; no sound card is not a memory fault.
! grep -q -F "This build has no deferred light resolve yet" "$home/out.txt" || fail "the deferred light resolve is told missing"
! grep -F -e "dynamic-sky" -e "Out of Memory" -e "no post-processing" -e "PostProcessorService service failed" "$home/out.txt" >&2 || fail "a misleading line"

# A PCF sample count past the largest is clamped, and said once, however many programs the showroom's lights make.
run --command 'Core.SettingsService.set("Core/Graphics/ShadowMapping/PCFSamples", 9)' --command "Core.openFiles($home/Showroom.json)" \
    --command "$screenshot" || fail "the showroom with a clamped PCF count"
grep -q -F "Screenshot saved: " "$home/out.txt" || { cat "$home/out.txt" >&2; fail "no frame of the showroom with a clamped PCF count was presented"; }
[ "$(grep -c -F "The PCF sample count 9 (Core/Graphics/ShadowMapping/PCFSamples) is clamped to 8 !" "$home/out.txt")" = "1" ] \
    || { grep -F "PCF" "$home/out.txt" >&2; fail "the PCF clamp was not said exactly once"; }

# Four samples asked for in the settings (read when the device is chosen, so at the next start): the showroom, which is
# post-processed (its physical sky, its camera's exposure), is drawn single-sampled, and the run says so once.
run --command 'Core.SettingsService.set("Core/Video/Framebuffer/Samples", 4)' || fail "asking for four samples"
run --command "Core.openFiles($home/Showroom.json)" --command "$screenshot" || fail "the showroom asked for four samples"
grep -q -F "Screenshot saved: " "$home/out.txt" || { cat "$home/out.txt" >&2; fail "no frame of the showroom asked for four samples was presented"; }
[ "$(grep -c -F "'Core/Video/Framebuffer/Samples' asks for 4 samples, which only frames drawn straight into the window get: this scene is post-processed" "$home/out.txt")" = "1" ] \
    || { grep -i -F "samples" "$home/out.txt" >&2; fail "the single-sampled showroom was not said exactly once"; }

echo "example host runs: all checks passed"
