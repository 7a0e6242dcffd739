#!/bin/sh
# own-session.sh COMMAND [ARG...]: runs COMMAND with a headless desktop of its
# own: a network namespace whose only interface is an active loopback
# (scripts/own-network.sh), a virtual X server and a private session bus
# (scripts/headless-session-bus.conf). CTest starts each integration and
# packaging test through it, so tests that run at the same time never meet:
# not on the sample service's fixed address (127.0.0.1:47800), not on the
# bus (a tray watcher, the application's name) and not on the screen (the
# window a test finds, closes or types into, the picture it takes).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${LORVANE_OWN_SESSION_STAGE:-}" != display ]; then
  export LORVANE_OWN_SESSION_STAGE=display
  exec "$here/own-network.sh" "$0" "$@"
fi
unset LORVANE_OWN_SESSION_STAGE

# A display number of its own: the web engine's sandboxed processes reach the
# X server through its socket file, /tmp/.X11-unix/X<number>, which every
# namespace shares. Sessions started at the same moment each hold a lock on
# the number they try (released when the session ends, however it ends),
# and the X server passes over a number another server holds; it writes the
# number to the pipe once it listens (-displayfd).
fifo="$(mktemp -u "${TMPDIR:-/tmp}/own-session.XXXXXX")"
mkfifo "$fifo"
trap 'rm -f "$fifo"' EXIT
number=""
candidate=$((200 + $$ % 700))
for attempt in $(seq 100); do
  candidate=$((candidate + 1))
  # Read-only, as another user's run may have made the file.
  lock="${TMPDIR:-/tmp}/lorvane-display-$candidate.lock"
  [ -e "$lock" ] || : > "$lock" 2> /dev/null || continue
  { exec 9< "$lock"; } 2> /dev/null || continue
  flock -n 9 || continue
  # Without GLX: nothing of the client or the engine draws through it here,
  # and with it every program that opens the display (the toolkit looks at
  # the GL visuals) loads Mesa's software driver, about a third of what a
  # test without a web view costs.
  Xvfb ":$candidate" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -extension GLX 3> "$fifo" 9>&- 2> /dev/null &
  xvfb=$!
  if read -r number < "$fifo" && [ -n "$number" ]; then
    break
  fi
  number=""
  wait "$xvfb" 2> /dev/null || true
done
rm -f "$fifo"
if [ -z "$number" ]; then
  echo "own-session.sh: no virtual X server would start" >&2
  exit 1
fi
trap 'kill "$xvfb" 2> /dev/null || true' EXIT INT TERM
export DISPLAY=":$number"
unset WAYLAND_DISPLAY XAUTHORITY
# The virtual display has no graphics processor, so the engine's painting
# and compositing on one run on Mesa's software rasteriser, which compiles
# each of its shaders anew in every web process (through LLVM: half of what
# a short test costs). The engine paints on the processor and composites
# nothing here; what the tests show (the client's windows, pages, bridge,
# store and dialogs) is the same, and the client itself leaves the engine's
# choices alone. The benches keep the engine's defaults.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
export WEBKIT_DISABLE_COMPOSITING_MODE=1
status=0
dbus-run-session --config-file="$here/headless-session-bus.conf" -- "$@" || status=$?
exit "$status"
