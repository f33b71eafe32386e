#!/usr/bin/env bash
# The shared count of call requests per address against a redis-server of its own on loopback:
#   bench/redis_call_counts.sh [DESKS] [redis_call_counts options...]   (default 20000)
# Each desk has an address of its own and asks 61 times: the shipped 60 and one refused.
REDIS_BENCH=redis_call_counts exec "$(dirname "$0")/redis_leases.sh" "$@"
