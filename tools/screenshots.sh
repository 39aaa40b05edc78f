#!/usr/bin/env bash
# tools/screenshots.sh [--lang LANG] [SCENE...]: builds the program and its fixture images,
# then writes PNGs of the window's scenes into build/screenshots/ under Xvfb at a fixed
# screen and DPI, so that pictures come out the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${HALVORINE_BUILD:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target screenshots
# The failing disk of a scene, where libfuse3 is installed (the scene is left out elsewhere).
cmake --build "$build" --target badsectorfs >/dev/null 2>&1 || true
fixtures=$(sed -n 's/^HALVORINE_FIXTURE_DIR:PATH=//p' "$build/CMakeCache.txt")
fixtures=${fixtures:-$PWD/$build/fixtures}
# Every fixture family a scene may name (each is made once and kept).
(cd "$build" && ctest -R '^fixture_' -j "$(nproc)" >/dev/null) || echo "some fixture images could not be made" >&2
export HALVORINE_FIXTURES=$fixtures
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/halvorine-ui-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tools/screenshots/screenshots" --out "$PWD/$build/screenshots" "$@"
