# Shared by ./run and ./test: install what is missing, configure and build.
set -euo pipefail
KW_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KW_BUILD="${KW_BUILD:-$KW_ROOT/build}"

kw_install_packages() {
  local missing=() pkg
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg//[[:space:]]/}"
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$KW_ROOT/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# kw_build [target...]: the given targets (and what they need), or everything.
kw_build() {
  local gen=() targets=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  if [ ! -f "$KW_BUILD/CMakeCache.txt" ]; then
    cmake -S "$KW_ROOT" -B "$KW_BUILD" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release
  fi
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$KW_BUILD" --parallel "$(nproc)" "${targets[@]}"
}
