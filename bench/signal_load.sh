#!/usr/bin/env bash
# Server load over loopback: builds the release kelvor-signal and signal_load, starts the server
# with room for every desk, and drives it. Bounded: at most DESKS desks, CALLS calls, 300 s.
#   bench/signal_load.sh [DESKS] [CALLS]      (defaults 20000 and 10000)
# SIGNAL_LOAD_PORT picks the port (default 47010), SIGNAL_LOAD_BUILD the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

desks=${1:-20000}
calls=${2:-10000}
port=${SIGNAL_LOAD_PORT:-47010}
build=${SIGNAL_LOAD_BUILD:-build/signal-load-release}

cmake --preset release -B "$build" > /dev/null
cmake --build "$build" -j2 --target kelvor-signal signal_load > /dev/null

# Every desk is one descriptor in the server and one in the load program.
wanted=$((desks + 1024))
hard=$(ulimit -Hn)
if [[ $hard != unlimited && $hard -lt $wanted ]]; then
    ulimit -Hn "$wanted" || { echo "signal_load.sh: cannot raise the open-file limit to $wanted" >&2; exit 1; }
fi
ulimit -Sn "$wanted"

"$build/bin/kelvor-signal" --listen 127.0.0.1 --port "$port" --max-per-address 0 --quiet &
server=$!
trap 'kill -TERM "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        break
    fi
    sleep 0.1
done

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ {print $2}') GB, Linux $(uname -r)"
echo "command: bench/signal_load.sh $desks $calls"
"$build/bin/signal_load" --port "$port" --desks "$desks" --calls "$calls" --server-pid "$server" --seconds 300
