#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, in three rounds:
#  1. the local preset: unit, integration and packaging tests;
#  2. the asan preset: the unit and integration tests again, with
#     AddressSanitizer and UndefinedBehaviorSanitizer on the client's code;
#  3. the fuzz preset: each fuzz target over its seed corpus and then for a
#     few seconds (LORVANE_FUZZ_SMOKE_SECONDS), so every input that once
#     failed is tried again.
# The tests run under a virtual X server with a private D-Bus session, each
# round in a network namespace of its own with only a loopback interface, so
# two runs on one machine never meet and nothing else the machine runs can
# answer a test. Within a round, each test that serves or reaches the sample
# service's fixed port (47800) gets a namespace of its own again
# (scripts/own-network.sh), so CTest runs as many tests at once as the
# machine has cores (at least two; CTEST_PARALLEL_LEVEL chooses another
# number). Extra arguments go to the first two CTest runs (e.g. -R WebView).
# The asan build runs beside the local tests, and the fuzz build beside the
# asan tests, at the lowest priority (nice 19): the tests wait on pages,
# processes and timers much of their time, and a build of that priority takes
# only the processor time they leave, so the tests keep the pace they have
# alone. The build's output follows when it has ended.
# Every round runs; the exit status is non-zero when any of them failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cd "$root"
# No accessibility bus either (see the bus configuration).
export NO_AT_BRIDGE=1
with_display=(xvfb-run -a -s "-screen 0 1920x1080x24"
  dbus-run-session --config-file="$root/scripts/headless-session-bus.conf" --)
# Runs a command in a new network namespace whose loopback is up. As root
# that is unshare alone; another user gets one inside a user namespace of
# its own where the kernel allows it, in which the tests' launcher can make
# their namespaces in turn.
isolated() {
  local unshare=(unshare --net)
  [[ $(id -u) -ne 0 ]] && unshare=(unshare --user --map-root-user --net)
  if ! "${unshare[@]}" true 2>/dev/null; then
    echo "warning: no network namespace here (${unshare[*]} failed); the round shares the machine's network" >&2
    "$@"
    return
  fi
  "${unshare[@]}" -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
}
round() {
  echo "== $1: $(date -u +%H:%M:%S) (${SECONDS} s since the start)"
}

jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
(( jobs >= 2 )) || jobs=2
# A build beside the tests compiles with at most half the cores' jobs: each
# job holds its memory while it waits for a processor, beside the tests' own.
beside_jobs=$(( $(nproc) / 2 ))
(( beside_jobs >= 2 )) || beside_jobs=2

# build_beside PRESET: starts the preset's build in the background at the
# lowest priority, its output kept aside in a file until end_build_beside.
# It runs in a process group of its own, which ends with the test command
# however that ends (a build left behind would go on writing the tree).
build_beside() {
  beside_preset="$1"
  beside_log="$(mktemp "${TMPDIR:-/tmp}/lorvane-build-$1.XXXXXX")"
  round "$1 build (beside the tests, at the lowest priority)"
  CMAKE_BUILD_PARALLEL_LEVEL="$beside_jobs" setsid nice -n 19 bash -c '
    status=0
    "$1" "$2" || status=$?
    echo "== $2 build ended, status $status: $(date -u +%H:%M:%S) (${SECONDS} s after it started)"
    exit "$status"' build-beside "$root/scripts/build.sh" "$1" > "$beside_log" 2>&1 &
  beside_pid=$!
}
trap '[[ -n ${beside_pid:-} ]] && kill -- "-$beside_pid" 2>/dev/null; true' EXIT
# end_build_beside: waits for the build started last and shows its output;
# a failed build ends the test command, as a failed build in front does.
end_build_beside() {
  local status=0
  wait "$beside_pid" || status=$?
  beside_pid=
  cat "$beside_log"
  rm -f "$beside_log"
  if (( status != 0 )); then
    round "done, status $status (the $beside_preset build failed)"
    exit "$status"
  fi
}

status=0
round "local build"
"$root/scripts/build.sh" local
build_beside asan
round "local tests"
isolated "${with_display[@]}" ctest --preset local -j"$jobs" "$@" || status=1
end_build_beside
build_beside fuzz
round "asan tests"
isolated "${with_display[@]}" ctest --preset asan -j"$jobs" "$@" || status=1
end_build_beside
round "fuzz smoke"
isolated ctest --preset fuzz -j"$jobs" || status=1
round "done, status $status"
exit "$status"
