#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the program and what it finds beside itself; scripts/test.sh builds the tests.
cmake --build build -j "$(nproc)" --target velmar-librarian
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on: set DISPLAY or WAYLAND_DISPLAY." >&2
  exit 1
fi
exec build/app/native/velmar-librarian
