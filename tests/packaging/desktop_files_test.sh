#!/usr/bin/env bash
# The desktop entry and the AppStream metadata pass their validators.
set -euo pipefail
build="$1"
entry="$build/packaging/com.lorvane.Desktop.desktop"
metainfo="$build/packaging/com.lorvane.Desktop.metainfo.xml"
failed=0

# Debian 12's desktop-file-validate (desktop-file-utils 0.26) checks against
# version 1.4 of the desktop entry format and so calls SingleMainWindow, a
# standard key since 1.5, an unknown one. That one message is expected;
# anything else fails.
report="$(desktop-file-validate "$entry" || true)"
echo "$report"
unexpected="$(grep -v 'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"' <<< "$report" | grep -v '^$' || true)"
if [[ -n "$unexpected" ]]; then
  echo "FAIL: desktop-file-validate: $unexpected"
  failed=1
fi

# --no-net: the screenshot and home page addresses are on the public site,
# which this machine cannot reach. --strict: a warning fails too.
if ! appstreamcli validate --no-net --strict --pedantic "$metainfo"; then
  echo "FAIL: appstreamcli validate"
  failed=1
fi
exit $failed
