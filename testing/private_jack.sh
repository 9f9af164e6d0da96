# A private JACK server with the dummy driver and the simulated Prophet 12 for the scripts that
# need real MIDI (no sound card, no ALSA sequencer, no realtime rights). Source it; it sets
# jack_work (a folder for logs, removed on exit) and ends every process it started on exit.

jack_work=$(mktemp -d)
jack_pids=()

jack_cleanup() {
  local pid
  for pid in "${jack_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for _ in $(seq 20); do
    local alive=0
    for pid in "${jack_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${jack_pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$jack_work"
}
trap jack_cleanup EXIT

# jack_lock <seconds>: jackd2 names a client's socket after the client and the user, not the
# server, so two runs at once clash even on servers of their own: wait for the other one.
jack_lock() {
  exec 9>"${TMPDIR:-/tmp}/velmar-jack-integration.lock"
  flock -w "$1" 9 || { echo "another JACK run holds the lock"; return 1; }
  bash "$(dirname "${BASH_SOURCE[0]}")/jack_clear_stale.sh"
}

# jack_name <name>: every JACK client started from here on talks to a server of our own, so that
# a user's JACK is never touched. Runs hold the lock, so one name per script is enough, and a
# server of the same name frees the slot a killed one left.
jack_name() {
  export JACK_DEFAULT_SERVER="$1"
  export JACK_NO_AUDIO_RESERVATION=1
}

# jack_server <seconds>: starts that server; its process is jack_pids[0] when it is the first one
# started.
jack_server() {
  # jackd2 keeps its sockets and shared memory under /dev/shm; minimal containers may lack it.
  mkdir -p /dev/shm
  timeout "$1" jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 \
    >"$jack_work/jackd.log" 2>&1 &
  jack_pids+=($!)
  if ! timeout 15 jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 10 >/dev/null 2>&1; then
    echo "the JACK server did not start"; cat "$jack_work/jackd.log"; return 1
  fi
}

# jack_sim <log name> <seconds> <simulator> [options]: starts the simulator and waits until it
# says "ready"; its output goes to $jack_work/<log name>.out and .err.
jack_sim() {
  local name=$1 seconds=$2 pid
  shift 2
  timeout "$seconds" "$@" >"$jack_work/$name.out" 2>"$jack_work/$name.err" &
  pid=$!
  jack_pids+=($pid)
  for _ in $(seq 100); do
    grep -q '^ready$' "$jack_work/$name.out" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the simulator did not open its ports"; cat "$jack_work/$name.err"; return 1
}
