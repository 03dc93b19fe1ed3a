#!/usr/bin/env bash
# Installs what building and testing logconv needs on a fresh Debian 12 machine.
#   tools/setup-debian.sh            the Linux build and its tests (what the README's commands use)
#   tools/setup-debian.sh windows    also the Windows cross build and wine to test it
#   tools/setup-debian.sh arm64      also the Linux ARM64 cross build and qemu to test it
#   tools/setup-debian.sh fuzz       also clang and libFuzzer for the fuzz targets
#   tools/setup-debian.sh format     also clang-format, which CI checks the sources with
#   tools/setup-debian.sh package    also lintian, which CI checks the Debian package with
set -euo pipefail
# Ninja is the generator of every preset; tzdata gives the zone tests their zones; strace lets
# a test count the write calls (it skips itself without).
# For Windows, bsdutils has script(1), which gives the tests under wine a console, and
# strip-nondeterminism makes the ZIP the same bytes wherever it is packed (see
# cmake/normalize-zip.cmake).
packages=(g++ cmake ninja-build libgtest-dev tzdata strace)
for extra in "$@"; do
  case "$extra" in
    windows)
      packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest bsdutils strip-nondeterminism)
      ;;
    arm64) packages+=(g++-aarch64-linux-gnu qemu-user googletest) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    format) packages+=(clang-format) ;;
    package) packages+=(lintian) ;;
    *) echo "setup-debian.sh: unknown group '$extra'" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
