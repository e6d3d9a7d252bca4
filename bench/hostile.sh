#!/usr/bin/env bash
# Peak memory and the window's responsiveness against a loopback server that never stops
# sending, beside the most each may take: torvane-get at most 2.5 x the page limit +
# 50 MB, the window at most 4 x its limit + 150 MB, answering within a second or two and
# showing what came within 2 s of 中止.
#
#   bench/hostile.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) holds tools/torvane-get and bench/window_bench; LIMITS
# (default "256 2047") the page limits in MiB for torvane-get. The server is Python on
# 127.0.0.1, stops by itself after 120 s and is stopped on exit.
set -euo pipefail

build=${1:-build-bench}
tool=$build/tools/torvane-get
window=$build/bench/window_bench
for program in "$tool" "$window"; do
    [[ -x $program ]] || { echo "no $program: build it in $build first" >&2; exit 2; }
done
source "$(dirname "$0")/lib.sh" hostile

# Serves each connection a header block and then PATTERN for ever, until the client
# goes; the port goes to the file given.
cat >"$work/flood.py" <<'PY'
import socket, sys, threading, time
pattern = sys.argv[2].encode().decode("unicode_escape").encode("latin-1") * 4096
listener = socket.create_server(("127.0.0.1", 0))
open(sys.argv[1], "w").write(str(listener.getsockname()[1]))
listener.settimeout(1)
def serve(conn):
    with conn:
        conn.settimeout(120)
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
            conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            while True:
                conn.sendall(pattern)
        except OSError:
            pass
end = time.time() + 120
while time.time() < end:
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        continue
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY

run_get() { # LIMIT_MIB PATTERN NAME
    local limit=$1 pattern=$2 name=$3 port
    timeout 130 python3 "$work/flood.py" "$work/port" "$pattern" &
    server=$!
    for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
    port=$(cat "$work/port")
    local status=0
    /usr/bin/time -f '%M %e' -o "$work/time" \
        "$tool" -q --max-size "${limit}M" "http://127.0.0.1:$port/" >/dev/null 2>"$work/err" ||
        status=$?
    stop_server
    rm -f "$work/port"
    read -r kb seconds < <(tail -n 1 "$work/time") # after a note on a failed exit
    local mb=$((kb / 1024)) most=$((limit * 5 / 2 + 50))
    printf '%-32s %6d MiB %8d MB %8d MB %6.2fx %7ss  exit %d\n' "torvane-get, $name" "$limit" \
        "$mb" "$most" "$(echo "$mb / $limit" | bc -l)" "$seconds" "$status"
}

printf '%-32s %10s %11s %11s %7s %8s\n' "" "limit" "peak RSS" "most" "÷limit" "time"
for limit in ${LIMITS:-256 2047}; do
    run_get "$limit" 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n' "CR LF lines, $limit MiB"
    run_get "$limit" 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n' "LF lines, $limit MiB"
    run_get "$limit" '\n' "only LF, $limit MiB"
done

echo
echo "The window (offscreen), an endless server: /0 until the page limit, /300 with 中止 after 0.3 s"
# One process each, so that each peak is its own.
for filter in 'BM_EndlessServer/0/' 'BM_EndlessServer/300/'; do
    QT_QPA_PLATFORM=offscreen "$window" --benchmark_filter="$filter" 2>/dev/null |
        grep -E '^BM_' | sed 's/^/  /'
done
echo "  (most: peak_rss_mb <= 4 x limit_mb + 150, longest_freeze_ms <= 2000, text_shown_ms <= 2000 after 中止)"
