#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine.
#   ./halvorine.sh run    installs what is missing, builds and starts the program
#   ./halvorine.sh test   installs what is missing, builds, and runs every test, then every
#                         test again (the window's included) under AddressSanitizer and
#                         UBSan, then every fuzz target for a short while
# Reading physical drives needs root: sudo -E ./halvorine.sh run (-E keeps the display).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ pkg-config python3
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools libqt5webkit5-dev libqt5svg5-dev
  qhelpgenerator-qt5 qttranslations5-l10n fonts-liberation2
  libblkid-dev libfuse3-dev
  dosfstools mtools exfatprogs exfat-fuse ntfs-3g sleuthkit fdisk util-linux fuse3 e2fsprogs
  xvfb xauth
  clang libclang-rt-14-dev
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

jobs=$(nproc)
fixtures=$PWD/build/fixtures

configure_and_build() { # DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DHALVORINE_FIXTURE_DIR="$fixtures" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  run)
    install_missing
    configure_and_build build
    exec build/app/halvorine
    ;;
  test)
    install_missing
    configure_and_build build
    (cd build && ctest -j "$jobs" --output-on-failure)
    configure_and_build build-asan -DHALVORINE_ENGINE_ONLY=OFF -DHALVORINE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    (cd build-asan && ctest -j "$jobs" --output-on-failure)
    # A short run of every fuzz target (clang, libFuzzer, ASan+UBSan) on seeds from the fixtures.
    HALVORINE_FIXTURES="$fixtures" fuzz/run.sh all 20
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
