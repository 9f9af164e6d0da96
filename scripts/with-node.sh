#!/usr/bin/env bash
# with-node.sh <command> [arguments...]: runs the command with the Node.js that builds the web UI
# first on PATH (node-env.sh); the build and the UI's tests call node and npm through it.
source "$(dirname "${BASH_SOURCE[0]}")/node-env.sh"
if ! velmar_use_node; then
  found=$(velmar_machine_node_version)
  case $(uname -m) in
    x86_64 | amd64) todo="scripts/deps.sh installs one" ;;
    *) todo="install one first: scripts/deps.sh brings one for x86-64 only" ;;
  esac
  echo "the web UI needs Node.js 20.19+, 22.12+ or 24+ (this machine has ${found:-none}); $todo" >&2
  exit 1
fi
exec "$@"
