#!/usr/bin/env bash
# The bindings file at size, over loopback: fills a data folder with BINDINGS bindings, starts the
# release kelvor-signal on it, and measures the start up to "listening", the idle memory and the
# file, then REGISTRATIONS registrations, half of them owners of filled bindings, half new IDs.
#   bench/bindings.sh [BINDINGS] [REGISTRATIONS]   (defaults 1000000 and 10000)
# SIGNAL_BINARY runs another kelvor-signal on the same data (an older build, say); SIGNAL_LOAD_PORT
# picks the port (default 30415, below the ephemeral range), SIGNAL_LOAD_BUILD the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bindings=${1:-1000000}
registrations=${2:-10000}
owners=$((registrations / 2))
port=${SIGNAL_LOAD_PORT:-30415}
build=${SIGNAL_LOAD_BUILD:-build/signal-load-release}

cmake --preset release -B "$build" -DKELVOR_BUILD_CLIENT=OFF > /dev/null
cmake --build "$build" -j2 --target kelvor-signal signal_load bindings_fill > /dev/null
server_binary=${SIGNAL_BINARY:-$build/bin/kelvor-signal}
ulimit -Sn "$(( $(ulimit -Hn) < registrations + 512 ? $(ulimit -Hn) : registrations + 512 ))"

data=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-bindings.XXXXXX")
log="$data.log"
server=
trap '[[ -n $server ]] && kill -TERM "$server" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$data" "$log"' EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ {print $2}') GB, Linux $(uname -r)"
echo "command: bench/bindings.sh $bindings $registrations  (server $server_binary)"
fill_start=$(date +%s.%N)
"$build/bin/bindings_fill" "$data" "$bindings" "$owners"
printf 'filled                  %d bindings in %.1f s, %d of them owned by the run'"'"'s desks\n' \
    "$bindings" "$(echo "$(date +%s.%N) - $fill_start" | bc)" "$owners"
echo "data file before        $(stat -c %s "$data/bindings.sqlite3") bytes"

# The load comes from few addresses and binds thousands of new IDs: every per-address limit and
# the new-ID budgets are off, where the server has them.
flags=(--listen 127.0.0.1 --port "$port" --max-per-address 0 --calls-per-address-per-minute 0
       --incoming-calls-per-address-per-minute 0 --data-dir "$data")
if "$server_binary" --help | grep -q -- --new-ids-per-hour; then
    flags+=(--new-ids-per-address-per-hour 0 --new-ids-per-hour 0)
fi
start=$(date +%s.%N)
"$server_binary" "${flags[@]}" 2> "$log" &
server=$!
until grep -q "listening on" "$log"; do
    if ! kill -0 "$server" 2> /dev/null; then
        cat "$log" >&2
        exit 1
    fi
    sleep 0.01
done
printf 'start to listening      %.2f s\n' "$(echo "$(date +%s.%N) - $start" | bc)"
sleep 2
echo "server RSS idle         $(awk '/VmRSS/ {print $2}' "/proc/$server/status") KB"

run_load() {
    "$build/bin/signal_load" --port "$port" --desks "$owners" --calls 0 --server-pid "$server" --seconds 300 "$@" |
        grep -E "desks registered|registrations/s|server RSS  "
}
echo "-- $owners owners of filled bindings"
run_load --seeded-keys 1
echo "-- $owners new Desk IDs"
run_load --first-desk "$bindings"
echo "server RSS after        $(awk '/VmRSS/ {print $2}' "/proc/$server/status") KB"
kill -TERM "$server"
wait "$server" || echo "server exit code $?"
server=
echo "data file after         $(stat -c %s "$data/bindings.sqlite3") bytes ($(du -b "$data" | cut -f1) in the folder)"
