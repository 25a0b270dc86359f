# Sourced by the example host's test scripts: "$home", a scratch home removed at the script's exit, holding the sound
# library's runtime directory; the XDG directory variables unset (the runs use the home's own); lavapipe as the Vulkan
# driver; a fail function that ends the script with the last lines of "$home/run.txt"; then each tool named is required;
# print_crash_stacks and wait_for_line (below).
#   source scratch_home.sh TOOL...
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# The host's sound library keeps its runtime files in the scratch home (else it makes a folder in /tmp at each run).
mkdir -m 700 "$home/runtime"
export XDG_RUNTIME_DIR="$home/runtime"

fail () { echo "FAILED: $*" >&2; [ -f "$home/run.txt" ] && tail -n 40 "$home/run.txt" >&2; exit 1; }

for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is needed"
done

unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

lavapipe=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
[ -f "$lavapipe" ] && export VK_DRIVER_FILES="$lavapipe"

# A run killed by a signal leaves its core in its working directory (where the system's core pattern allows): its
# threads' stacks are printed, so that a rare crash tells where it happened.
ulimit -c unlimited 2>/dev/null || true
#   print_crash_stacks HOST STATUS DIRECTORY
print_crash_stacks () {
    [ "$2" -gt 128 ] || return 0
    local core
    core="$(ls -t "$3"/core* 2>/dev/null | head -n 1)"
    if [ -n "$core" ] && command -v gdb >/dev/null 2>&1; then
        gdb -q -batch -ex "thread apply all bt 25" "$1" "$core" 2>&1 | grep -E '^(Thread|#)' >&2 || true
    else
        echo "(no core file of the signal $(($2 - 128)); the core pattern is '$(cat /proc/sys/kernel/core_pattern)')" >&2
    fi
}

# Waits until the file holds the text (a line of a host running in the background), at most 60 s; false when the text
# did not come, the process having ended or not.
#   wait_for_line FILE TEXT PID
wait_for_line () {
    for _ in $(seq 1200); do
        grep -q -F -- "$2" "$1" 2>/dev/null && return 0
        kill -0 "$3" 2>/dev/null || { grep -q -F -- "$2" "$1" 2>/dev/null; return; }
        sleep 0.05
    done
    return 1
}
