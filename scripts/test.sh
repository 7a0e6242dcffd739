#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, in three rounds:
#  1. the local preset: unit, integration and packaging tests;
#  2. the asan preset: the unit and integration tests again, with
#     AddressSanitizer and UndefinedBehaviorSanitizer on the client's code;
#  3. the fuzz preset: each fuzz target over its seed corpus and then for a
#     few seconds (LORVANE_FUZZ_SMOKE_SECONDS), so every input that once
#     failed is tried again.
# The tests run under a virtual X server with a private D-Bus session. Extra
# arguments go to the first two CTest runs (e.g. -R WebView). Every round
# runs; the exit status is non-zero when any of them failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cd "$root"
# No accessibility bus either (see the bus configuration).
export NO_AT_BRIDGE=1
with_display() {
  xvfb-run -a -s "-screen 0 1920x1080x24" \
    dbus-run-session --config-file="$root/scripts/headless-session-bus.conf" -- "$@"
}
round() {
  echo "== $1: $(date -u +%H:%M:%S) (${SECONDS} s since the start)"
}

status=0
round "local build"
"$root/scripts/build.sh" local
round "local tests"
with_display ctest --preset local -j2 "$@" || status=1
round "asan build"
"$root/scripts/build.sh" asan
round "asan tests"
with_display ctest --preset asan -j2 "$@" || status=1
round "fuzz build"
"$root/scripts/build.sh" fuzz
round "fuzz smoke"
ctest --preset fuzz -j2 || status=1
round "done, status $status"
exit "$status"
