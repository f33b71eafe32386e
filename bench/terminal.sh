#!/usr/bin/env bash
# The Terminal screen after 10,000 commands: the time to take one more and repaint, and the
# memory its scroll-back holds (bench/terminal_scrollback.cpp). Release build, under Xvfb.
#   bench/terminal.sh [commands]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target terminal_scrollback >/dev/null

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), Linux $(uname -r)"
xvfb-run --auto-servernum --server-args="-screen 0 1280x820x24" \
  env QT_QPA_PLATFORM=xcb build/release/bin/terminal_scrollback "${1:-10000}" 2>/dev/null
