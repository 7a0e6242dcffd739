#!/usr/bin/env bash
# lintian finds no error in the package (warnings and notes are printed).
set -euo pipefail
deb="$1/package/lorvane.deb"
lintian --fail-on error --tag-display-limit 0 "$deb"
