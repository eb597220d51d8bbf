#!/usr/bin/env bash
# What a release tree installs works from outside the source tree:
#   check-install.sh BUILD_TREE
# The tree must have been configured with CMAKE_INSTALL_PREFIX=/usr, as a package is; it is
# installed into a temporary prefix. The install must hold exactly the expected files; each
# public header must compile on its own, as <velmora/...>, against the installed include folder
# alone; find_package(GifCodec) must honour its version; the installed example must build
# against the installed package, with CMake and with pkg-config's flags alone, and do what
# gifcodec gray does; the installed man page, help texts and completion must agree; and the
# viewer must answer --help and --version without a display, as its man page says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

[ $# -eq 1 ] || { echo "usage: check-install.sh BUILD_TREE" >&2; exit 2; }
root=$(cd "$here/../.." && pwd)
tree=$(realpath "$1")
version=$(project_version)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cxx=${CXX:-c++}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$tree" --prefix "$prefix" >/dev/null

# ---- What is installed ----

check_same "the install holds exactly the expected files" "$(expected_files)" "$(files_under "$prefix")"
check "no installed text names the source or build tree" \
  bash -c '! grep -rIlF -- "$1" "$2"' no-tree "$root" "$prefix"
check_links "$prefix/bin/gifcodec"
check_links "$prefix/bin/velmora-demo"
check_desktop "$prefix"

# Each public header compiles on its own, included as a program includes it, with nothing but
# the installed include folder: one that reaches a header left out of the install, or names a
# sibling by a path that holds only in the source tree ("platform/Streams.h"), fails here.
for header in $(expected_files | sed -n 's|^include/||p'); do
  check "<$header> compiles on its own against the installed include folder" \
    "$cxx" -std=c++20 -Wall -Wextra -fsyntax-only -I"$prefix/include" -x c++ - <<<"#include <$header>"
done

# ---- The CMake package and its version ----

major=${version%%.*}
minor=${version#*.}
mkdir "$work/version"
cat >"$work/version/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(version_check LANGUAGES CXX)
# Another major version, or a newer one, is not this package.
foreach(wanted $((major - 1)) $((major + 1)) $major.$((10#$minor + 1)))
  find_package(GifCodec \${wanted} QUIET)
  if(GifCodec_FOUND)
    message(FATAL_ERROR "GifCodec \${GifCodec_VERSION} was accepted for version \${wanted}")
  endif()
endforeach()
find_package(GifCodec $major REQUIRED)
if(NOT GifCodec_VERSION STREQUAL "$version" OR NOT TARGET GifCodec::gifcodec)
  message(FATAL_ERROR "GifCodec \${GifCodec_VERSION}: no GifCodec::gifcodec or not version $version")
endif()
EOF
check "find_package(GifCodec) takes version $major and refuses others" \
  bash -c 'cmake -S "$1/version" -B "$1/version/build" -DCMAKE_PREFIX_PATH="$2" >"$1/version.log" 2>&1 ||
           { cat "$1/version.log" >&2; false; }' version-check "$work" "$prefix"

# ---- The example, built against the installed package only ----

examples=$prefix/share/doc/velmora-demo/examples
check_same "the example builds with find_package(GifCodec)" yes \
  "$(example_builds "$examples" "$work/example" -DCMAKE_PREFIX_PATH="$prefix")"
check_same "the example found the installed package" "$prefix/lib/$multiarch/cmake/GifCodec" \
  "$(sed -n 's/^GifCodec_DIR:PATH=//p' "$work/example/CMakeCache.txt" 2>/dev/null)"
# Not a copy of the headers that some other install left in /usr/include.
check "the example compiles against the installed include folder" \
  grep -qE -- "(-I|-isystem )$prefix/include( |$)" "$work/example/build.ninja"

export PKG_CONFIG_PATH=$prefix/lib/$multiarch/pkgconfig
check_same "pkg-config gives the version" "$version" "$(pkg-config --modversion gifcodec 2>&1)"
check_same "pkg-config gives the folder above velmora/ and C++20" "-I$prefix/include -std=c++20" \
  "$(pkg-config --cflags gifcodec 2>&1 | sed 's/ *$//')"
check "the example builds with pkg-config's flags alone" \
  example_builds_with_pkg_config "$examples" "$work/greygif-pc"

# An animation of two frames of different sizes, made with the installed gifcodec.
gifcodec=$prefix/bin/gifcodec
"$gifcodec" decode "$root/resources/slides/slide01.gif" -o "$work/a.bmp"
"$gifcodec" decode "$root/resources/slides/slide02.gif" -o "$work/b.bmp"
"$gifcodec" encode "$work/a.bmp" "$work/b.bmp" -o "$work/anim.gif" --delay 500 --loop
"$gifcodec" gray "$work/anim.gif" -o "$work/reference.gif"
"$gifcodec" info "$work/anim.gif" | sed -n 's/^  \(frame [0-9]*: [0-9]* x [0-9]* at [0-9]*,[0-9]*\),.*/\1/p' >"$work/frames"

for greygif in "$work/example/greygif" "$work/greygif-pc"; do
  how=$([ "$greygif" = "$work/greygif-pc" ] && echo "pkg-config" || echo "CMake")
  rm -f "$work/grey.gif"
  check "the example ($how) greys the animation" "$greygif" "$work/anim.gif" "$work/grey.gif" >"$work/listing"
  check "the example ($how) lists two frames" grep -q ": GIF89a, screen .*, 2 frames$" "$work/listing"
  check_same "the example ($how) lists the frames gifcodec info shows" "$(cat "$work/frames")" \
    "$(sed -n 's/^  \(frame [0-9]*: [0-9]* x [0-9]* at [0-9]*,[0-9]*\),.*, delay 500 ms$/\1/p' "$work/listing")"
  # gifcodec cuts and orders its colour tables by the colours used and the library's writer
  # does not, so the files differ; every pixel of every frame must have the same colour.
  rm -f "$work"/ours-*.bmp "$work"/theirs-*.bmp
  "$gifcodec" decode "$work/grey.gif" --frames 0- -o "$work/ours-%d.bmp"
  "$gifcodec" decode "$work/reference.gif" --frames 0- -o "$work/theirs-%d.bmp"
  same_frames=yes
  for frame in 0 1; do
    [ -e "$work/ours-$frame.bmp" ] && [ -e "$work/theirs-$frame.bmp" ] &&
      cmp -s <(bmp_colours "$work/ours-$frame.bmp") <(bmp_colours "$work/theirs-$frame.bmp") || same_frames=no
  done
  check_same "the example ($how) greys every pixel as gifcodec gray does" yes "$same_frames"

  # A broken file is reported, and the file already at the target stays as it was.
  head -c 20 "$work/anim.gif" >"$work/broken.gif"
  echo "keep me" >"$work/kept.gif"
  if "$greygif" "$work/broken.gif" "$work/kept.gif" >/dev/null 2>"$work/err"; then status=0; else status=$?; fi
  check_same "the example ($how) fails on a broken file with status 1" 1 "$status"
  check "the example ($how) says why" grep -q "^greygif: ." "$work/err"
  check_same "the example ($how) leaves the target alone" "keep me" "$(cat "$work/kept.gif")"
  check "the example ($how) leaves no temporary file" test ! -e "$work/kept.gif.part"
done

# ---- The tool's documentation ----

check "the installed man page, help texts and completion agree" "$here/check-docs.sh" "$gifcodec" \
  "$prefix/share/man/man1/gifcodec.1.gz" "$prefix/share/bash-completion/completions/gifcodec"

# ---- The viewer's command line and man page ----

# --help and --version answer before the viewer looks for a display, so none is given here.
viewer() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/velmora-demo" "$@"; }
for option in --help -h --version; do
  if viewer "$option" >"$work/out" 2>"$work/err"; then status=0; else status=$?; fi
  check_same "velmora-demo $option exits with 0 without a display" 0 "$status"
  check "velmora-demo $option writes nothing to stderr" test ! -s "$work/err"
  case $option in
    --version) check_same "velmora-demo --version prints the version" "velmora-demo $version" "$(cat "$work/out")" ;;
    *) check_same "velmora-demo $option prints the usage" "usage: velmora-demo [--help | --version]" \
         "$(head -n 1 "$work/out")" ;;
  esac
done
if viewer >/dev/null 2>"$work/err"; then status=0; else status=$?; fi
check_same "velmora-demo without a display exits with 1" 1 "$status"
check "velmora-demo without a display says why" grep -q "^velmora-demo: no display" "$work/err"

viewer_page=$prefix/share/man/man1/velmora-demo.1.gz
zcat "$viewer_page" | groff -man -Tascii -P-cbou -ww >"$work/viewer-page.txt" 2>"$work/warnings"
check "the viewer's man page renders without warnings" test ! -s "$work/warnings"
cat "$work/warnings" >&2
for option in -h --help --version; do
  check "the viewer's man page describes $option" grep -qE -- "^       $option(,| |$)|, $option$" "$work/viewer-page.txt"
done

finish "install"
