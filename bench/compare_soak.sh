#!/usr/bin/env bash
# Runs bench/soak_bench for the client and the bare engine round by round
# (the rounds alternate, so both see the same load of the machine over time)
# and prints the median of each figure per engine, with the growth of each
# memory reading over the first ("home") reading.
#
#   bench/compare_soak.sh PLAN [ROUNDS] [ENGINES]     e.g. soak 3 "client bare"
#
# PLAN is soak, day or idle (see soak_bench.cpp's head); the LORVANE_SOAK_*
# settings and GDK_SCALE in the environment are passed on to every run. Run
# it where the bench runs (a display, a session bus, port 47800 free):
#   unshare -n sh -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session
#     --config-file=scripts/headless-session-bus.conf -- bench/compare_soak.sh soak 3'
set -euo pipefail

if [[ $# -lt 1 ]]; then
  sed -n '2,14p' "$0" >&2
  exit 2
fi
plan=$1
rounds=${2:-3}
engines=${3:-client bare}
bench=${SOAK_BENCH:-$(dirname "$0")/../build/local/bench/soak_bench}
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT

for ((round = 1; round <= rounds; round++)); do
  for engine in $engines; do
    if ! LORVANE_SOAK_ENGINE=$engine LORVANE_SOAK_PLAN=$plan "$bench" 2>/dev/null | tr -cd '[:print:]\n' |
        tee -a /dev/stderr | sed -n 's/^result: //p' >>"$lines"; then
      echo "round $round of the $engine failed" >&2
    fi
  done
done

# The median of each figure per engine; the growth over the run's own first
# reading is taken run by run, then its median.
awk '
  BEGIN { split("ui_mb tree_mb ui_anon_mb tree_anon_mb", measures, " ") }
  function keep(engine, key, v,    n) {
    if (!((engine, key) in count)) order[engine, ++keys[engine]] = key
    n = ++count[engine, key]
    value[engine, key, n] = v
  }
  {
    delete figure
    for (i = 1; i <= NF; i++) {
      split($i, pair, "=")
      figure[pair[1]] = pair[2]
    }
    engine = figure["engine"]
    engines[engine] = 1
    runs[engine]++
    for (i = 1; i <= NF; i++) {
      split($i, pair, "=")
      if (pair[2] !~ /^-?[0-9.]+$/) continue
      keep(engine, pair[1], pair[2])
      # Growth over the home page reading: in MB for the UI process, in
      # percent for the tree.
      for (m = 1; m <= 4; m++) {
        measure = measures[m]
        if (substr(pair[1], length(pair[1]) - length(measure)) != "_" measure || pair[1] == "home_" measure) continue
        base = figure["home_" measure]
        if (measure ~ /^ui/) keep(engine, pair[1] "_growth", sprintf("%+.1f", pair[2] - base))
        else keep(engine, pair[1] "_growth_percent", sprintf("%+.1f", (pair[2] / base - 1) * 100))
      }
    }
  }
  function median(engine, key,    n, i, j, t, a) {
    n = count[engine, key]
    for (i = 1; i <= n; i++) a[i] = value[engine, key, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    for (engine in engines) {
      print "median of the " engine " (" runs[engine] " runs):"
      for (k = 1; k <= keys[engine]; k++) printf "  %-36s %9.3f\n", order[engine, k], median(engine, order[engine, k])
    }
  }
' "$lines"
