#!/usr/bin/env bash
# The desk's own figures, beside two remote-desktop clients from Debian measured the same way:
#   start-up to the first visible window and RSS after 10 s idle (7 runs each),
#   CPU time over 60 s idle and connected (3 runs),
#   Connect on one desk to the prompt painted on the other (200 calls, in-process, real server).
# Loopback only. The comparison programs are installed here if missing (they are large, so the
# project's setup does not install them).
#   bench/desk.sh [--no-compare]
set -euo pipefail
cd "$(dirname "$0")/.."

compare=(krdc remmina)
[ "${1:-}" = "--no-compare" ] && compare=()
if [ ${#compare[@]} -gt 0 ]; then
  missing=()
  for program in "${compare[@]}"; do command -v "$program" >/dev/null || missing+=("$program"); done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kelvor-atrium kelvor-signal connect_to_prompt >/dev/null

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), Linux $(uname -r)"
echo "== start-up and idle memory"
bench/desk_startup.py --runs 7 --idle-seconds 10 kelvor "${compare[@]}"
echo "== CPU over 60 s idle"
bench/desk_startup.py --runs 3 --idle-seconds 5 --cpu-seconds 60 kelvor "${compare[@]}"
echo "== Connect to prompt"
xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
  env QT_QPA_PLATFORM=xcb build/release/bin/connect_to_prompt 200 1000 2>/dev/null | grep -E "connect_to_prompt|prompt_burst"
