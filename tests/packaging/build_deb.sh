#!/usr/bin/env bash
# Builds the build tree's Debian package with CPack, as scripts/package.sh
# does, and names it <build>/package/lorvane.deb for the tests after it.
set -euo pipefail
build="$1"
cpack="$2"
rm -rf "$build/package"
if ! "$cpack" --config "$build/CPackConfig.cmake" > "$build/cpack.log" 2>&1; then
  cat "$build/cpack.log"
  exit 1
fi
debs=("$build"/package/lorvane_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "expected one package, found: ${debs[*]}"; exit 1; }
ln -sf "$(basename "${debs[0]}")" "$build/package/lorvane.deb"
echo "built ${debs[0]}"
