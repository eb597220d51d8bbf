#!/usr/bin/env bash
# check-packages.sh fails when a build uses a package that the lists leave out:
#   check-packages-test.sh BUILD_TREE PACKAGE...
# (the tree and lists ./dev has just checked). A small project that includes one package's
# header, links another's library by -l and a third's by its path is checked against lists
# with and without them; then the real tree, against its lists less libstb-dev.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

[ $# -ge 2 ] || { echo "usage: check-packages-test.sh BUILD_TREE PACKAGE..." >&2; exit 2; }
tree=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/planted"
cat >"$work/planted/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(planted LANGUAGES CXX)
add_executable(uses_header uses_header.cpp)
add_executable(links_by_name plain.cpp)
target_link_libraries(links_by_name PRIVATE gif)
find_library(Z_LIBRARY z REQUIRED)
add_executable(links_by_path plain.cpp)
target_link_libraries(links_by_path PRIVATE ${Z_LIBRARY})
CMAKE
printf '#include <png.h>\n#include <vector>\nint main() { return std::vector<int>(PNG_LIBPNG_VER_MAJOR).empty(); }\n' \
  >"$work/planted/uses_header.cpp"
printf 'int main() { return 0; }\n' >"$work/planted/plain.cpp"
cmake -S "$work/planted" -B "$work/planted/build" -G Ninja >"$work/planted.log" 2>&1 &&
  cmake --build "$work/planted/build" >>"$work/planted.log" 2>&1 || { cat "$work/planted.log" >&2; exit 1; }

# expect_failure WHAT OUTPUT-PATTERN... -- TREE PACKAGE...: the check fails and says each pattern.
expect_failure() {
  local what=$1 patterns=() pattern status
  shift
  while [ "$1" != -- ]; do patterns+=("$1"); shift; done
  shift
  if "$here/check-packages.sh" "$@" >"$work/out" 2>&1; then status=0; else status=$?; fi
  check_same "$what: the check fails" 1 "$status"
  for pattern in "${patterns[@]}"; do
    check "$what: the check says \"$pattern\"" grep -q -- "$pattern" "$work/out"
  done
}

planted=$work/planted/build
expect_failure "a header, a library by name and one by path of packages not listed" \
  "^FAILED: .* uses libpng-dev (/usr/include/png\.h)" \
  "^FAILED: .* uses libgif-dev (/usr/lib/.*/libgif\.so)" \
  "^FAILED: .* uses zlib1g-dev (/usr/lib/.*/libz\.so)" \
  -- "$planted" g++ cmake ninja-build
expect_failure "only libpng-dev listed" "uses libgif-dev" -- "$planted" g++ libpng-dev
check "libpng-dev listed: its header and zlib1g-dev, which it depends on, are allowed" \
  bash -c '! grep -q "libpng-dev\|zlib1g-dev" "$1"' no-png "$work/out"
# g++ brings the C and C++ library headers only as dependencies of dependencies.
check "with every package listed the check passes" \
  "$here/check-packages.sh" "$planted" g++ libgif-dev libpng-dev >/dev/null

# The mistake this check was made for: the platform tests include stb_image.h.
lists=()
for package in "$@"; do
  [ "$package" = libstb-dev ] || lists+=("$package")
done
expect_failure "$tree without libstb-dev" "uses libstb-dev (/usr/include/stb/" -- "$tree" "${lists[@]}"

finish "packages-test"
