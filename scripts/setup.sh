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
  python3 sox curl libbenchmark-dev
)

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
