#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with, and the further
# ones named as arguments (scripts/install-deps.sh clang libclang-rt-dev).
# Quick when all is there: apt is only asked when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-log1.81-dev libboost-thread1.81-dev
  libboost-filesystem1.81-dev libboost-regex1.81-dev libboost-date-time1.81-dev
  libboost-system1.81-dev
  pybind11-dev nlohmann-json3-dev libflatbuffers-dev flatbuffers-compiler
  libzip-dev zlib1g-dev libzstd-dev libbz2-dev liblzma-dev libssl-dev
  libtiff-dev libjpeg-dev libusb-1.0-0-dev libudev-dev
  libavdevice-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  qt6-base-dev qt6-serialport-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: installing packages needs root, and sudo is not installed." >&2
    echo "Run as root: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
