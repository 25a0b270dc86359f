#!/usr/bin/env bash
# Runs the example host window-less on files past what its readers take, each given alone on its command line the way a
# user gives it: the showroom with 10^7 nameless nodes appended (30 MB, 3 * 10^7 values) and a 4 GiB sparse definition
# given to --scene, then 8 GiB sparse files the viewers and the definition reader take (OBJ, STL, MD5 mesh, JPEG, JSON)
# as file arguments. Each is refused before it is read or parsed, naming the file and the limit; the run ends with 1
# within 30 s and its peak resident memory stays under 600 MB (1 GB for the nameless nodes; three times that in a
# sanitized build). Then the node trees: a chain of 30 nested nodes loads, one of 31 is
# refused naming the file and the nesting.
#   read_limit_runs.sh <path to OvalisExampleHost> <path to Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" python3
export HOME="$home"
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

# A sanitized host holds its shadow and quarantine beside what it reads.
scale=1
ldd "$host" | grep -q -E 'lib(a|t)san' && scale=3

# make-heavy.py's kinds: "nameless" appends that many nodes without a name, "chain" that many nested nodes.
heavy () {
    python3 - "$showroom" "$1" "$2" "$3" <<'MAKE'
import json, sys
base, kind, count, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
d = json.load(open(base))
if kind == "nameless":
    d["Nodes"] = d["Nodes"] + [{}] * count
else:
    node = {"Name": "Leaf"}
    for i in reversed(range(count)):
        node = {"Name": "N%d" % i, "Nodes": [node]}
    d["Nodes"] = d["Nodes"] + [node]
d["Name"] = kind.capitalize() + str(count)
json.dump(d, open(out, "w"))
MAKE
}

heavy nameless 10000000 "$home/Nameless.json"
truncate -s 4G "$home/big.json"
for extension in obj stl md5mesh jpg json; do
    truncate -s 8G "$home/z.$extension"
done

# Arguments | the limit the Error names | peak bound in MB.
while IFS='|' read -r arguments refusal bound; do
    status=0
    start="$(date +%s%N)"
    # shellcheck disable=SC2086
    timeout 60 /usr/bin/time -f %M -o "$home/peak.txt" "$host" -W --disable-audio --run-for 3 $arguments >"$home/run.txt" 2>&1 || status=$?
    seconds=$(( ($(date +%s%N) - start) / 1000000000 ))
    peak="$(tail -n 1 "$home/peak.txt")"
    echo "$arguments: status $status in $seconds s, peak $(( peak / 1024 )) MiB"
    [ "$status" = 1 ] || fail "$arguments ended with $status, not 1"
    [ "$seconds" -lt 30 ] || fail "$arguments took $seconds s (at most 30)"
    [ "$peak" -lt $(( bound * scale * 1000000 / 1024 )) ] || fail "$arguments peaked at $peak KiB (under $(( bound * scale )) MB)"
    grep -q -F "$refusal" "$home/run.txt" || fail "$arguments was not refused with '$refusal'"
done <<CASES
--scene $home/Nameless.json|Unable to parse the resource file "$home/Nameless.json" ! JSON rejected: the text holds some 30000300 values, more than the 4194304 allowed.|1000
--scene $home/big.json|The JSON file '$home/big.json' is 4294967296 bytes, above the cap of 67108864 bytes, refused !|600
$home/z.obj|The OBJ file '$home/z.obj' is 8589934592 bytes, above the cap of 1073741824 bytes, refused !|600
$home/z.stl|The STL file '$home/z.stl' is 8589934592 bytes, above the cap of 1073741824 bytes, refused !|600
$home/z.md5mesh|The id model file '$home/z.md5mesh' is 8589934592 bytes, above the cap of 268435456 bytes, refused !|600
$home/z.jpg|The JPEG file '$home/z.jpg' is 8589934592 bytes, above the cap of 1073741824 bytes, refused !|600
$home/z.json|The JSON file '$home/z.json' is 8589934592 bytes, above the cap of 67108864 bytes, refused !|600
$home/Nameless.json|The JSON file '$home/Nameless.json' is refused before it is parsed: JSON rejected: the text holds some 30000300 values|1000
CASES

# Each node takes two levels of nesting: 30 nested nodes and their leaf are the deepest tree a definition holds.
heavy chain 30 "$home/Chain30.json"
"$host" -W --disable-audio --run-for 1 --scene "$home/Chain30.json" >"$home/run.txt" 2>&1 || fail "the chain of 30 nodes did not run"
grep -q -F "Scene 'Chain30' of \"$home/Chain30.json\" is running." "$home/run.txt" || fail "the chain of 30 nodes did not load"
grep -q -F "[Warning][DefinitionResource]" "$home/run.txt" && fail "the chain of 30 nodes was warned about"

heavy chain 31 "$home/Chain31.json"
status=0
"$host" -W --disable-audio --run-for 1 --scene "$home/Chain31.json" >"$home/run.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "the chain of 31 nodes ended with $status, not 1"
grep -q -F "[Error][DefinitionResource] Unable to parse the resource file \"$home/Chain31.json\" ! JSON rejected: nesting depth exceeds the stack limit." "$home/run.txt" \
    || fail "the chain of 31 nodes was not refused naming the file"
echo "Files past their readers' limits refused before they are read, each naming the file; a node tree of 30 levels loads"
