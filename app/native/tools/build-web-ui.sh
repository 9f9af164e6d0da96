#!/usr/bin/env bash
# The web UI's build steps, run by CMake:
#   build-web-ui.sh install <app folder> <stamp>
#     npm ci, when node_modules is missing or older than package-lock.json
#   build-web-ui.sh build <app folder> <output folder> <stamp>
#     npm run build into <output folder>
#   build-web-ui.sh licences <app folder> <the build's record> <native library list> <output .json>
#     the Licences dialog's texts, from what the build bundled and the program's libraries
set -euo pipefail
mode=$1
cd "$2"
# Every build folder shares app/node_modules: an install waits for running builds and the other way round.
exec 9<package-lock.json
case $mode in
  install)
    flock -x 9
    if [ ! -d node_modules ] || [ ! -e node_modules/.package-lock.json ] ||
       [ package-lock.json -nt node_modules/.package-lock.json ]; then
      npm ci --no-audit --no-fund
    fi
    touch "$3"
    ;;
  build)
    flock -s 9
    npm run build --silent -- --outDir "$3" --emptyOutDir --logLevel warn
    touch "$4"
    ;;
  licences)
    flock -s 9
    node "$(dirname "$(realpath "$0")")/licence-texts.mjs" "$PWD" "$3" "$4" "$5"
    ;;
  *)
    echo "build-web-ui.sh: unknown step $mode" >&2
    exit 2
    ;;
esac
