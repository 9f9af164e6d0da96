#!/usr/bin/env bash
# No npm that the build or the tests run looks for a newer npm or prints its "npm notice" lines.
# npm looks once a week, timed by a file beside its cache: a fresh cache makes the look due. A
# local registry offers a newer npm, so that a look, where made, always ends in the notice; a
# control run that asks for the look shows that it would.
# Usage: npm_quiet_test.sh <scripts folder> <build-web-ui.sh>
set -u
scripts=$(cd "$1" && pwd)
build_web_ui=$(realpath "$2")
work=$(mktemp -d)
registry_pid=
trap '[ -n "$registry_pid" ] && kill "$registry_pid" 2>/dev/null; rm -rf "$work"' EXIT

source "$scripts/node-env.sh"
velmar_use_node || { echo "FAIL: no Node.js for the web UI here"; exit 1; }

# The registry: any npm version asked for is 99.0.0; every request is logged.
cat > "$work/registry.mjs" <<'EOF'
import { createServer } from 'node:http';
import { appendFileSync } from 'node:fs';
const log = process.argv[2];
const server = createServer((req, res) => {
  appendFileSync(log, `${req.method} ${req.url}\n`);
  if (req.url.replace(/^\/+/, '').split('?')[0] !== 'npm') {
    res.writeHead(404, { 'content-type': 'application/json' });
    res.end('{"error":"not found"}');
    return;
  }
  const version = '99.0.0';
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify({
    name: 'npm',
    'dist-tags': { latest: version },
    versions: { [version]: { name: 'npm', version, dist: { tarball: `http://127.0.0.1/npm-${version}.tgz` } } },
  }));
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
EOF
: > "$work/requests.log"
node "$work/registry.mjs" "$work/requests.log" > "$work/port" &
registry_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
[ -n "$port" ] || { echo "FAIL: the local registry did not start"; exit 1; }

# A package without dependencies (and a script to run): npm ci needs nothing from the registry.
mkdir -p "$work/ui"
echo '{ "name": "quiet-fixture", "version": "1.0.0", "private": true, "scripts": { "hello": "echo hello" } }' > "$work/ui/package.json"
echo '{ "name": "quiet-fixture", "version": "1.0.0", "lockfileVersion": 3, "requires": true,
  "packages": { "": { "name": "quiet-fixture", "version": "1.0.0" } } }' > "$work/ui/package-lock.json"

failures=0
# run <case> <expect: quiet|notice> <command...>: in an environment that npm does not take for a
# CI machine (it never looks there), with a fresh HOME and cache and the local registry.
run() {
  local case=$1 expect=$2; shift 2
  rm -rf "$work/home" "$work/ui/node_modules"
  mkdir -p "$work/home"
  : > "$work/requests.log"
  local out
  out=$(cd "$work/ui" && env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 \
    npm_config_cache="$work/home/npm-cache/_cacache" npm_config_registry="http://127.0.0.1:$port/" \
    "$@" 2>&1)
  local status=$?
  local looked=0
  grep -q '^GET /npm' "$work/requests.log" && looked=1
  if ((status != 0)); then
    echo "FAIL [$case]: exit $status:"; echo "$out"; failures=$((failures + 1))
  elif [ "$expect" = quiet ] && { grep -q 'npm notice' <<<"$out" || ((looked)); }; then
    echo "FAIL [$case]: npm looked for its own updates (looked=$looked):"; echo "$out"; failures=$((failures + 1))
  elif [ "$expect" = notice ] && ! { grep -q 'npm notice' <<<"$out" && ((looked)); }; then
    echo "FAIL [$case]: no update notice where npm was asked to look (looked=$looked):"; echo "$out"
    failures=$((failures + 1))
  else
    echo "ok [$case]"
  fi
}

# The control: the same install with the look asked for prints the notice.
run "control: update check on" notice npm --update-notifier=true ci --no-audit --no-fund
# The UI's install as the build runs it.
run "the UI's install" quiet bash "$scripts/with-node.sh" bash "$build_web_ui" install . "$work/ui/installed.stamp"
# npm ci as the scenarios' runner and deps.sh run it, after node-env.sh.
run "npm ci after node-env.sh" quiet bash -c 'source "$1" && velmar_use_node && npm ci --no-audit --no-fund --loglevel=error' \
  quiet "$scripts/node-env.sh"
# The UI's tests and type check go through with-node.sh too.
run "npm run through with-node.sh" quiet bash "$scripts/with-node.sh" npm run hello

((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "npm stays quiet"
