#!/usr/bin/env bash
# Installs the Debian packages that are not installed yet: those of
# scripts/packages.txt (building and running), with --test also those of
# scripts/packages-test.txt (only the tests need them), and any further
# packages named as arguments.
# Usage: scripts/deps.sh [--test] [package...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here/packages.txt")
if [[ "${1:-}" == --test ]]; then
  lists+=("$here/packages-test.txt")
  shift
fi

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < <(cat "${lists[@]}"; printf '%s\n' "$@")

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
