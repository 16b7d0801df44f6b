#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; installs only
# what is missing, so a second run costs a second. Usage: deps.sh [build|run|test|bench|package]
set -euo pipefail
what=${1:-test}

build=(cmake ninja-build g++ pkg-config libssl-dev
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev qtmultimedia5-dev
  libqt5multimedia5-plugins libqt5opengl5-dev qttools5-dev-tools qttools5-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev
  libcpp-httplib-dev)
runtime=(python3 xvfb xauth pulseaudio pulseaudio-utils libgl1-mesa-dri xdotool ffmpeg espeak-ng
  dnsmasq-base iproute2 util-linux openssl ca-certificates imagemagick sqlite3 dbus-daemon)
fonts=(fonts-noto-core python3-fonttools python3-munkres python3-unicodedata2)
testing=(clang libclang-rt-14-dev)
# dpkg-shlibdeps computes the package's dependencies; the validators and setxkbmap (the Persian
# keyboard layout of the key tests) check the package and the shortcuts.
package=(dpkg-dev file binutils)
checks=(desktop-file-utils appstream x11-xkb-utils)
bench=(mpv time)

pkgs=("${build[@]}" "${runtime[@]}" "${fonts[@]}")
case "$what" in
  build) pkgs=("${build[@]}") ;;
  run) ;;
  test) pkgs+=("${testing[@]}" "${package[@]}" "${checks[@]}") ;;
  bench) pkgs+=("${testing[@]}" "${bench[@]}") ;;
  package) pkgs=("${build[@]}" "${package[@]}") ;;
  *) echo "usage: $0 [build|run|test|bench|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
apt_opts=(-o DPkg::Lock::Timeout=600 -q)
$SUDO apt-get "${apt_opts[@]}" update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${apt_opts[@]}" install -y --no-install-recommends "${missing[@]}"
