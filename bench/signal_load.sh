#!/usr/bin/env bash
# Server load over loopback: builds the release kelvor-signal and signal_load, starts the server
# with room for every desk, and drives it. Bounded: at most DESKS desks, CALLS calls, 300 s.
#   bench/signal_load.sh [DESKS] [CALLS] [signal_load options...]   (defaults 20000 and 30000)
# Calls start 1,000 a second on schedule unless --call-rate N or --call-concurrency N says otherwise;
# 30,000 of them take 30 s, long enough to take in one of the server's 20 s ping sweeps.
# SIGNAL_LOAD_PORT picks the port (default 47010), SIGNAL_LOAD_BUILD the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

arguments="$*"
desks=${1:-20000}
calls=${2:-30000}
shift $(($# < 2 ? $# : 2))
port=${SIGNAL_LOAD_PORT:-47010}
build=${SIGNAL_LOAD_BUILD:-build/signal-load-release}

# Only the protocol, the server and the benchmarks: the desktop client is not needed here.
cmake --preset release -B "$build" -DKELVOR_BUILD_CLIENT=OFF > /dev/null
cmake --build "$build" -j2 --target kelvor-signal signal_load > /dev/null

# Every desk is one descriptor in the server and one in the load program. Where the hard limit
# cannot be raised (no CAP_SYS_RESOURCE, as in a container), fewer desks are run, and said so.
wanted=$((desks + 256))
hard=$(ulimit -Hn)
if [[ $hard != unlimited && $hard -lt $wanted ]] && ! ulimit -Hn "$wanted" 2> /dev/null; then
    desks=$((hard - 256))
    wanted=$hard
    echo "note: the open-file limit is $hard and cannot be raised here: running $desks desks" >&2
fi
ulimit -Sn "$wanted"

# The load comes from five addresses and binds every desk's ID anew, so the per-address call
# limits, the connection limit per address and the new-ID budgets are off.
# A fresh data folder, so every run binds its desks anew and the file holds this run's desks only.
data=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-signal-load.XXXXXX")
"$build/bin/kelvor-signal" --listen 127.0.0.1 --port "$port" --max-per-address 0 --calls-per-address-per-minute 0 \
    --incoming-calls-per-address-per-minute 0 --new-ids-per-address-per-hour 0 --new-ids-per-hour 0 \
    --data-dir "$data" --quiet &
server=$!
trap 'kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$data"' EXIT
for _ in $(seq 50); do
    if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        break
    fi
    sleep 0.1
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ {print $2}') GB, Linux $(uname -r)"
echo "command: bench/signal_load.sh $arguments  (desks $desks, calls $calls)"
"$build/bin/signal_load" --port "$port" --desks "$desks" --calls "$calls" --server-pid "$server" --seconds 300 "$@"
# Stopped first, so that every queued binding is written and the log folded into the file.
kill -TERM "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true
echo "data file: $(stat -c %s "$data/bindings.sqlite3") bytes for $desks desks ($(du -b "$data" | cut -f1) bytes in the folder)"
