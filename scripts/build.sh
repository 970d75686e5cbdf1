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
sanitize=()
# KAVO_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# KAVO_SANITIZE=thread with ThreadSanitizer (each in a build folder of its own).
case "${KAVO_SANITIZE:-0}" in
  1) checks=address,undefined
     flags="-fsanitize=$checks -fno-omit-frame-pointer -fno-sanitize-recover=undefined" ;;
  thread) checks=thread
     flags="-fsanitize=$checks -fno-omit-frame-pointer" ;;
  *) checks= ;;
esac
if [ -n "$checks" ]; then
  sanitize=("-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
            "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$checks"
            "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=$checks")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${sanitize[@]}" ${KAVO_CMAKE_ARGS:-}
cmake --build "$build" --parallel "${KAVO_BUILD_JOBS:-$(nproc)}" "$@"
