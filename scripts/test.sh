#!/usr/bin/env bash
# Installs what is missing, builds Kavo Studio and runs every test.
# The suite runs in a private D-Bus session with an unlocked keyring, a fresh
# HOME and XDG folders, and Qt's offscreen platform.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

build=${KAVO_BUILD_DIR:-build}
KAVO_BUILD_DIR=$build bash scripts/build.sh

exec dbus-run-session -- bash scripts/test-session.sh "$here/$build" "$@"
