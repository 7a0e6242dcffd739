#!/usr/bin/env bash
# The client under a Wayland compositor: Weston's headless back end, the
# client on GTK's Wayland back end with no X display at all, against the
# sample service. It starts, and Weston's screenshot shows its home page.
set -euo pipefail
build="$1"
source "$(dirname "$0")/client_session.sh"

export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="wayland-lorvane-test"
weston --backend=headless-backend.so --use-pixman --width=1920 --height=1080 --idle-time=0 \
  --socket="$socket" --debug > "$session/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [[ -S "$XDG_RUNTIME_DIR/$socket" ]] && break
  sleep 0.1
done
[[ -S "$XDG_RUNTIME_DIR/$socket" ]] || { echo "Weston did not start"; cat "$session/weston.log"; exit 1; }

start_sample_service "$build"
env -u DISPLAY GDK_BACKEND=wayland WAYLAND_DISPLAY="$socket" "$build/lorvane" > "$session/client.log" 2>&1 &
pids+=($!)
wait_for_home_page
check_own_files_found

# Weston's own screenshot shows the home page in the window, wherever Weston
# placed it. The window fades in after the page has loaded: look again until
# it is there.
shot="$build/wayland-working-window.png"
for attempt in $(seq 30); do
  rm -f "$session"/wayland-screenshot-*.png
  (cd "$session" && WAYLAND_DISPLAY="$socket" weston-screenshooter > /dev/null 2>&1) || true
  if ls "$session"/wayland-screenshot-*.png > /dev/null 2>&1; then
    cp "$session"/wayland-screenshot-*.png "$shot"
    shows_home_page "$shot" && break
  fi
  sleep 0.5
done
shows_home_page "$shot" > /dev/null || { echo "FAIL: Weston's screen shows no home page: $shot"; exit 1; }
echo "the client showed its home page under Wayland"
