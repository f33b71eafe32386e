# Sourced by the live benchmarks. start_live_screen NUMBER SIZE SCENE FOLDER starts an Xvfb screen
# :NUMBER of SIZE (1280x800) with office-like content (75 lines of text and a filled panel), still
# or, with SCENE "moving", a 480x270 moving video region in a window; it sets DISPLAY.
# stop_live_screen ends both.
start_live_screen() {
    local number=$1 size=$2 scene=$3 folder=$4
    local font
    font=$(fc-list | grep -i 'DejaVuSans.ttf' | head -1 | cut -d: -f1)
    Xvfb ":$number" -nolisten tcp -screen 0 "${size}x24" >/dev/null 2>&1 &
    live_screen_xvfb=$!
    sleep 1
    export DISPLAY=":$number"
    local width=${size%x*}
    convert -size "$size" xc:white -font "$font" -fill black -pointsize 12 \
        -annotate +10+16 "$(head -75 /usr/share/common-licenses/GPL-3)" \
        -fill '#3366aa' -draw "rectangle $((width / 2)),40 $((width - 40)),400" "$folder/office.png"
    # ImageMagick exits 1 after setting the root window here; the picture is shown all the same.
    display -window root "$folder/office.png" || true
    live_screen_moving=""
    if [ "$scene" = moving ]; then
        gst-launch-1.0 -q videotestsrc pattern=ball is-live=true \
            ! video/x-raw,width=480,height=270,framerate=30/1 ! ximagesink >/dev/null 2>&1 &
        live_screen_moving=$!
    fi
    sleep 2
}

stop_live_screen() {
    kill $live_screen_moving "$live_screen_xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
}
