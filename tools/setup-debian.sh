#!/usr/bin/env bash
# Installs what building and testing logconv needs on a fresh Debian 12 machine.
#   tools/setup-debian.sh            the Linux build and its tests
#   tools/setup-debian.sh windows    also the Windows cross build and wine to test it
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev googletest clang-format strace)
for extra in "$@"; do
  case "$extra" in
    windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    *) echo "setup-debian.sh: unknown group '$extra'" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
