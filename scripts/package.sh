#!/usr/bin/env bash
# Builds the client's Debian package: production (the default, for real
# users) or local (every address on the sample service, for testing).
#
#   scripts/package.sh production -DLORVANE_SECRETS_FILE=$HOME/lorvane-secrets.cmake
#   scripts/package.sh local
#
# Further arguments go to CMake's configure step. The package lands in
# build/<preset>/package/ and lintian checks it; the last line printed is its path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-production}"
shift || true
"$root/scripts/setup.sh"
cd "$root"
cmake --preset "$preset" "$@"
cmake --build --preset "$preset"
build="$root/build/$preset"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake"
deb="$(ls "$build"/package/lorvane_*.deb)"
lintian --fail-on error "$deb"
echo "$deb"
