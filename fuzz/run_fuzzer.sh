#!/usr/bin/env bash
# Runs one fuzz target over its seed corpus and then for a given time:
#   run_fuzzer.sh <target> <seed corpus> <seconds> <work folder>
# New inputs go to the work folder, never into the tree; a failing input is
# kept there as crash-*, leak-*, timeout-* or oom-* (add it to the seed corpus
# with the fix, so it stays a regression case). The last lines of libFuzzer's
# output are the figures: executions, and whether anything failed.
set -euo pipefail
target="$1" seeds="$2" seconds="$3" work="$4"
mkdir -p "$work/corpus" "$work/artifacts"
# Every seed first, each on its own: a seed that fails is named.
"$target" -runs=0 -timeout=25 -rss_limit_mb=2560 -artifact_prefix="$work/artifacts/" "$seeds"
exec "$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
