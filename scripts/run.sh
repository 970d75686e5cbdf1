#!/usr/bin/env bash
# Installs what is missing, builds Kavo Studio and starts its window.
# Arguments go to the program, e.g. --screenshot DIR or --version.
# When nothing changed since the last start, the build finds nothing to do and
# skips the setup and the configure (see build.sh), so the window opens at once.
# Without a display (no DISPLAY or WAYLAND_DISPLAY, no QT_QPA_PLATFORM) the
# window opens on a private virtual X server (Xvfb) instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

build=${KAVO_BUILD_DIR:-build}
KAVO_BUILD_DIR=$build bash scripts/build.sh --target kavo-studio

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found; starting Kavo Studio on a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/kavo-studio" "$@"
fi
exec "$build/kavo-studio" "$@"
