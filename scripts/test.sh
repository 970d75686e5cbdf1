#!/usr/bin/env bash
# Installs what is missing, builds Kavo Studio and runs every test.
# The suite runs in a private D-Bus session with an unlocked keyring, a fresh
# HOME and XDG folders, and Qt's offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
build=${KAVO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"

exec dbus-run-session -- bash scripts/test-session.sh "$here/$build" "$@"
