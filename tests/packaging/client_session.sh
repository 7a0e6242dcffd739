# Sourced by the tests that start a client as a person would: a private
# HOME, the sample service on its usual port, and waiting for the home page.
# Everything started here is stopped on exit.

session="$(mktemp -d)"
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  # The client's web processes end a moment after it and may still be
  # writing their caches.
  for _ in $(seq 50); do
    rm -rf "$session" 2> /dev/null && break
    sleep 0.1
  done
  return 0
}
trap stop_all EXIT

export HOME="$session/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_DATA_HOME/Lorvane" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The local log records everything, so a missing file shows there.
printf '[Main]\nLogLevel = debug\n' > "$XDG_DATA_HOME/Lorvane/config.ini"
control="http://127.0.0.1:47800/__control"

start_sample_service() {
  "$1/lorvane-sample-service" --port 47800 > "$session/service.out" 2> "$session/service.log" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q "listening on" "$session/service.out" 2> /dev/null && return 0
    sleep 0.1
  done
  echo "the sample service did not start"
  cat "$session/service.log"
  exit 1
}

# Waits until the client's home page has fetched its content and the
# client's start-up record reached the log store.
wait_for_home_page() {
  for _ in $(seq 600); do
    if curl -fsS "$control/requests?path=/content/recents.json" | grep -q '"path"' &&
       curl -fsS "$control/log-records" | grep -q 'app started, cost: '; then
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL: no home page within 60 s"
  cat "$session/client.log"
  exit 1
}

# What only a client that found its own files can do: the web-process
# extension kept the blocked script from reaching the service, and the
# local log names no missing file.
check_own_files_found() {
  if curl -fsS "$control/requests?path=/static/js/ajaxhook" | grep -q '"path"'; then
    echo "FAIL: the blocked script reached the service: the web-process extension is not loaded"
    exit 1
  fi
  if grep -i "missing\|cannot find" "$XDG_DATA_HOME"/Lorvane/logs/*.log; then
    echo "FAIL: the client missed one of its files"
    exit 1
  fi
}

# Whether a screenshot shows the sample home page: its blue (the Refresh
# button, the first template, the mind-map badges) covers a few thousand
# pixels, where a blank or still loading window has none.
shows_home_page() {
  local share
  share="$(convert "$1" -fuzz 5% -fill black +opaque '#4F6BED' -fill white -opaque '#4F6BED' \
           -colorspace Gray -format '%[fx:mean]' info:)"
  echo "home page blue: $share of the screen"
  awk -v share="$share" 'BEGIN { exit !(share > 0.003) }'
}
