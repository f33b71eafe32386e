#!/usr/bin/env bash
# Server load over loopback: builds the release kelvor-signal and signal_load and drives, in turn,
# one server alone, two cluster nodes on one Redis dialled directly (the desks split between them),
# and the same two nodes behind HAProxy (mode tcp). Bounded: at most DESKS desks, CALLS calls and
# 300 s a run, then the desks are held idle for SIGNAL_LOAD_HOLD seconds (default 40, two ping
# sweeps) to show what keeping them costs.
#   bench/signal_load.sh [DESKS] [CALLS] [signal_load options...]   (defaults 20000 and 30000)
# Calls start 1,000 a second on schedule unless --call-rate N or --call-concurrency N says otherwise;
# 30,000 of them take 30 s, long enough to take in one of the server's 20 s ping sweeps.
# SIGNAL_LOAD_RUNS picks the runs (default "one direct haproxy"); SIGNAL_LOAD_PORT the first of
# five ports (default 30410, below the ephemeral range, so that no outgoing connection holds one);
# SIGNAL_LOAD_CPUS the cores every process is pinned to (default 0,1: a two-core machine, whatever
# this one has); SIGNAL_LOAD_HAPROXY_THREADS HAProxy's threads (default 1); SIGNAL_LOAD_BUILD the
# build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

