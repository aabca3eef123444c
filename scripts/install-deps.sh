#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Inkvane needs.
# Idempotent: when everything is present it prints nothing and touches nothing.
# With --fuzz it adds what scripts/fuzz.sh builds with.
set -euo pipefail

packages=(
  # build tools
  cmake ninja-build g++ lld ccache pkg-config git
  # Qt 5
  qtbase5-dev qtbase5-private-dev qtbase5-dev-tools libqt5serialport5-dev libqt5svg5-dev
  qt5-image-formats-plugins qttools5-dev-tools
  # libraries
  zlib1g-dev libopencv-core-dev libopencv-imgproc-dev libpolyclipping-dev libdxflib-dev
  libpotrace-dev libudev-dev libbenchmark-dev
  # the picture reader's confinement: its system-call filter, and the font
  # folders it may read
  libseccomp-dev libfontconfig-dev
  # the sandbox the picture reader's server and the outside converters run in
  bubblewrap
  # library archives made by a real tool in the tests
  zip
  # an independent DXF reader that checks the exported files in the tests
  python3 python3-ezdxf
  # the HTTPS test server and its per-run certificates
  openssl
  # fonts
  fonts-inter fonts-dejavu-core
  # outside programs the program runs
  poppler-utils ghostscript libcdr-tools putty-tools curl openssh-server openssh-client
  # headless test and screenshot helpers
  xvfb xauth x11-utils xdotool
  # driving the real program's widgets through the accessibility bus
  python3-pyatspi at-spi2-core dbus-daemon
  # the installer tests: an ordinary account (setpriv), small full disks (mount),
  # a disk that keeps whole seconds (mkfs.ext2), a folder whose file system
  # makes no unnamed files (bindfs) and the peak memory of one process of its
  # own (time)
  util-linux mount e2fsprogs bindfs time
)
# scripts/fuzz.sh alone: clang with libFuzzer and the sanitizers' runtimes.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
