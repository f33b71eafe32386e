#!/usr/bin/env bash
# The host's capture and encoding on its own, as the live session runs it (without the network):
# the CPU it costs on a 1280x800 and a 1920x1080 Xvfb screen with office-like content (text and a
# panel), still or with a moving region, with and without X damage. Pinned to two cores.
# Usage: bench/live_host_capture.sh [SECONDS]
set -euo pipefail
seconds=${1:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
font=$(fc-list | grep -i 'DejaVuSans.ttf' | head -1 | cut -d: -f1)
hz=$(getconf CLK_TCK)

measure() {
    local size=$1 damage=$2 scene=$3
    Xvfb :77 -nolisten tcp -screen 0 "${size}x24" >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    export DISPLAY=:77
    local width=${size%x*}
    convert -size "$size" xc:white -font "$font" -fill black -pointsize 12 \
        -annotate +10+16 "$(head -75 /usr/share/common-licenses/GPL-3)" \
        -fill '#3366aa' -draw "rectangle $((width / 2)),40 $((width - 40)),400" "$work/office.png"
    # ImageMagick exits 1 after setting the root window here; the picture is shown all the same.
    display -window root "$work/office.png" || true
    local moving=""
    if [ "$scene" = moving ]; then
        gst-launch-1.0 -q videotestsrc pattern=ball is-live=true \
            ! video/x-raw,width=480,height=270,framerate=30/1 ! ximagesink >/dev/null 2>&1 &
        moving=$!
    fi
    sleep 2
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
    kill "$pipeline" $moving 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
}

for size in 1280x800 1920x1080; do
    for scene in still moving; do
        for damage in false true; do
            measure "$size" "$damage" "$scene"
        done
    done
done