arguments="$*"
desks=${1:-20000}
calls=${2:-30000}
shift $(($# < 2 ? $# : 2))
runs=${SIGNAL_LOAD_RUNS:-one direct haproxy}
port=${SIGNAL_LOAD_PORT:-30410}
cpus=${SIGNAL_LOAD_CPUS:-0,1}
hold=${SIGNAL_LOAD_HOLD:-40}
balancer_threads=${SIGNAL_LOAD_HAPROXY_THREADS:-1}
build=${SIGNAL_LOAD_BUILD:-build/signal-load-release}
single_port=$port node_ports=($((port + 1)) $((port + 2))) balancer_port=$((port + 3)) redis_port=$((port + 4))

# Only the protocol, the server and the benchmarks: the desktop client is not needed here.
cmake --preset release -B "$build" -DKELVOR_BUILD_CLIENT=OFF > /dev/null
cmake --build "$build" -j2 --target kelvor-signal signal_load > /dev/null
pinned=(taskset -c "$cpus")

# Every desk is one descriptor in the load program and one in the server that holds it; HAProxy
# holds two a desk. Where the hard limit cannot be raised (no CAP_SYS_RESOURCE, as in a
# container), fewer desks are run, and said so.
wanted=$((desks + 256))
hard=$(ulimit -Hn)
if [[ $hard != unlimited && $hard -lt $wanted ]] && ! ulimit -Hn "$wanted" 2> /dev/null; then
    desks=$((hard - 256))
    wanted=$hard
    echo "note: the open-file limit is $hard and cannot be raised here: running $desks desks" >&2
fi
ulimit -Sn "$wanted"
hard=$(ulimit -Hn)
balancer_desks=$desks
if [[ $hard != unlimited && $((2 * desks + 512)) -gt $hard ]]; then
    balancer_desks=$(((hard - 512) / 2))
    echo "note: HAProxy holds two descriptors a desk and may open $hard: $balancer_desks desks through it" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-signal-load.XXXXXX")
started=()
stop_all() {
    local pid
    for pid in "${started[@]}"; do
        kill -TERM "$pid" 2> /dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2> /dev/null || true
    done
    started=()
}
trap 'stop_all; rm -rf "$work"' EXIT

wait_for_port() {
    for _ in $(seq 100); do
        if (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "nothing answers on 127.0.0.1:$1" >&2
    return 1
}

# The load comes from five addresses (or, behind HAProxy, all of it from HAProxy's one) and binds
# every desk's ID anew, so the per-address call limits, the connection limit per address and the
# new-ID budgets are off. The per-desk call limits stay on.
start_server() {
    local name=$1 listen_port=$2
    shift 2
    mkdir -p "$work/$name"
    "${pinned[@]}" "$build/bin/kelvor-signal" --listen 127.0.0.1 --port "$listen_port" --max-per-address 0 \
        --calls-per-address-per-minute 0 --incoming-calls-per-address-per-minute 0 \
        --new-ids-per-address-per-hour 0 --new-ids-per-hour 0 --data-dir "$work/$name" --quiet "$@" &
    started+=($!)
    server_pid=$!
}

# A Redis of the run's own: a temporary folder, its own port, nothing saved.
start_redis() {
    mkdir -p "$work/redis"
    "${pinned[@]}" redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work/redis" --save '' \
        --appendonly no --logfile "$work/redis/redis.log" --daemonize no &
    started+=($!)
    redis_pid=$!
    for _ in $(seq 100); do
        redis-cli -p "$redis_port" ping > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "redis-server did not start on 127.0.0.1:$redis_port" >&2
    return 1
}

# Two nodes on the run's Redis; the rest of the arguments go to both.
start_nodes() {
    node_pids=()
    local node
    for node in 0 1; do
        start_server "node-$((node + 1))" "${node_ports[$node]}" --redis "redis://127.0.0.1:$redis_port/0" \
            --node-id "node-$((node + 1))" "$@"
        node_pids+=("$server_pid")
    done
    wait_for_port "${node_ports[0]}"
    wait_for_port "${node_ports[1]}"
}

# HAProxy in mode tcp in front of the two nodes, configured in the run's folder. Desks stay
# connected for hours, so the idle time-outs are far past the 20 s ping interval; leastconn keeps
# the nodes even as desks come and go. One thread: on two cores shared with the nodes, Redis and the
# load, a second one registered desks more slowly.
start_balancer() {
    local connections=$(($1 + 64))
    cat > "$work/haproxy.cfg" <<EOF
global
    maxconn $connections
    nbthread $balancer_threads
defaults
    mode tcp
    timeout connect 5s
    timeout client 1h
    timeout server 1h
frontend desks
    bind 127.0.0.1:$balancer_port
    maxconn $connections
    default_backend nodes
backend nodes
    balance leastconn
    server node-1 127.0.0.1:${node_ports[0]} maxconn $connections send-proxy-v2
    server node-2 127.0.0.1:${node_ports[1]} maxconn $connections send-proxy-v2
EOF
    "${pinned[@]}" haproxy -db -f "$work/haproxy.cfg" &
    started+=($!)
    balancer_pid=$!
    wait_for_port "$balancer_port"
}

load() {
    "${pinned[@]}" "$build/bin/signal_load" --calls "$calls" --seconds 300 --hold-seconds "$hold" "$@" || status=1
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ {print $2}') GB, Linux $(uname -r); every process pinned to CPUs $cpus"
echo "command: bench/signal_load.sh $arguments  (desks $desks, calls $calls, runs: $runs)"
status=0
for run in $runs; do
    echo
    case $run in
    one)
        echo "== one server alone (no --redis), $desks desks"
        start_server single "$single_port"
        wait_for_port "$single_port"
        load --port "$single_port" --desks "$desks" --server-pid "$server_pid" "$@"
        # Stopped first, so that every queued binding is written and the log folded into the file.
        stop_all
        echo "data file: $(stat -c %s "$work/single/bindings.sqlite3") bytes for $desks desks"
        ;;
    direct)
        echo "== two nodes on one Redis, $desks desks dialling them in turn"
        start_redis
        start_nodes
        load --port "${node_ports[0]}" --port "${node_ports[1]}" --desks "$desks" \
            --server-pid "${node_pids[0]}" --server-pid "${node_pids[1]}" --node-id node-1 --node-id node-2 \
            --redis-pid "$redis_pid" --redis "redis://127.0.0.1:$redis_port/0" "$@"
        stop_all
        ;;
    haproxy)
        echo "== two nodes on one Redis behind HAProxy (mode tcp, leastconn), $balancer_desks desks"
        start_redis
        # Desks name the balancer's address in their proofs.
        start_nodes --server-name "127.0.0.1:$balancer_port" --trusted-proxy 127.0.0.1
        start_balancer "$balancer_desks"
        load --port "$balancer_port" --desks "$balancer_desks" \
            --server-pid "${node_pids[0]}" --server-pid "${node_pids[1]}" --node-id node-1 --node-id node-2 \
            --balancer-pid "$balancer_pid" --redis-pid "$redis_pid" --redis "redis://127.0.0.1:$redis_port/0" "$@"
        stop_all
        ;;
    *)
        echo "unknown run $run (one, direct, haproxy)" >&2
        exit 2
        ;;
    esac
    rm -rf "${work:?}"/*
done
exit "$status"
