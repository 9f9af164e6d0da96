#!/usr/bin/env bash
# Runs the list_ports benchmark against the simulated Prophet 12 on a private JACK server with the
# dummy driver, as the JACK integration test sets them up. Not run by CTest.
# Usage: list_ports_bench.sh <velmar-prophet-sim> <velmar_list_ports_bench> [benchmark options]
set -u
sim=$1
bench=$2
shift 2

# Client sockets of JACK clients clash across servers: wait for a JACK integration run.
exec 9>"${TMPDIR:-/tmp}/velmar-jack-integration.lock"
if ! flock -w 300 9; then
  echo "another JACK run holds the lock"; exit 1
fi

export JACK_DEFAULT_SERVER="velmar-bench-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
mkdir -p /dev/shm

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
if ! timeout 15 jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 10 >/dev/null 2>&1; then
  echo "the JACK server did not start"; cat "$work/jackd.log"; exit 1
fi

"$sim" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^ready$' "$work/sim.out" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q '^ready$' "$work/sim.out" 2>/dev/null; then
  echo "the simulator did not open its ports"; cat "$work/sim.err"; exit 1
fi

"$bench" "$@" 2>"$work/bench.err"
status=$?
((status == 0)) || cat "$work/bench.err"
exit $status
