#!/usr/bin/env bash
# Desk presence leases against a redis-server of its own on loopback (a free port, a temporary
# folder, nothing saved): builds the release redis_leases and runs it: leases claimed, renewed, taken
# over, located and released, and node messages published to a subscribed channel.
#   bench/redis_leases.sh [DESKS] [redis_leases options...]   (default 20000)
# REDIS_LEASES_PORT picks the port (default 30420, below the ephemeral range, so that no outgoing
# connection holds it), REDIS_LEASES_BUILD the build folder, and REDIS_BENCH the program (default
# redis_leases; bench/redis_call_counts.sh runs redis_call_counts).
set -euo pipefail
cd "$(dirname "$0")/.."

desks=${1:-20000}
shift $(($# < 1 ? $# : 1))
port=${REDIS_LEASES_PORT:-30420}
build=${REDIS_LEASES_BUILD:-build/signal-load-release}
program=${REDIS_BENCH:-redis_leases}

cmake --preset release -B "$build" -DKELVOR_BUILD_CLIENT=OFF > /dev/null
cmake --build "$build" -j2 --target "$program" > /dev/null

data=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-redis-leases.XXXXXX")
redis-server --port "$port" --bind 127.0.0.1 --dir "$data" --save '' --appendonly no \
    --logfile "$data/redis.log" --daemonize no &
redis=$!
trap 'kill -TERM "$redis" 2>/dev/null || true; wait "$redis" 2>/dev/null || true; rm -rf "$data"' EXIT
for _ in $(seq 50); do
    redis-cli -p "$port" ping > /dev/null 2>&1 && break
    sleep 0.1
done

"$build/bin/$program" --redis "redis://127.0.0.1:$port/0" --desks "$desks" "$@"
