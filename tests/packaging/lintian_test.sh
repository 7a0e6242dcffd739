#!/usr/bin/env bash
# lintian finds no error in the package (warnings and notes are printed), the
# package has its manual page, and lintian has nothing to say about the page
# at any level (its notes about a page name the page's path).
set -euo pipefail
deb="$1/package/lorvane.deb"
status=0
report="$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb")" || status=$?
[[ -z "$report" ]] || printf '%s\n' "$report"
if grep -E 'no-manual-page|usr/share/man/' <<< "$report"; then
  echo "FAIL: lintian reports on the manual page (above)"
  exit 1
fi
exit $status
