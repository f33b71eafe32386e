#!/usr/bin/env bash
# The host's capture and encoding on its own, as the live session runs it (without the network):
# the CPU it costs on a 1280x800 and a 1920x1080 Xvfb screen with office-like content (text and a
# panel), still or with a moving region, with and without X damage. Pinned to two cores.
# Usage: bench/live_host_capture.sh [SECONDS]
set -euo pipefail
seconds=${1:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)
source "$(dirname "$0")/live_screen.sh"

measure() {
    local size=$1 damage=$2 scene=$3
    start_live_screen 77 "$size" "$scene" "$work"
    taskset -c 0,1 gst-launch-1.0 -q ximagesrc use-damage="$damage" show-pointer=false \
        ! video/x-raw,framerate=30/1 ! videoconvert ! video/x-raw,format=I420 \
        ! queue max-size-buffers=1 leaky=downstream \
        ! vp8enc deadline=1 cpu-used=8 threads=1 end-usage=cbr target-bitrate=2000000 lag-in-frames=0 \
          error-resilient=partitions static-threshold=100 buffer-size=300 keyframe-max-dist=300 \
        ! fakesink >/dev/null 2>&1 &
    local pipeline=$!
    sleep 3
    local before after
    before=$(awk '{print $14 + $15}' "/proc/$pipeline/stat")
    sleep "$seconds"
    after=$(awk '{print $14 + $15}' "/proc/$pipeline/stat")
    printf '%-9s use-damage=%-5s %-6s %3d %% of a core\n' "$size" "$damage" "$scene" \
        $(((after - before) * 100 / hz / seconds))
    kill "$pipeline" 2>/dev/null || true
    stop_live_screen
}

for size in 1280x800 1920x1080; do
    for scene in still moving; do
        for damage in false true; do
            measure "$size" "$damage" "$scene"
        done
    done
done
