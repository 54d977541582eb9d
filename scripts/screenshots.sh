#!/usr/bin/env bash
# Renews the screenshots in docs/: the real program under a private X server,
# measuring the simulated chart. Needs a build in build/ (scripts/run.sh or
# scripts/test.sh makes one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" imagemagick

work=$(mktemp -d)
finish() {
  [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [[ -n "${xserver:-}" ]] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
cp "$root/build/Lumivex" "$work/"

display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xserver=$!
export DISPLAY=$display
sleep 1

"$work/Lumivex" &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Lumivex \[' | head -n 1)
xdotool windowmove "$window" 0 0
sleep 1

shoot() { import -window "$window" "$root/docs/$1"; echo "docs/$1"; }

shoot idle.png
xdotool mousemove 36 541 click 1        # Start
sleep 4
shoot screenshot.png
