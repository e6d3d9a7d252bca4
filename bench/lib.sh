# Shared by the bench scripts that run a loopback server beside a program: sourced, it
# checks for GNU time, makes $work (a temporary folder) and stops $server (a PID, when
# set) and removes $work on exit. NAME is the folder's prefix.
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
trap cleanup EXIT
trap 'exit 130' INT TERM
