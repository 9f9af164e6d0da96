#!/usr/bin/env bash
# Runs the list_ports benchmark against the simulated Prophet 12 on a private JACK server with the
# dummy driver, as the JACK integration test sets them up. Not run by CTest.
# Usage: list_ports_bench.sh <velmar-prophet-sim> <velmar_list_ports_bench> [benchmark options]
set -u
sim=$1
bench=$2
shift 2
. "$(dirname "$0")/../private_jack.sh"

jack_lock 300 || exit 1
jack_name velmar-bench
jack_server 600 || exit 1
jack_sim sim 600 "$sim" || exit 1

"$bench" "$@" 2>"$jack_work/bench.err"
status=$?
((status == 0)) || cat "$jack_work/bench.err"
exit $status
