# What bench/run.sh and bench/count.sh share: their usage text and messages, installing Debian
# packages, and building logconv with the programs under bench/. Sourced, not run.

# The comment block atop the script, less its comment marks.
usage() {
  awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"
}
bad_usage() {
  usage >&2
  exit 2
}
bad_value() {
  printf 'bench/%s: %s\n' "$(basename "$0")" "$*" >&2
  exit 2
}
say() { printf '== %s\n' "$*" >&2; }

# The executable that --logconv names, as an absolute path.
absolute_logconv() {
  { [ -f "$1" ] && [ -x "$1" ]; } || bad_value "--logconv: $1 is not an executable file"
  printf '%s/%s\n' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")"
}

# Installs packages with apt-get, through sudo where not root, updating the package lists first
# where a plain install fails; says so where it cannot.
apt_install() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  say "installing $*"
  local install=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@")
  { "${install[@]}" || { "${sudo[@]}" apt-get update && "${install[@]}"; }; } >/dev/null 2>&1 ||
    say "could not install $*"
}
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

# Builds logconv and the programs under bench/ in directory $2 from the sources in $1 (Release,
# without the tests).
build_bench() {
  say "building (Release) in $2"
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$1" -B "$2" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DLOGCONV_BENCH=ON \
    -DLOGCONV_TESTS=OFF >/dev/null
  cmake --build "$2" -j2 >/dev/null
}
