# Shared by the install checks: each check prints a line only when it fails, and finish sums up.

checks=0
failures=0

# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  checks=$((checks + 1))
  if ! "$@"; then
    failures=$((failures + 1))
    echo "FAILED: $what" >&2
  fi
}

# check_same DESCRIPTION EXPECTED ACTUAL
check_same() {
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    failures=$((failures + 1))
    echo "FAILED: $1" >&2
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2 || true
  fi
}

# finish NAME: the summary line, and the exit status.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$1: $failures of $checks checks FAILED" >&2
    exit 1
  fi
  echo "$1: all $checks checks passed"
}

# The project's version, from the one place that sets it.
project_version() {
  sed -n 's/^project(velmora-demo VERSION \([0-9][0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt"
}

# The files an install should hold, relative to the prefix, sorted.
expected_files() {
  local multiarch
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  sed -e '/^#/d' -e '/^$/d' -e "s|@MULTIARCH@|$multiarch|" "$(dirname "${BASH_SOURCE[0]}")/installed-files.txt" | LC_ALL=C sort
}

# The files under a folder, relative to it, sorted.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# The width and height of a PNG file, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d x %d\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

# check_desktop ROOT: the desktop entry under ROOT (a prefix) is valid, starts an installed
# program and names icons that are there at the sizes the file names claim.
check_desktop() {
  local root=$1 entry=$1/share/applications/velmora-demo.desktop exec icon size
  check "the desktop entry is valid" desktop-file-validate "$entry"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  check "the desktop entry starts an installed program ($exec)" test -x "$root/bin/$exec"
  check "the scalable icon is there" test -s "$root/share/icons/hicolor/scalable/apps/$icon.svg"
  for size in 48 256; do
    check_same "the ${size}x$size icon is $size x $size pixels" "$size x $size" \
      "$(png_size "$root/share/icons/hicolor/${size}x$size/apps/$icon.png" 2>/dev/null)"
  done
}

# check_links PROGRAM: every shared library the program needs is found.
check_links() {
  check "$(basename "$1") finds its shared libraries" bash -c 'out=$(ldd "$1") && ! grep -q "not found" <<<"$out"' ldd-check "$1"
}

# example_builds SOURCE BUILD [CMAKE-ARGUMENT...]: configures and builds the example with Ninja;
# prints yes, or no after the build's log (on stderr).
example_builds() {
  local source=$1 build=$2
  shift 2
  if cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$build.log" 2>&1 &&
      cmake --build "$build" >>"$build.log" 2>&1; then
    echo yes
  else
    cat "$build.log" >&2
    echo no
  fi
}

# example_builds_with_pkg_config SOURCE OUT: compiles the example with nothing but the flags of
# `pkg-config gifcodec` (PKG_CONFIG_PATH says which install).
example_builds_with_pkg_config() {
  "${CXX:-c++}" $(pkg-config --cflags gifcodec) "$1/greygif.cpp" $(pkg-config --libs gifcodec) -o "$2"
}

# packages_of FILE: the packages that hold FILE ("a, b"), or nothing. With merged /usr, dpkg may
# know a file under /usr/lib by its /lib name or the other way round, and a symbolic link by
# the file it leads to.
packages_of() {
  local candidate owners
  for candidate in "$1" "$(realpath -m "$1")" "${1/#\/usr\/lib\//\/lib\/}" "${1/#\/lib\//\/usr\/lib\/}"; do
    owners=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion by' | sed -n '1{s/: [^:]*$//; s/:[a-z0-9]*\(,\|$\)/\1/g; p}')
    [ -n "$owners" ] && { echo "$owners"; return; }
  done
}

# The colours of an 8-bit BMP file image's pixels, one "R G B" line each, rows as the file keeps
# them: two images of the same picture give the same lines whatever their palettes' order.
bmp_colours() {
  od -An -v -tu1 "$1" | awk '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      off = b[10] + 256 * b[11] + 65536 * b[12]; w = b[18] + 256 * b[19]; h = b[22] + 256 * b[23]
      stride = int((w * 8 + 31) / 32) * 4
      for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
        p = b[off + y * stride + x]; print b[56 + 4 * p], b[55 + 4 * p], b[54 + 4 * p]
      }
    }'
}
