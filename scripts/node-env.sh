# Which Node.js builds the web UI and runs its tests. Sourced by the scripts that need one.
#
# The machine's own node when it is new enough for the UI's build tools (Vite and its Svelte
# plugin want 20.19 or a later 20, 22.12 or a later 22, or 24 and later); otherwise the Node.js and
# npm that scripts/deps.sh installs into scripts/node from its lock file.

# npm's weekly look for a newer npm of its own: its notice ("To update run: npm install -g npm@...")
# advises against the pinned copy, and the look is a registry call that no build needs.
export npm_config_update_notifier=false

velmar_node_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/node
velmar_node_bin=$velmar_node_dir/node_modules/.bin

# velmar_node_new_enough <version as `node --version` prints it>
velmar_node_new_enough() {
  [[ ${1:-} =~ ^v?([0-9]+)\.([0-9]+)\. ]] || return 1
  local major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  case $major in
    20) ((minor >= 19)) ;;
    22) ((minor >= 12)) ;;
    *) ((major >= 24)) ;;
  esac
}

# The version of the node first on PATH, or nothing.
velmar_machine_node_version() {
  command -v node >/dev/null 2>&1 && node --version 2>/dev/null
  return 0
}

# Whether scripts/node holds an installed copy of what its lock file pins.
velmar_node_copy_current() {
  [ -x "$velmar_node_bin/node" ] && [ -x "$velmar_node_bin/npm" ] &&
    [ -e "$velmar_node_dir/node_modules/.package-lock.json" ] &&
    ! [ "$velmar_node_dir/package-lock.json" -nt "$velmar_node_dir/node_modules/.package-lock.json" ]
}

# Puts the project's copy first on PATH unless the machine's node is new enough. Fails when
# neither can build the UI.
velmar_use_node() {
  velmar_node_new_enough "$(velmar_machine_node_version)" && return 0
  [ -x "$velmar_node_bin/node" ] || return 1
  velmar_node_new_enough "$("$velmar_node_bin/node" --version 2>/dev/null)" || return 1
  PATH=$velmar_node_bin:$PATH
  export PATH
}
