#!/usr/bin/env bash
# Installs what is missing, builds the local preset and runs every test.
# The tests run under a virtual X server with a private D-Bus session.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" local
cd "$root"
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- ctest --preset local -j2 "$@"
