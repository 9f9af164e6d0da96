#!/usr/bin/env bash
# jackd2 keeps a fixed number of server slots in /dev/shm and frees a dead server's slot only when
# a server of the same name starts again, so killed servers fill it up until no server starts
# ("Too many servers already active"). With no jackd running at all, everything JACK left there is
# stale: remove it. Run it holding the JACK lock.
pgrep -x jackd >/dev/null 2>&1 && exit 0
rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_db-* /dev/shm/jack_sem.*
exit 0
