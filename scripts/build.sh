#!/usr/bin/env bash
# Configures and builds Lumivex into the folder given (default: build/).
# Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
cmake -S "$root" -B "$dir" "$@"
cmake --build "$dir" -j"$(nproc)"
