#!/usr/bin/env bash
# Runs the example host window-less on definitions whose "ExtraData/Shapes" ask for many generated spheres: 10,000 that
# no entity shows, 4,000 each shown by a static entity, 2,000 shown and each of a size of its own. What the shapes cost
# stays in proportion to what the scene shows: each run ends with 0 within 60 s under 2 GB, the shapes nothing shows are
# told once as left out, and the kinds and sizes past the bound once with the counts made and left out.
#   shape_runs.sh <path to OvalisExampleHost> <path to the shipped Showroom.json>
set -euo pipefail

host="$1"
showroom="$2"
source "$(dirname "${BASH_SOURCE[0]}")/scratch_home.sh" python3
export HOME="$home"
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed"

peak_bound_kib=$((2 * 1024 * 1024))

# make_definition OUT UNUSED USED DISTINCT: the showroom with UNUSED spheres no entity shows, then USED spheres each
# shown by a static entity of its own (of one size, or each of its own size when DISTINCT is 1).
make_definition () {
    python3 - "$showroom" "$@" <<'DEFINITION'
import json, sys
base, out, unused, used, distinct = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
d = json.load(open(base))
d["ExtraData"]["Shapes"] += [{"Mesh": "U%d" % i, "Shape": "Sphere", "Size": 0.5, "Material": "MatteRed"} for i in range(unused)]
d["ExtraData"]["Shapes"] += [{"Mesh": "S%d" % i, "Shape": "Sphere", "Size": 0.3 + i * 0.0001 if distinct else 0.5, "Material": "MatteRed"} for i in range(used)]
d["StaticEntities"] += [{"Name": "E%d" % i, "Position": [i % 100 - 50, 0.5, i // 100 - 20], "Components": [{"Type": "Visual", "Mesh": "S%d" % i}]}
                        for i in range(used)]
json.dump(d, open(out, "w"))
DEFINITION
}

# run_definition WHAT FILE: the run ends with 0 within 60 s, its scene running, under the peak bound.
run_definition () {
    local what="$1" file="$2" status=0 start end
    start="$(date +%s)"
    timeout 60 /usr/bin/time -f %M -o "$home/peak.txt" "$host" -W --disable-audio --run-for 5 --scene "$file" >"$home/run.txt" 2>&1 || status=$?
    end="$(date +%s)"
    print_crash_stacks "$host" "$status" "$home"
    [ "$status" = 0 ] || fail "$what: the run ended with $status"
    grep -q -F "Scene 'Showroom' of " "$home/run.txt" || fail "$what: the scene did not run"
    local peak
    peak="$(tail -n 1 "$home/peak.txt")"
    [ "$peak" -lt "$peak_bound_kib" ] || fail "$what: the peak was $peak KiB, not under $peak_bound_kib"
    echo "$what: $((end - start)) s, peak $((peak / 1024)) MB"
}

make_definition "$home/Unused.json" 10000 0 0
run_definition "10,000 spheres no entity shows" "$home/Unused.json"
grep -c -F "[Info][ExampleScene] 4 shapes of \"$home/Unused.json\" made, 10000 left out: no visual of the definition shows them." "$home/run.txt" \
    | grep -q -x 1 || fail "the spheres no entity shows were not told once as left out"

make_definition "$home/Used.json" 0 4000 0
run_definition "4,000 spheres each shown by an entity" "$home/Used.json"
grep -q -F "left out" "$home/run.txt" && fail "a shape shown by an entity was left out"
grep -q -F "doesn't exist" "$home/run.txt" && fail "a visual did not find its shape"

make_definition "$home/Distinct.json" 0 2000 1
run_definition "2,000 spheres shown, each of its own size" "$home/Distinct.json"
told="The shapes of \"$home/Distinct.json\" ask for more than 1024 kinds and sizes: 1026 shapes of the first 1024 made, the 978 others left out (their visuals are left out too)."
[ "$(grep -c -x -F "[Warning][ExampleScene] $told " "$home/run.txt" || true)" = 1 ] || fail "the shapes past the bound were not told once: $told"
echo "shape runs: all checks passed"
