#!/usr/bin/env bash
# A live session end to end (bench/live_session.cpp): host and viewer as two processes on loopback
# in a network namespace of their own, on a 1280x800 and a 1920x1080 Xvfb screen with office-like
# content, still or with a moving video region (bench/live_screen.sh); pinned to two cores and
# unpinned. Several sessions run in turn in the same two processes, so that their RSS after each
# session shows whether anything is left behind.
# Usage: bench/live_session.sh [SECONDS] [SESSIONS]
set -euo pipefail
seconds=${1:-10}
sessions=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target live_session kelvor_media >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/live_screen.sh

measure() {
    local size=$1 scene=$2 pinning=$3
    start_live_screen 78 "$size" "$scene" "$work"
    local run=()
    if [ "$pinning" = pinned ]; then
        run=(taskset -c 0,1)
    fi
    echo "== $size $scene $pinning"
    "${run[@]}" build/release/bin/live_session "$DISPLAY" "$seconds" "$sessions"
    stop_live_screen
}

for pinning in pinned unpinned; do
    for size in 1280x800 1920x1080; do
        for scene in still moving; do
            measure "$size" "$scene" "$pinning"
        done
    done
done
