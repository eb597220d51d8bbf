#!/usr/bin/env bash
# The Debian package holds what it should, passes lintian and works once unpacked and installed:
#   check-deb.sh PACKAGE.deb
# Its control fields (name, version, architecture, section, maintainer, description, and
# dependencies that cover every shared library its programs need); lintian, which must find no
# error; its file list (exactly the installed files under /usr, owned by root, programs
# executable and nothing else); unpacked into a temporary folder, gifcodec runs, the copyright
# file and the changelog are Debian's, the desktop entry is valid and the example builds
# against the package's codec; and installed on this machine (as root, or through sudo) beside
# giflib-tools, whose giftool it must leave alone, it serves the example through CMake and
# pkg-config without a search path.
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
check_same "Recommends the font the viewer is laid out for and what loads the completion" \
  "fonts-liberation2, bash-completion" "$(field Recommends)"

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

# ---- lintian ----

# Errors fail; warnings are shown. lintian's note that it runs as root says nothing of the package.
if lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then status=0; else status=$?; fi
sed -i '/^running with root privileges is not recommended!$/d' "$work/lintian"
check "lintian finds no errors (it exited with $status)" test "$status" = 0
grep -v '^[WIPXON]:' "$work/lintian" | sed 's/^/    /' >&2 || true
grep '^W:' "$work/lintian" | sed 's/^/deb: lintian warns: /' || true

# ---- Unpacked ----

unpacked=$work/root
dpkg-deb -x "$deb" "$unpacked"
usr=$unpacked/usr

if "$usr/bin/gifcodec" --help >"$work/help" 2>&1; then status=0; else status=$?; fi
check_same "gifcodec --help from the package exits with 0" 0 "$status"
check_same "gifcodec --help from the package prints the usage" "usage: gifcodec COMMAND [ARGS]" "$(head -n 1 "$work/help")"
check "gifcodec from the package reads a slide" bash -c \
  '"$1" info "$2" | grep -q "^  frame 0: .*, indices [0-9a-f]\{16\}, screen [0-9a-f]\{16\}$"' info "$usr/bin/gifcodec" "$root/resources/slides/slide01.gif"
check_links "$usr/bin/gifcodec"
check_links "$usr/bin/velmora-demo"
check_desktop "$usr"
for page in gifcodec velmora-demo; do
  check "the $page man page is gzip data" gzip -t "$usr/share/man/man1/$page.1.gz"
done
doc=$usr/share/doc/velmora-demo
check_same "the changelog's latest entry is the package's version" "velmora-demo ($version-1)" \
  "$(zcat "$doc/changelog.Debian.gz" 2>&1 | sed -n '1s/^\([^ ]* ([^)]*)\).*/\1/p')"
check "the copyright file is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check_same "the pkg-config file names /usr" "prefix=/usr" "$(head -n 1 "$usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig/gifcodec.pc")"

# Every shared library the programs link comes from a package that Depends names.
for program in "$usr"/bin/*; do
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v l="$library" '$1 == l && !found { print $NF; found = 1 }')
    owner=$(packages_of "$path")
    check "$(basename "$program") needs $library, from ${owner:-no package}, which Depends names" \
      grep -qx "${owner:-no package}" "$work/depends"
  done
done

# The codec as packaged (archives stripped as the package has them) still links.
check_same "the example builds against the unpacked package" yes \
  "$(example_builds "$usr/share/doc/velmora-demo/examples" "$work/example" -DCMAKE_PREFIX_PATH="$usr")"
check "the example built against the package greys a slide" \
  "$work/example/greygif" "$root/resources/slides/slide03.gif" "$work/grey.gif" >/dev/null

# ---- Installed on this machine, beside giflib-tools ----

# giflib-tools ships a giftool of its own; dpkg refuses a package that would overwrite a file
# another package holds. The package is removed again unless it was installed before.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Through apt, which waits for another package manager (an upgrade running in the background)
# to let go of the lock instead of failing at once as dpkg does.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600)
installed_before=$(dpkg-query -W -f='${db:Status-Abbrev}' velmora-demo 2>/dev/null || true)
removed=no
remove() {
  [ "$removed" = no ] || return 0
  removed=yes
  case $installed_before in
    ii*) echo "deb: velmora-demo was installed on this machine; the new build stays installed" ;;
    *) dpkg-query -W velmora-demo >/dev/null 2>&1 && "${apt[@]}" purge velmora-demo >>"$work/dpkg.log" 2>&1 ;;
  esac
}
trap 'remove || true; rm -rf "$work"' EXIT
check "giflib-tools is installed" bash -c 'dpkg-query -W -f="\${db:Status-Abbrev}" giflib-tools | grep -q "^ii"'
if "${apt[@]}" install "$(realpath "$deb")" >"$work/dpkg.log" 2>&1; then installed=yes; else installed=no; cat "$work/dpkg.log" >&2; fi
check_same "the package installs beside giflib-tools" yes "$installed"
check_same "giftool is giflib-tools' still" "giflib-tools: /usr/bin/giftool" "$(dpkg -S /usr/bin/giftool 2>&1)"
check_same "gifcodec is the package's" "velmora-demo: /usr/bin/gifcodec" "$(dpkg -S /usr/bin/gifcodec 2>&1)"
check_same "the installed gifcodec runs" "gifcodec $version" "$(/usr/bin/gifcodec --version 2>&1 | head -n 1)"

# A program of a user's builds against the system's copy with no search path at all.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
check_same "the example builds against the installed package with find_package(GifCodec)" yes \
  "$(example_builds /usr/share/doc/velmora-demo/examples "$work/system")"
check_same "the example found the installed package under /usr" "/usr/lib/$multiarch/cmake/GifCodec" \
  "$(sed -n 's/^GifCodec_DIR:PATH=//p' "$work/system/CMakeCache.txt" 2>/dev/null)"
check "the example builds against the installed package with pkg-config" \
  example_builds_with_pkg_config /usr/share/doc/velmora-demo/examples "$work/greygif-pc"

remove
installed_now=$(dpkg-query -W -f='${db:Status-Abbrev}' velmora-demo 2>/dev/null || true)
case $installed_before in
  ii*) ;;
  *) check_same "the package is removed again" "" "${installed_now%% *}"
     check "giftool stays" test -x /usr/bin/giftool ;;
esac

finish "deb"
