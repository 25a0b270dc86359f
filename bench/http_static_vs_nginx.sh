#!/usr/bin/env bash
# Static-file throughput of the embedded HTTP server against nginx serving the same file,
# both on loopback, measured with wrk. The two are measured in turn for ROUNDS rounds (a loaded machine
# then weighs on both alike) and the medians are reported.
# Usage: bench/http_static_vs_nginx.sh BUILD_DIR [FILE_BYTES] [SECONDS] [ROUNDS]
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [FILE_BYTES] [SECONDS] [ROUNDS]}
bytes=${2:-65536}
seconds=${3:-10}
rounds=${4:-5}
threads=4
connections=64

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
# nginx's workers run as an unprivileged user: they must be able to enter the folder and read the file.
chmod 755 "$work"
nginx_pid=""
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Both servers send the very same file: two copies may lie differently in the page cache (in large folios or
# in single pages), which changes what sendfile() costs and would weigh on one side only.
mkdir -p "$work/www" "$work/logs"
head -c "$bytes" /dev/urandom > "$work/www/file"
chmod 755 "$work/www"
chmod 644 "$work/www/file"

# nginx on a free loopback port, in the foreground of its own process, one worker per wrk thread.
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $work/tmp;
    proxy_temp_path $work/tmp;
    fastcgi_temp_path $work/tmp;
    uwsgi_temp_path $work/tmp;
    scgi_temp_path $work/tmp;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
CONF
mkdir -p "$work/tmp"
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!

# The engine's server (one network thread), serving the same file as /file.
"$build/bench/HTTPServerBench" --serve "$work/www/file" $((seconds * rounds * 2 + rounds * 2 + 10)) > "$work/port" &
server_pid=$!

for _ in $(seq 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
server_port=$(head -1 "$work/port")
sleep 0.5

# Both servers must answer the file itself before anything is measured: an error page is fast and proves nothing.
check() {
    local status size
    read -r status size < <(curl -s -o /dev/null -w '%{http_code} %{size_download}\n' "http://127.0.0.1:$1/file")
    if [ "$status" != 200 ] || [ "$size" != "$bytes" ]; then
        echo "$2 answered $status with $size bytes instead of 200 with $bytes: nothing measured" >&2
        exit 1
    fi
}

# wrk's report goes to standard error as it is (a tee to /dev/stderr would truncate a redirected log);
# a run with any non-2xx answer, any socket error (a lost connection, a request left unanswered for wrk's
# time-out) or no answer at all is refused, and the server must still answer the whole file afterwards.
run() {
    local report rate
    report=$(wrk --threads $threads --connections $connections --duration "${seconds}s" "http://127.0.0.1:$1/file")
    printf '%s\n' "$report" >&2
    if grep -q 'Non-2xx or 3xx responses' <<< "$report"; then
        echo "$2 answered errors during the run: nothing measured" >&2
        exit 1
    fi
    if grep -q 'Socket errors' <<< "$report"; then
        echo "$2 lost connections or left requests unanswered during the run: nothing measured" >&2
        exit 1
    fi
    rate=$(awk '/Requests\/sec/ {print $2}' <<< "$report")
    if ! python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 0 else 1)' "${rate:-0}"; then
        echo "$2 answered nothing during the run: nothing measured" >&2
        exit 1
    fi
    check "$1" "$2"
    printf '%s\n' "$rate"
}

median() {
    python3 -c 'import statistics, sys; print(f"{statistics.median(float(v) for v in sys.argv[1:]):.2f}")' "$@"
}

check "$server_port" "The engine's server"
check "$nginx_port" "nginx"

ours=()
theirs=()
ratios=()
measureOurs() {
    echo "== round $round: Ovalis HTTPServer (1 network thread), ${bytes}-byte file"
    ours+=("$(run "$server_port" "The engine's server")")
}
measureTheirs() {
    echo "== round $round: nginx (1 worker), same file"
    theirs+=("$(run "$nginx_port" "nginx")")
}
# The two go first in turn: a load that rises or falls through the run weighs on both alike.
for round in $(seq "$rounds"); do
    if (( round % 2 )); then
        measureOurs
        measureTheirs
    else
        measureTheirs
        measureOurs
    fi
    ratios+=("$(python3 -c "print(f\"{${ours[-1]}/${theirs[-1]}:.3f}\")")")
    echo "== round $round: ratio ${ratios[-1]}"
done

echo
echo "Ovalis: ${ours[*]} requests/s"
echo "nginx:  ${theirs[*]} requests/s"
echo "Ratios: ${ratios[*]}"
echo "Medians over $rounds rounds: Ovalis $(median "${ours[@]}") requests/s; nginx $(median "${theirs[@]}") requests/s; ratio $(median "${ratios[@]}")"
