#!/usr/bin/env bash
# Cross-builds the Windows program (the windows preset: mingw-w64, static, with its version
# resource and manifest) and runs its tests under wine. Needs, on Debian 12:
#   apt-get install -y wine wine64 g++-mingw-w64-x86-64-posix googletest ninja-build
# and script(1) from bsdutils, for the tests on a console (they are skipped without it).
# wine gets a private prefix in the build tree, and one persistent server whose services are
# started with every standard stream on /dev/null: GoogleTest's discovery runs the test
# programs under wine while building, and a run whose process starts those services has its
# pipes held open by them for seconds (or for ever, under a persistent server).
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver ninja; do
  command -v "$tool" >/dev/null || {
    echo "test-windows.sh: $tool is missing; install wine wine64 g++-mingw-w64-x86-64-posix" \
      "googletest ninja-build" >&2
    exit 1
  }
done

mkdir -p build/windows
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all LC_ALL=C.UTF-8

stop_wine() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
}
trap stop_wine EXIT

echo "== wine prefix ($WINEPREFIX)"
stop_wine
wineboot -i </dev/null >/dev/null 2>&1
stop_wine
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1

echo "== windows"
cmake --workflow --preset windows </dev/null

echo "== windows: logconv.exe imports"
dlls=$(x86_64-w64-mingw32-objdump -p build/windows/logconv.exe | sed -n 's/^\s*DLL Name: //p')
echo "$dlls"
unexpected=$(echo "$dlls" | grep -viE '^(KERNEL32|msvcrt|SHELL32)\.dll$' || true)
if [ -n "$unexpected" ]; then
  echo "test-windows.sh: logconv.exe needs DLLs that Windows does not have: $unexpected" >&2
  exit 1
fi

echo "== windows: logconv.exe resources (read back by windres)"
resources=$(x86_64-w64-mingw32-windres -i build/windows/logconv.exe -O rc)
sed -n '/VERSIONINFO/,/^END/p' <<<"$resources"
for wanted in 'VALUE "ProductVersion"' 'VALUE "FileDescription"' '<ws2:longPathAware>true</ws2:longPathAware>'; do
  grep -qF "$wanted" <<<"$resources" || {
    echo "test-windows.sh: logconv.exe lacks $wanted in its resources" >&2
    exit 1
  }
done
