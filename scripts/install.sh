#!/usr/bin/env bash
# Installs what is missing, builds Lumivex and installs it into a prefix
# (default /usr/local): the program, its applications-menu entry and icon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-/usr/local}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
if [[ -w "$prefix" || ( ! -e "$prefix" && -w "$(dirname "$prefix")" ) ]]; then
  cmake --install "$root/build" --prefix "$prefix"
else
  sudo cmake --install "$root/build" --prefix "$prefix"
fi
