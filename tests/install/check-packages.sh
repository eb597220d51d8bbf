#!/usr/bin/env bash
# Every header and library under /usr that a build read comes from a Debian package that its
# ./dev command installs, or from a dependency, direct or indirect, of one of those:
#   check-packages.sh BUILD_TREE PACKAGE...
# BUILD_TREE is a Ninja tree that has been built; the packages are the command's lists in ./dev.
# Headers come from ninja's own dependency records, libraries from the link commands (a -lNAME
# is looked up as the tree's compiler finds it). A build that works only because this machine
# happens to have a package therefore fails here, not only on a fresh machine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

[ $# -ge 2 ] || { echo "usage: check-packages.sh BUILD_TREE PACKAGE..." >&2; exit 2; }
tree=$1
shift
[ -f "$tree/build.ninja" ] || { echo "check-packages: $tree is not a Ninja build tree" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- What the build read ----

# Dependency lines are indented by four spaces; the sources of the tree are not under /usr.
ninja -C "$tree" -t deps | sed -n 's|^    \(/usr/.*\)$|\1|p' | sort -u >"$work/headers"

# The compiler that linked, with the -L folders of each link, finds a -lNAME where the linker
# did: the first folder holding libNAME.so, else libNAME.a.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$tree/CMakeCache.txt" 2>/dev/null || true)
compiler=${compiler:-c++}
find_library() { # NAME -L-folders...
  local name=$1 dir file found
  shift
  for file in "lib$name.so" "lib$name.a"; do
    [[ $name == :* ]] && file=${name#:}
    for dir in "$@"; do
      [ -e "$dir/$file" ] && { echo "$dir/$file"; return; }
    done
    found=$("$compiler" -print-file-name="$file")
    [ "$found" != "$file" ] && { echo "$found"; return; }
  done
  echo "-l$name" >>"$work/unfound"
}
ninja -C "$tree" -t commands | while read -r -a words; do
  folders=()
  for word in "${words[@]}"; do
    word=${word%\"}
    word=${word#\"}
    case $word in
      -L/*) folders+=("${word#-L}") ;;
      -L?*) folders+=("$(realpath -m "$tree/${word#-L}")") ;;
    esac
  done
  for word in "${words[@]}"; do
    word=${word%\"}
    word=${word#\"}
    case $word in
      -l?*) find_library "${word#-l}" ${folders[@]+"${folders[@]}"} ;;
      /usr/*.so | /usr/*.so.[0-9]* | /usr/*.a) echo "$word" ;;
    esac
  done
done | xargs -r realpath -s -m | { grep '^/usr/' || true; } | sort -u >"$work/libraries"
grep -q . "$work/headers" || { echo "check-packages: $tree has no dependency records; is it built?" >&2; exit 1; }
cat "$work/headers" "$work/libraries" | sort -u >"$work/files"

# ---- Their packages ----

# One dpkg -S for all files names the owners, "a, b: /path", of most; the rest are asked
# one by one under the other names dpkg may know them by.
xargs -r -d '\n' dpkg -S <"$work/files" 2>/dev/null | grep -v '^diversion by' |
  sed 's/:[a-z0-9]*\(, \|: \)/\1/g' >"$work/owners" || true
sed 's/^.*: //' "$work/owners" | sort -u >"$work/known"
LC_ALL=C comm -23 "$work/files" "$work/known" | while read -r file; do
  owners=$(packages_of "$file")
  [ -z "$owners" ] || echo "$owners: $file"
done >>"$work/owners"

# ---- What the lists allow ----

# Installed packages with what they provide and depend on, then every package the lists name
# together with everything they depend on, direct or indirect. An alternative "a | b" allows
# each one that is installed; a virtual package, each installed package that provides it.
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
  awk -F '\t' '$1 ~ /^.i/' >"$work/installed"
printf '%s\n' "$@" >"$work/listed"
awk -F '\t' '
  function names(text, out,   parts, n, i) { # "a (>= 1) | b:any, c" -> out["a"], out["b"], out["c"]
    gsub(/\([^)]*\)|\[[^\]]*\]|<[^>]*>|:[a-z0-9]+| /, "", text)
    n = split(text, parts, /[,|]/)
    for (i = 1; i <= n; i++) if (parts[i] != "") out[parts[i]] = 1
  }
  function allow(name,   list, n, i) {
    if (name in seen) return
    seen[name] = 1
    if (name in installed) { allowed[name] = 1; queue[++last] = name }
    n = split(providers[name], list, " ")
    for (i = 1; i <= n; i++) allow(list[i])
  }
  FILENAME == ARGV[1] {
    installed[$2] = 1; deps[$2] = $4
    split("", given); names($3, given)
    for (v in given) providers[v] = providers[v] " " $2
    next
  }
  { allow($0) }
  END {
    for (first = 1; first <= last; first++) {
      split("", wanted); names(deps[queue[first]], wanted)
      for (w in wanted) allow(w)
    }
    for (p in allowed) print p
  }' "$work/installed" "$work/listed" | sort >"$work/allowed"

# ---- The verdict ----

awk -F ': ' '
  FILENAME == ARGV[1] { allowed[$0] = 1; next }
  FILENAME == ARGV[2] { owned[$2] = $1; next }
  {
    if (!($0 in owned)) { print "none\t" $0; next }
    n = split(owned[$0], pkgs, ", ")
    for (i = 1; i <= n; i++) if (pkgs[i] in allowed) next
    print pkgs[1] "\t" $0
  }' "$work/allowed" "$work/owners" "$work/files" | sort -t "$(printf '\t')" -k1,1 -u >"$work/outside"

if [ -s "$work/unfound" ]; then
  sort -u "$work/unfound" | while read -r flag; do
    echo "FAILED: the build in $tree links $flag, which $compiler does not find" >&2
  done
  exit 1
fi
if [ -s "$work/outside" ]; then
  while IFS=$'\t' read -r package file; do
    if [ "$package" = none ]; then
      echo "FAILED: the build in $tree read $file, which no Debian package holds" >&2
    else
      echo "FAILED: the build in $tree uses $package ($file), a package that ./dev neither installs" \
           "nor gets as a dependency of one it installs; add $package to the command's list in ./dev" >&2
    fi
  done <"$work/outside"
  echo "packages: $tree uses $(wc -l <"$work/outside") packages (or files of none) that ./dev does not install" >&2
  exit 1
fi
echo "packages: the $(wc -l <"$work/headers") headers and $(wc -l <"$work/libraries") libraries" \
     "that $tree read under /usr come from $(cut -d: -f1 "$work/owners" | tr ',' '\n' | sed 's/^ //' | sort -u | wc -l)" \
     "packages, all installed by ./dev"
