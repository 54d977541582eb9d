#!/usr/bin/env bash
# Renews the screenshots in docs/: the real program under a private X server,
# measuring the simulated chart. Installs what it needs (the tests' packages,
# for Xvfb and xdotool, and ImageMagick) and builds the program and
# lumivex-probe in build/, with testing on as scripts/test.sh has it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test imagemagick
cmake -S "$root" -B "$root/build" -DBUILD_TESTING=ON
cmake --build "$root/build" -j"$(nproc)" --target Lumivex lumivex-probe

work=$(mktemp -d)
finish() {
  [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [[ -n "${xserver:-}" ]] && kill "$xserver" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
cp "$root/build/Lumivex" "$work/"
probe=$root/build/lumivex-probe

# The X server picks a free display itself and writes its number into the
# pipe once it takes clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" &
xserver=$!
if ! read -r -t 20 number <"$work/display"; then
  echo "The X server did not start." >&2
  exit 1
fi
export DISPLAY=:$number
# Ask it, to be sure it answers.
for _ in $(seq 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool getdisplaygeometry >/dev/null

# The simulated camera, whatever cameras the machine has.
printf '[SYSTEM]\nDEVICE_NO=%s\n' "$("$probe" simulated-camera)" >"$work/Lumivex.ini"

"$work/Lumivex" &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Lumivex \[' | head -n 1)
xdotool windowmove --sync "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
# Where the window has its Start button, from the program's own layout.
read -r start_x start_y < <("$probe" place "$work/Lumivex.ini" "$WIDTH" "$HEIGHT" pshStart)
sleep 1 # the first frames of the window's painting

shoot() { import -window "$window" "$root/docs/$1"; echo "docs/$1"; }

shoot idle.png
xdotool mousemove "$start_x" "$start_y" click 1
sleep 4 # four seconds of the curve
shoot screenshot.png

# The field: the two bottom corners beside the centre, on the bars under
# them, with the lowest area shown large; the simulated lens's tilt makes
# one side pass its focus before the other.
kill "$app"
wait "$app" 2>/dev/null || true
printf '[SYSTEM]\nDEVICE_NO=%s\nSHOW_LOWEST=1\n[MTF]\nAREA_2=@Rect(20 370 120 90)\nAREA_2_NAME=BL\nAREA_3=@Rect(500 370 120 90)\nAREA_3_NAME=BR\n' \
  "$("$probe" simulated-camera)" >"$work/Lumivex.ini"
"$work/Lumivex" &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Lumivex \[' | head -n 1)
xdotool windowmove --sync "$window" 0 0
sleep 1
xdotool mousemove "$start_x" "$start_y" click 1
sleep 8 # more than a sweep through focus, so that every area has its best
shoot field.png
