#!/usr/bin/env bash
# The web UI's install and build run once whatever generator builds the program: a fresh
# configure with Unix Makefiles (CMake's default here) and `cmake --build -j --target
# velmar-librarian` succeeds and runs Vite's build once, also when that build is slow (here: it
# waits until the link probe, which the licence texts need, is linked, so that another copy of
# its rule would run beside it).
# Usage: one_ui_build_test.sh <source folder> <work folder, emptied first>
set -u
source_dir=$(realpath "$1")
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
dir=$(realpath "$dir")
runs=$dir/vite-runs.log
probe=$dir/build/app/native/tools/velmar_link_probe

# npm runs its scripts (`npm run build`, so Vite) through this shell.
cat > "$dir/script-shell.sh" <<EOF
#!/bin/sh
case "\$*" in
  *"vite build"*)
    echo "start \$\$" >> "$runs"
    waited=0
    while [ ! -e "$probe" ] && [ \$waited -lt 900 ]; do sleep 1; waited=\$((waited + 1)); done
    sleep 3
    /bin/sh "\$@"
    status=\$?
    echo "end \$\$ \$status" >> "$runs"
    exit \$status
    ;;
esac
exec /bin/sh "\$@"
EOF
chmod +x "$dir/script-shell.sh"
: > "$runs"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if ! env -u CMAKE_GENERATOR cmake -S "$source_dir" -B "$dir/build" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > "$dir/configure.log" 2>&1; then
  echo "FAIL: the configure failed:"; tail -30 "$dir/configure.log"; exit 1
fi

npm_config_script_shell=$dir/script-shell.sh cmake --build "$dir/build" -j "$(nproc)" --target velmar-librarian \
  > "$dir/build.log" 2>&1
status=$?
starts=$(grep -c '^start' "$runs")
failures=0
if ((status != 0)); then
  echo "FAIL: the build failed (exit $status):"; grep -B2 -A10 -i 'error\|another vite' "$dir/build.log" | head -60
  failures=$((failures + 1))
fi
if ((starts != 1)); then
  echo "FAIL: Vite's build ran $starts times:"; cat "$runs"
  failures=$((failures + 1))
fi
if ((failures)); then
  echo "(kept $dir)"; exit 1
fi
echo "one Vite build: $(cat "$runs" | tr '\n' ' ')"
rm -rf "$dir"
