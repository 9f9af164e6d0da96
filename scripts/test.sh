#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Exits non-zero when any suite fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh
# deps.sh installs JACK, so the JACK integration test may not skip here.
export VELMAR_REQUIRE_JACK=1

passed=0
failed=0
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== $name FAILED"; fi
}

build_native() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_WERROR=ON >/dev/null &&
  cmake --build build -j "$jobs"
}

fuzz() {
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMAR_FUZZ=ON >/dev/null &&
  cmake --build build-fuzz -j "$jobs" || return 1
  local seconds=${VELMAR_FUZZ_SECONDS:-15} ok=0 f
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    local corpus="build-fuzz/corpus/$(basename "$f")"
    mkdir -p "$corpus"
    echo "fuzzing $(basename "$f") for ${seconds}s"
    "$f" -max_total_time="$seconds" -print_final_stats=0 "$corpus" > "build-fuzz/$(basename "$f").log" 2>&1 ||
      { tail -40 "build-fuzz/$(basename "$f").log"; ok=1; }
  done
  return $ok
}

ctest_all() {
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
}

# The same tests once more in a sanitizer build: sanitized <folder> <flags> [ctest options].
sanitized() {
  local dir=$1 flags=$2; shift 2
  # The Qt shell and the web UI are left out: the sanitizers cover the native libraries.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SHELL=OFF \
    -DCMAKE_CXX_FLAGS="-O1 -fno-omit-frame-pointer $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null &&
  { cmake --build "$dir" -j "$jobs" > "$dir/build.log" 2>&1 || { tail -60 "$dir/build.log"; false; }; } &&
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "$@"
}
# Memory errors, leaks and undefined behaviour.
asan() { sanitized build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined"; }
# Data races; the JACK test is left out, its server libraries are not instrumented.
tsan() { sanitized build-tsan "-fsanitize=thread" -E jack_integration_test; }

suite "native build" build_native || true
if ((failed == 0)); then
  suite "fuzz" fuzz
  suite "address sanitizer" asan
  suite "thread sanitizer" tsan
  suite "ctest" ctest_all
fi

echo "suites: $passed passed, $failed failed"
((failed == 0))
