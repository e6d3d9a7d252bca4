# Shared by the bench scripts that run a loopback server beside a program: sourced, it
# checks for GNU time, makes $work (a temporary folder), stops $server (a PID, when set)
# and removes $work on exit, and gives the median of a run's figures. NAME is the
# folder's prefix.
#
#   source "$(dirname "$0")/lib.sh" NAME

# GNU time reports the peak RSS, which bash's time keyword does not.
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing: apt-get install time" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
server=
stop_server() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    server=
}
cleanup() {
    stop_server
    rm -rf "$work"
}
# Serves $work on a free loopback port (Python's http.server, or the server script named,
# which takes PORT FOLDER): sets $port and $server, and waits for it to listen, 10 s at most.
serve_work() {
    local script=${1:-$(dirname "${BASH_SOURCE[0]}")/../tests/support/serve_directory.py}
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 "$script" "$port" "$work" >"$work/server.log" 2>&1 &
    server=$!
    local deadline=$((SECONDS + 10))
    until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
        if ! kill -0 "$server" 2>/dev/null || ((SECONDS >= deadline)); then
            echo "the server did not start:" >&2
            cat "$work/server.log" >&2
            exit 1
        fi
        sleep 0.05
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The median of the numbers on standard input, or with FILE COLUMN of that column of FILE.
median() { # [FILE COLUMN]
    if (($# == 2)); then
        awk -v n="$2" '{ print $n }' "$1" | median
        return
    fi
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
