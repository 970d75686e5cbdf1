#!/usr/bin/env bash
# Installs what is missing, builds Kavo Studio and runs every test.
# The suite runs in a private D-Bus session with an unlocked keyring, a fresh
# HOME and XDG folders, and Qt's offscreen platform.
#
# --sanitize (or KAVO_SANITIZE=1) builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into a folder of its own (build-asan unless
# KAVO_BUILD_DIR says otherwise) and fails on any report, including leaks.
# --thread-sanitize (KAVO_SANITIZE=thread) does the same with ThreadSanitizer
# in build-tsan; Qt and FFmpeg aren't built for it, so it is a tool to run by
# hand on the threaded tests, not part of CI.
# Other arguments go to ctest, e.g. -R 'core/'.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

args=()
for arg in "$@"; do
  if [ "$arg" = --sanitize ]; then
    export KAVO_SANITIZE=1
  elif [ "$arg" = --thread-sanitize ]; then
    export KAVO_SANITIZE=thread
  else
    args+=("$arg")
  fi
done

if [ "${KAVO_SANITIZE:-0}" != 0 ]; then
  [ "$KAVO_SANITIZE" = thread ] && build=${KAVO_BUILD_DIR:-build-tsan} || build=${KAVO_BUILD_DIR:-build-asan}
  # Timings under the sanitizers mean nothing, so the benchmarks aren't built.
  export KAVO_CMAKE_ARGS="-DKAVO_BUILD_BENCH=OFF ${KAVO_CMAKE_ARGS:-}"
else
  build=${KAVO_BUILD_DIR:-build}
fi
KAVO_BUILD_DIR=$build bash scripts/build.sh

exec dbus-run-session -- bash scripts/test-session.sh "$here/$build" "${args[@]}"
