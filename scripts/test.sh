#!/usr/bin/env bash
# Installs what is missing, builds the local preset and runs every test.
# The tests run under a virtual X server with a private D-Bus session.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" local
cd "$root"
# No accessibility bus either (see the bus configuration).
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session --config-file="$root/scripts/headless-session-bus.conf" -- ctest --preset local -j2 "$@"
