#!/usr/bin/env bash
# Installs what building and testing logconv needs on a fresh Debian 12 machine.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev googletest clang-format)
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
