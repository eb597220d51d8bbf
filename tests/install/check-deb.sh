#!/usr/bin/env bash
# The Debian package holds what it should and works once unpacked:
#   check-deb.sh PACKAGE.deb
# Its control fields (name, version, architecture, section, maintainer, description, and
# dependencies that cover every shared library its programs need); its file list (exactly the
# installed files under /usr, owned by root, programs executable and nothing else); and,
# unpacked into a temporary folder, giftool runs, the desktop entry is valid and the example
# builds against the package's codec.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

[ $# -eq 1 ] || { echo "usage: check-deb.sh PACKAGE.deb" >&2; exit 2; }
root=$(cd "$here/../.." && pwd)
deb=$(realpath "$1")
version=$(project_version)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- Control fields ----

dpkg-deb --info "$deb" control >"$work/control"
field() { awk -v f="$1" '$0 ~ "^" f ":" { sub("^[^:]*: *", ""); print; exit }' "$work/control"; }

check_same "Package" velmora-demo "$(field Package)"
check_same "Version" "$version-1" "$(field Version)"
check_same "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
check_same "Section" graphics "$(field Section)"
check_same "Priority" optional "$(field Priority)"
check "Maintainer is a name and an address" grep -qE '^Maintainer: [^<]+ <[^@ ]+@[^> ]+>$' "$work/control"
check "Installed-Size is given" grep -qE '^Installed-Size: [0-9]+$' "$work/control"
check "Description has a summary" grep -qE '^Description: [a-z].{10,}$' "$work/control"
check "Description has a long text of lines within 80 columns" \
  awk '/^Description:/ { on = 1; next } on && /^ / { n++; if (length($0) > 80) bad = 1; next } { on = 0 }
       END { exit !(n >= 2 && !bad) }' "$work/control"

# Package names of Depends, without versions or alternatives' bars.
field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g; /^$/d' | sort -u >"$work/depends"
for package in libqt6widgets6 libqt6gui6 libqt6core6 libpng16-16 libc6 libstdc++6; do
  check "Depends names $package" grep -qx "$package" "$work/depends"
done
check "Depends names Qt 6 with a version" grep -qE '^Depends: .*libqt6widgets6 \(>= 6\.' "$work/control"
check_same "Recommends the font the viewer is laid out for" fonts-liberation2 "$(field Recommends)"

# ---- File list ----

dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/files"
check_same "the package holds exactly the installed files under /usr" "$(expected_files)" "$(cat "$work/files")"
check "every path is under /usr" bash -c '! awk "{ print \$6 }" "$1" | grep -vE "^\./(usr/.*)?$"' paths "$work/contents"
check "everything belongs to root" bash -c '! awk "\$2 != \"root/root\"" "$1" | grep -q .' owners "$work/contents"
check "folders are drwxr-xr-x" bash -c '! awk "/^d/ && \$1 != \"drwxr-xr-x\"" "$1" | grep -q .' dirs "$work/contents"
check "programs are -rwxr-xr-x, other files -rw-r--r--" bash -c '! awk "
    /^d/ { next }
    \$6 ~ /^\.\/usr\/bin\// { if (\$1 != \"-rwxr-xr-x\") print; next }
    \$1 != \"-rw-r--r--\"" "$1" | grep -q .' modes "$work/contents"

# ---- Unpacked ----

unpacked=$work/root
dpkg-deb -x "$deb" "$unpacked"
usr=$unpacked/usr

if "$usr/bin/giftool" --help >"$work/help" 2>&1; then status=0; else status=$?; fi
check_same "giftool --help from the package exits with 0" 0 "$status"
check_same "giftool --help from the package prints the usage" "usage: giftool COMMAND [ARGS]" "$(head -n 1 "$work/help")"
check "giftool from the package reads a slide" bash -c \
  '"$1" info "$2" | grep -q "^  frame 0: .*, indices [0-9a-f]\{16\}$"' info "$usr/bin/giftool" "$root/resources/slides/slide01.gif"
check_links "$usr/bin/giftool"
check_links "$usr/bin/velmora-demo"
check_desktop "$usr"
check "the man page is gzip data" gzip -t "$usr/share/man/man1/giftool.1.gz"
check_same "the pkg-config file names /usr" "prefix=/usr" "$(head -n 1 "$usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig/gifcodec.pc")"

# Every shared library the programs link comes from a package that Depends names.
for program in "$usr"/bin/*; do
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$library" '$1 == l && !found { print $NF; found = 1 }')
    owner=""
    for candidate in "$path" "$(realpath "$path" 2>/dev/null)" "${path/#\/usr\/lib\//\/lib\/}" "${path/#\/lib\//\/usr\/lib\/}"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p') && [ -n "$owner" ] && break
    done
    check "$(basename "$program") needs $library, from ${owner:-no package}, which Depends names" \
      grep -qx "${owner:-no package}" "$work/depends"
  done
done

# The codec as packaged (archives stripped as the package has them) still links.
if cmake -S "$usr/share/doc/velmora-demo/examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$usr" >"$work/example.log" 2>&1 && cmake --build "$work/example" >>"$work/example.log" 2>&1; then
  built=yes
else
  built=no
  cat "$work/example.log" >&2
fi
check_same "the example builds against the unpacked package" yes "$built"
check "the example built against the package greys a slide" \
  "$work/example/greygif" "$root/resources/slides/slide03.gif" "$work/grey.gif" >/dev/null

finish "deb"
