#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/app/native/velmar-librarian ]; then
  exec build/app/native/velmar-librarian "$@"
fi
echo "The libraries and their tests are built; the desktop application is not part of this build yet."
