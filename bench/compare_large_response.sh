#!/usr/bin/env bash
# Compares two builds of bench/large_response_bench round by round: the
# rounds alternate between the builds (so both see the same load of the
# machine over time), and the medians of each figure are printed per build.
#
#   bench/compare_large_response.sh BEFORE_BENCH AFTER_BENCH [ROUNDS]
#
# Run it where the bench itself runs (a display, port 47800 free), e.g.
#   unshare -n sh -c 'ip link set lo up; xvfb-run -a dbus-run-session
#     --config-file=scripts/headless-session-bus.conf -- bench/compare_large_response.sh
#     /path/to/before/build/local/bench/large_response_bench build/local/bench/large_response_bench 7'
# LORVANE_BENCH_BYTES and LORVANE_BENCH_VIA are passed on to both.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,14p' "$0" >&2
  exit 2
fi
before=$1
after=$2
rounds=${3:-5}
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT

for ((round = 1; round <= rounds; round++)); do
  for build in before after; do
    binary=$before
    [[ $build == after ]] && binary=$after
    LORVANE_BENCH_ROUNDS=1 "$binary" --benchmark_format=console 2>/dev/null |
      sed -n "s/^round: /$build /p" | tee -a "$lines"
  done
done

# One line per build: the median of each key=value figure over its rounds.
awk '
  {
    build = $1
    builds[build] = 1
    for (i = 2; i <= NF; i++) {
      split($i, pair, "=")
      if (pair[2] !~ /^[0-9.]+$/) { label[build] = label[build] " " $i; continue }
      keys[pair[1]] = 1
      n = ++count[build, pair[1]]
      value[build, pair[1], n] = pair[2]
    }
  }
  function median(build, key,    n, i, j, t, a) {
    n = count[build, key]
    for (i = 1; i <= n; i++) a[i] = value[build, key, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    split("store_gap_ms store_cpu_in_gap_ms store_busiest_ms store_gaps_over_33ms answer_gap_ms " \
          "answer_cpu_in_gap_ms answer_busiest_ms answer_gaps_over_33ms idle_gap_ms idle_cpu_in_gap_ms", order, " ")
    for (build in builds) {
      line = "median " build " (" count[build, "store_gap_ms"] " rounds):"
      for (k = 1; k in order; k++) if ((build, order[k]) in count) line = line " " order[k] "=" median(build, order[k])
      print line
    }
  }
' "$lines" | sort
