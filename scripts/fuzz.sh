#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang-15 with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each one for the
# given number of seconds, one after the other:
#   scripts/fuzz.sh <seconds> [target ...]     e.g. scripts/fuzz.sh 1200 ini_file
# Each target starts from its seed corpus in fuzz/corpus/<target> and keeps
# what it finds in build/fuzz/fuzz-work/<target>/corpus; an input that fails
# lands in build/fuzz/fuzz-work/<target>/artifacts/. The last line per target
# sums it up: target, seconds, executions, failures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh <seconds> [target ...]}"
shift
cd "$root"
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  for binary in build/fuzz/fuzzers/*_fuzzer; do
    name="$(basename "$binary")"
    targets+=("${name%_fuzzer}")
  done
fi
failed=0
for target in "${targets[@]}"; do
  work="build/fuzz/fuzz-work/$target"
  log="$work/run.log"
  mkdir -p "$work"
  status=0
  fuzz/run_fuzzer.sh "build/fuzz/fuzzers/${target}_fuzzer" "fuzz/corpus/$target" "$seconds" "$work" > "$log" 2>&1 ||
    status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  crashes="$(find "$work/artifacts" -type f | wc -l)"
  echo "$target: ${seconds} s, ${runs:-?} executions, ${crashes} failing inputs, exit ${status} (log: $log)"
  ((status == 0 && crashes == 0)) || failed=1
done
exit "$failed"
