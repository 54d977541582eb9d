#!/usr/bin/env bash
# Installs what is missing for building and running, builds the program into
# build/ (with testing off: no test, no benchmark) and starts it.
# scripts/test.sh turns testing on again in the same folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=OFF
exec "$root/build/Lumivex" "$@"
