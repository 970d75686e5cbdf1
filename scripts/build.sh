#!/usr/bin/env bash
# Installs what is missing and builds Kavo Studio into $KAVO_BUILD_DIR (default
# build/). Arguments are passed to the build, e.g. --target kavo-studio.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
build=${KAVO_BUILD_DIR:-build}
launcher=()
# A compiler cache, where one is installed, makes rebuilds of several work trees cheap.
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${KAVO_CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)" "$@"
