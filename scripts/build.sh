#!/usr/bin/env bash
# Installs what is missing and builds Kavo Studio into $KAVO_BUILD_DIR (default
# build/). Arguments are passed to the build, e.g. --target kavo-studio.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

build=${KAVO_BUILD_DIR:-build}

# Setup and configure run only when something they read has changed since
# they last succeeded for this build folder: each keeps a digest of its inputs
# there. (Edits to the CMake files themselves are caught by the build, which
# configures again on its own when one changes.)
digest() { sha256sum | cut -d' ' -f1; }
stamp_matches() { [ -f "$build/$1" ] && [ "$(cat "$build/$1")" = "$2" ]; }
write_stamp() { mkdir -p "$build" && printf '%s' "$2" > "$build/$1.new" && mv -f "$build/$1.new" "$build/$1"; }

# What setup depends on: its own package list, the installed packages (the
# package database changes with every install or removal), the JavaScript
# peers' lock file and what is installed from it, and the Node.js found.
setup_inputs() {
  {
    cat scripts/setup.sh
    stat -c '%n %s %Y' /var/lib/dpkg/status 2>/dev/null || true
    cat tests/node/package-lock.json tests/node/node_modules/.kavo-lock.sha256 2>/dev/null || true
    command -v node npm || true
  } | digest
}
if ! stamp_matches .kavo-setup.sha256 "$(setup_inputs)"; then
  bash scripts/setup.sh
  # Taken after setup: installing packages changes the database it reads.
  write_stamp .kavo-setup.sha256 "$(setup_inputs)"
fi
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
configure=(cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${sanitize[@]}" ${KAVO_CMAKE_ARGS:-})
# What configure depends on beyond the CMake files: its arguments, the CMake
# it runs, and a build folder that still holds what it generated.
configure_inputs() {
  {
    printf '%s\n' "${configure[@]}"
    stat -c '%n %s %Y' "$(command -v cmake)"
    if [ -f "$build/build.ninja" ] && [ -f "$build/CMakeCache.txt" ]; then echo generated; fi
  } | digest
}
if ! stamp_matches .kavo-configure.sha256 "$(configure_inputs)"; then
  "${configure[@]}"
  write_stamp .kavo-configure.sha256 "$(configure_inputs)"
fi
cmake --build "$build" --parallel "${KAVO_BUILD_JOBS:-$(nproc)}" "$@"
