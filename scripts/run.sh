#!/usr/bin/env bash
# Installs what is missing, builds the client with the local preset and runs
# it. Without a display it runs under a virtual one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" local
client="$root/build/local/lorvane"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: running under a virtual X server."
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$client" "$@"
fi
exec "$client" "$@"
