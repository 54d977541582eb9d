#!/usr/bin/env bash
# Installs what is missing for building and running, builds Lumivex for
# release in its own folder (build-release/, so that build/ keeps its own
# configuration; testing off, so only the program and its resources are
# built) and installs it into a prefix (default /usr/local): the program, its
# applications-menu entry and icon.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-/usr/local}
"$root/scripts/deps.sh"
dir=$root/build-release
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
if [[ -w "$prefix" || ( ! -e "$prefix" && -w "$(dirname "$prefix")" ) ]]; then
  cmake --install "$dir" --prefix "$prefix"
else
  sudo cmake --install "$dir" --prefix "$prefix"
fi
