#!/usr/bin/env bash
# Installs what is missing, builds the client with the local preset, starts
# the bundled sample service and runs the client against it.
#
# With a display the client runs until you quit it (tray menu "Quit", or
# Ctrl-C here). Without one it runs under a virtual display, saves a
# screenshot of the launch window and one of the working window, and stops.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" local

build="$root/build/local"
client="$build/lorvane"
service="$build/lorvane-sample-service"
port=47800
control="http://127.0.0.1:$port/__control"
out="$build/run"
mkdir -p "$out"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

"$service" --port "$port" > "$out/sample-service.out" 2> "$out/sample-service.log" &
pids+=($!)
for _ in $(seq 100); do
  grep -q "listening on" "$out/sample-service.out" 2>/dev/null && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "The sample service did not start:" >&2
    cat "$out/sample-service.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Sample service: $(head -n1 "$out/sample-service.out")"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$client" "$@"
  exit $?
fi

echo "No display: running under a virtual X server."
# The local service answers at once; hold the home page back a little so
# the launch window shows long enough to be photographed.
curl -fsS -X POST "$control/delays?path=/app/recents&ms=6000" > /dev/null
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
  sleep 0.1
done
export DISPLAY="$display"
NO_AT_BRIDGE=1 dbus-run-session --config-file="$root/scripts/headless-session-bus.conf" -- "$client" "$@" > "$out/client.log" 2>&1 &
pids+=($!)

sleep 3.5
import -window root "$out/launch-window.png"
echo "Launch window:  $out/launch-window.png"
sleep 9
import -window root "$out/working-window.png"
echo "Working window: $out/working-window.png"
echo "Client output:  $out/client.log"
