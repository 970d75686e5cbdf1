#!/usr/bin/env bash
# Installs what Kavo Studio needs to build, run and test on Debian 12.
# Run as root. Only packages that are missing are installed; apt-get update runs once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-websockets-dev
  qt6-qpa-plugins libqt6opengl6-dev libgl-dev libxkbcommon-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  ffmpeg
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  xvfb xauth fontconfig
  fonts-urw-base35 fonts-liberation2 fonts-dejavu-core fonts-noto-color-emoji
  nginx-light libnginx-mod-rtmp stunnel4 openssl ca-certificates
  python3 sox curl libbenchmark-dev ccache linux-perf
  fonts-noto-core fonts-noto-cjk
  qt6-image-formats-plugins libheif-dev libheif-examples
  pulseaudio pulseaudio-utils
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  inspircd espeak-ng
)
# The JavaScript test peers run on the machine's Node.js; Debian's is installed
# only where there is none.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing; run this script as root to install them: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# JavaScript peers of the tests, pinned by tests/node/package-lock.json and kept
# inside the tests folder (never installed globally). Reinstalled when the lock
# file changes.
node_dir=$(cd "$(dirname "$0")/.." && pwd)/tests/node
if [ -f "$node_dir/package-lock.json" ]; then
  stamp=$node_dir/node_modules/.kavo-lock.sha256
  want=$(sha256sum "$node_dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
    printf '%s' "$want" > "$stamp"
  fi
fi
