#!/usr/bin/env bash
# The client under a Wayland compositor: Weston's headless back end, the
# client on GTK's Wayland back end with no X display at all, against the
# sample service. It starts, shows its home page, and Weston's screenshot
# shows its window.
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

# Weston's own screenshot: the working window is on its output. Weston
# places windows where it likes, so look for the window anywhere: its frame
# and page are light, Weston's background and panel are dark grey. The window
# fades in after the page has loaded, so look again until it is opaque.
light=0
for attempt in $(seq 20); do
  rm -f "$session"/wayland-screenshot-*.png
  (cd "$session" && WAYLAND_DISPLAY="$socket" weston-screenshooter > /dev/null 2>&1) || true
  shot="$(ls "$session"/wayland-screenshot-*.png 2> /dev/null || true)"
  if [[ -n "$shot" ]]; then
    cp "$shot" "$build/wayland-working-window.png"
    light="$(convert "$shot" -colorspace Gray -threshold 85% -format '%[fx:mean]' info:)"
    awk -v share="$light" 'BEGIN { exit !(share > 0.25) }' && break
  fi
  sleep 0.5
done
echo "light share of the screen: $light"
awk -v share="$light" 'BEGIN { exit !(share > 0.25) }' || { echo "FAIL: no window on Weston's screen"; exit 1; }
echo "the client showed its home page under Wayland"
