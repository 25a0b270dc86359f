# Sourced by the example host's test scripts after scratch_home.sh: a virtual display of our own (its size is known and
# no other window covers ours), stopped at the script's exit together with the removal of "$home". Exports DISPLAY.
start_virtual_display () {
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$home"' EXIT
    local number
    read -r -t 10 -u "$display_fd" number || fail "Xvfb did not start"
    export DISPLAY=":$number"
}
