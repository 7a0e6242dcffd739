#!/usr/bin/env bash
# Start-up and memory of the client beside a bare web-engine shell and
# Chromium in app mode, in interleaved rounds (bench/startup/startup_bench.cpp).
#
#   scripts/bench-startup.sh [rounds] [bench options]   (default 5 rounds)
#   scripts/bench-startup.sh 5 --offline     # the client started offline too
#
# Installs Chromium from Debian's packages when it is missing, builds the
# local preset, and runs the three programs on a virtual X display of their
# own, with a private session bus, inside a private network namespace (the
# bench serves the page on 127.0.0.1:47800). Run it on a quiet machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-5}"
shift || true
"$root/scripts/setup.sh"
if ! command -v chromium > /dev/null; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends chromium
fi
"$root/scripts/build.sh" local
build="$root/build/local"
cmake --build --preset local --target bare_shell startup_bench

run=(xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session
  --config-file="$root/scripts/headless-session-bus.conf" --
  "$build/bench/startup_bench" --rounds "$rounds"
  --client "$build/lorvane" --shell "$build/bench/bare_shell" --chromium "$(command -v chromium)" "$@")
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
if command -v ip > /dev/null && unshare -n true 2> /dev/null; then
  # A network of its own: only loopback, and the port is free whatever else runs.
  unshare -n bash -c 'ip link set lo up && exec "$@"' bench "${run[@]}"
else
  "${run[@]}"
fi
