#!/usr/bin/env bash
# Installs every Debian package Vantorell needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  librubberband-dev rubberband-cli zlib1g-dev rapidjson-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-dnn-dev python3-onnx python3-numpy
  clang libclang-rt-14-dev
  fonts-inter fonts-noto-core fonts-material-design-icons-iconfont
  ffmpeg xvfb xauth xdotool openbox dbus dbus-x11 gnome-keyring libxml2-utils
  libgl-dev libxkbcommon-dev
  pulseaudio python3 git
)

echo "setup: checking the packages Vantorell needs…"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null && ! sudo -v 2>/dev/null; then
    echo "setup: installing packages needs root, and sudo is not available to you. As root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "or run scripts/setup.sh once as root (su -c 'bash scripts/setup.sh'), then run this command again." >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
