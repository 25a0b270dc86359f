#!/usr/bin/env bash
# Checks what the example host's --help says against what the host does: every file kind it names opens by its kind
# (none is refused as a file the host does not open) and the formats it says are refused are; an option's value given
# as the next word or after "=" is taken as the help says, and a port option without one is refused; the engine options
# it lists besides the core's are known and do what it says.
#   help_runs.sh <path to OvalisExampleHost>
set -euo pipefail

host="$1"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" curl
export HOME="$home"

"$host" --help >"$home/help.txt" 2>&1 || fail "help"

# The kinds named before "Other files": every parenthesised list, its words as extensions ("Doom WAD" gives wad).
named="$(tr '\n' ' ' <"$home/help.txt" | sed -n 's/.*FILE: \(.*\) Other files.*/\1/p' | grep -o '([^)]*)' | tr -d '(),' | tr ' ' '\n' \
    | grep -v -x -e '' -e 'Doom' | tr '[:upper:]' '[:lower:]' | sort -u)"
refused="$(tr '\n' ' ' <"$home/help.txt" | sed -n 's/.*Other files *(\([^)]*\)) are refused.*/\1/p' | tr -d ',.' | tr ' ' '\n' | grep -v -x '' || true)"
[ "$(printf '%s\n' "$named" | wc -l)" -ge 30 ] || fail "the help names too few file kinds: $named"
[ -n "$refused" ] || fail "the help names no refused format"

mkdir "$home/files"
arguments=()
for extension in $named; do
    if [ "$extension" = json ]; then
        continue
    fi
    printf 'not a real file\n' >"$home/files/sample.$extension"
    arguments+=("$home/files/sample.$extension")
done
# Collada, 3DS and PLY files as other programs write them (assimp's samples), or stand-ins.
declare -A refusedExtension=([Collada]=dae [3DS]=3ds [PLY]=ply)
for format in $refused; do
    extension="${refusedExtension[$format]:-}"
    [ -n "$extension" ] || fail "the help refuses '$format', which this check does not know"
    printf 'not a real file\n' >"$home/files/refused.$extension"
    arguments+=("$home/files/refused.$extension")
done
# A scene definition last: once it runs, the viewers would be refused (as opened, not as unknown).
printf '{"Name": "Named", "Nodes": [{"Name": "N"}]}\n' >"$home/files/sample.json"
arguments+=("$home/files/sample.json")

status=0
"$host" --window-less --run-for 0 "${arguments[@]}" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the files run ended with $status"
for extension in $named; do
    ! grep -q -F "No default behavior to open the file '$home/files/sample.$extension'" "$home/run.txt" || fail "the help names .$extension, which the host does not open"
done
for format in $refused; do
    grep -q -F "No default behavior to open the file '$home/files/refused.${refusedExtension[$format]}'" "$home/run.txt" || fail "the help says $format is refused; it is not"
done

# "--enable-mcp [PORT]": the value as the next word or after "=", as the help says; without one, refused.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
for form in "--enable-mcp $port" "--enable-mcp=$port"; do
    # shellcheck disable=SC2086 # the option and its value are two words in the first form
    "$host" --window-less --run-for 1 $form >"$home/run.txt" 2>&1 || fail "'$form'"
    grep -q -F "the MCP server opens on 127.0.0.1:$port for this run (settings untouched)." "$home/run.txt" || fail "'$form' did not open the MCP server"
done
"$host" --window-less --run-for 0 --enable-mcp >"$home/run.txt" 2>&1 || fail "--enable-mcp alone"
grep -q -F -- "--enable-mcp needs a port: --enable-mcp=PORT (1024-65535). Ignored." "$home/run.txt" || fail "--enable-mcp without its port was not refused"
grep -q -F "An option shown with [VALUE] needs that value" "$home/help.txt" || fail "the help does not say an option's value is needed"

# The other engine options the help lists: each known to the parser, each doing what the help says.
for option in --version -q --disable-tracing --disable-log --verbose; do
    grep -q -E -e "(^|[[:space:],])$option( :|, )" "$home/help.txt" || fail "the help does not list $option"
done
"$host" --version >"$home/run.txt" 2>&1 || fail "--version"
grep -q -F "ExampleHost (0.1.0) - Ovalis" "$home/run.txt" || fail "--version printed no version"
"$host" --window-less --run-for 0 -q >"$home/run.txt" 2>&1 || fail "-q"
[ "$(head -n 1 "$home/run.txt")" = "Tracer disabled on startup !" ] || fail "-q did not disable the tracing"
! grep -q -F "[Info]" "$home/run.txt" || fail "-q printed log lines"
"$host" --window-less --run-for 0 --verbose --disable-log -l "$home/run.log" >"$home/run.txt" 2>&1 || fail "--verbose --disable-log"
grep -q -F "Executable switches :" "$home/run.txt" || fail "--verbose did not trace the arguments"
[ ! -e "$home/run.log" ] || fail "--disable-log wrote the log file -l names"
! grep -q -F "Unknown option" "$home/run.txt" || fail "an option the help lists is unknown to the parser"
echo "help runs: all checks passed"
