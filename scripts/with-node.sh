#!/usr/bin/env bash
# with-node.sh <command> [arguments...]: runs the command with the Node.js that builds the web UI
# first on PATH (node-env.sh); the build and the UI's tests call node and npm through it.
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh"
if ! velmar_use_node; then
  found=$(velmar_machine_node_version)
  echo "the web UI needs Node.js 20.19+, 22.12+ or 24+ (this machine has ${found:-none}); scripts/deps.sh installs one" >&2
  exit 1
fi
exec "$@"
