#!/usr/bin/env bash
# Installs everything the launcher needs to build, run and test on Debian 12.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # build
  build-essential cmake ninja-build pkg-config git lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev libbz2-dev libzstd-dev
  libisal-dev libbrotli-dev libicu-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  # Windows: resource check, cross build of the platform layer, its tests under Wine
  binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  mingw-w64-x86-64-dev wine wine64
  # Windows: the back end's libraries cross-built from source (scripts/windows_deps.sh)
  libz-mingw-w64-dev nasm icu-devtools
  # tests: window, driver, fixtures, sanitizers, fuzzing
  xvfb xauth x11-utils webkit2gtk-driver dbus-x11 at-spi2-core libxtst-dev
  clang libclang-rt-14-dev llvm
  python3 zip unzip libarchive-tools nginx brotli strace
  # media playback inside the web view and the demo media set
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav ffmpeg sox fonts-dejavu-core
  # front end
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  # node and npm already come with the machine image on some hosts; keep those.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    filtered=()
    for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
    missing=("${filtered[@]}")
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Front-end packages, from the lock file when it is there.
if [ -f "$here/frontend/package.json" ]; then
  cd "$here/frontend"
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi
  fi
fi
echo "setup: done"
