#!/usr/bin/env bash
# Installs what is missing and builds Kavo Studio into $KAVO_BUILD_DIR (default
# build/). Arguments are passed to the build, e.g. --target kavo-studio.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
build=${KAVO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" "$@"
