#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent, and silent when everything is already there.
set -euo pipefail

APT_PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libfmt-dev libexpected-dev libutf8proc-dev nlohmann-json3-dev libtomlplusplus-dev
  librtmidi-dev jackd2
  libbrotli-dev openssl
  qpdf poppler-utils
  # the desktop shell
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-webengine-dev-tools libqt6webenginecore6-bin
  # the embedded fonts, the user guide and the icon
  fonts-jetbrains-mono fonts-hack groff ghostscript librsvg2-bin
  # the end-to-end tests drive the real window on a virtual X display
  xvfb xauth xdotool x11-utils
)
# The web UI is built with Node.js and npm; the machine's own are used when present.
if ! command -v npm >/dev/null 2>&1; then APT_PACKAGES+=(nodejs npm); fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable realtime scheduling; answer it up front.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections 2>/dev/null || true
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The web UI's build tools need Node.js 20.19 or newer; Debian 12's own package is older.
node_version=$(node -p 'process.versions.node' 2>/dev/null || echo 0)
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
  echo "deps: the web UI needs Node.js 20.19 or newer; this machine has ${node_version}" >&2
  exit 1
fi
