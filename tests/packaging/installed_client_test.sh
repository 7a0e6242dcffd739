#!/usr/bin/env bash
# The package installed into a scratch root (not the build tree, not /usr)
# runs from there against the sample service and shows the home page: the
# installed client finds its plug-in, its web-process extension and its
# artwork beside itself, wherever it is installed.
set -euo pipefail
build="$1"
source "$(dirname "$0")/client_session.sh"

scratch="$session/scratch root"
dpkg-deb -x "$build/package/lorvane.deb" "$scratch"
start_sample_service "$build"
"$scratch/usr/bin/lorvane" > "$session/client.log" 2>&1 &
client=$!
pids+=($client)
wait_for_home_page
check_own_files_found
# The plug-in the running client loaded is the scratch root's.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
if ! grep -qF "$scratch/usr/lib/$multiarch/lorvane/libruvo_common.so" "/proc/$client/maps"; then
  echo "FAIL: the plug-in was not loaded from the installed tree:"
  grep ruvo_common "/proc/$client/maps" || true
  exit 1
fi
# What a person sees: the home page in the window (it paints a moment after
# its content arrived). The last picture stays in the build for people.
shot="$build/package/installed-client.png"
for attempt in $(seq 30); do
  import -window root "$shot"
  shows_home_page "$shot" && break
  sleep 0.5
done
shows_home_page "$shot" > /dev/null || { echo "FAIL: the screen shows no home page: $shot"; exit 1; }
echo "the installed client showed the home page"
