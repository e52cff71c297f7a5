#!/usr/bin/env bash
# Checks the one Debian package in PACKAGE_DIR:
#  - it holds exactly the tree that `cmake --install --strip` lays out from
#    BUILD_DIR under /usr: the same names, modes, links and bytes;
#  - its Depends name the package of every system library that its binaries
#    load (dpkg-shlibdeps ran over all of them);
#  - desktop-file-validate and appstreamcli find no error in its desktop
#    entry and AppStream metadata;
#  - lintian reports no error on it, and no hardening it lacks (bind now,
#    fortified calls);
#  - outside lib/tessaloom/ it holds only the bin/ link and the files the
#    desktop and Debian read: no other executable, no second copy of a
#    shipped program;
# and that `cmake --install` lays out the same under another prefix, one
# with a space in it: the bundle copied as a whole, the bin/ link, a valid
# desktop entry whose Exec names that prefix's launcher, nothing else
# outside lib/tessaloom/.
#
#   check_package.sh PACKAGE_DIR BUILD_DIR
set -euo pipefail
package_dir=$1
build_dir=$2

shopt -s nullglob
debs=("$package_dir"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "expected one .deb in $package_dir, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/package"
DESTDIR="$work/installed" cmake --install "$build_dir" --prefix /usr --strip >/dev/null

listing() {
  (cd "$1" && find . -printf '%M %p %l\n' | sort)
}
status=0
if ! diff -u <(listing "$work/installed") <(listing "$work/package"); then
  echo "the package's files differ from the installed tree (- installed, + package)" >&2
  status=1
fi
if ! diff -r --no-dereference "$work/installed" "$work/package"; then
  echo "the package's files differ in content from the installed tree" >&2
  status=1
fi

# Everything but directories outside lib/tessaloom/ under an installed
# PREFIX: exactly these, and nothing executable but the link.
outside_bundle=(
  "bin/tessaloom -> ../lib/tessaloom/tessaloom"
  "share/applications/com.orvandel.tessaloom.desktop"
  "share/doc/tessaloom/changelog.gz"
  "share/doc/tessaloom/copyright"
  "share/icons/hicolor/scalable/apps/com.orvandel.tessaloom.svg"
  "share/man/man1/tessaloom.1.gz"
  "share/metainfo/com.orvandel.tessaloom.metainfo.xml"
)
check_outside_bundle() {
  local prefix=$1
  local found
  found=$(cd "$prefix" && find . -path ./lib/tessaloom -prune \
    -o -type l -printf '%P -> %l\n' -o ! -type d -printf '%P\n' | sort)
  if ! diff -u <(printf '%s\n' "${outside_bundle[@]}") <(echo "$found"); then
    echo "$prefix holds other files outside lib/tessaloom/ (- expected, + found)" >&2
    status=1
  fi
  local executables
  executables=$(cd "$prefix" && find . -path ./lib/tessaloom -prune -o \
    -type f -perm /111 -printf '%P\n')
  if [ -n "$executables" ]; then
    echo "$prefix holds executables outside lib/tessaloom/: $executables" >&2
    status=1
  fi
}
check_outside_bundle "$work/package/usr"
if [ "$(find "$work/package" -mindepth 1 -maxdepth 1 -printf '%P\n')" != usr ]; then
  echo "the package holds more than usr/" >&2
  status=1
fi

recommends=$(dpkg-deb -f "$deb" Recommends)
if [ "$recommends" != "hunspell-en-us | hunspell-dictionary" ]; then
  echo "Recommends: $recommends" >&2
  status=1
fi

# The libraries the package's ELF files need and do not bring themselves,
# and the installed packages that hold them.
depends=$(dpkg-deb -f "$deb" Depends)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
shipped=()
needed=()
while IFS= read -r -d '' file; do
  shipped+=("$(basename "$file")")
  if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
    while read -r soname; do
      needed+=("$soname")
    done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  fi
done < <(find "$work/package" -type f -print0)
for soname in $(printf '%s\n' "${needed[@]}" | sort -u); do
  if printf '%s\n' "${shipped[@]}" | grep -xF "$soname" >/dev/null; then
    continue
  fi
  owner=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null |
    awk -v name="/$soname" 'substr($NF, length($NF) - length(name) + 1) == name {
      sub(/:.*/, "", $1); print $1; exit }')
  if [ -z "$owner" ]; then
    echo "no installed package holds $soname" >&2
    status=1
  elif ! printf '%s\n' "$depends" | tr ',|' '\n\n' | awk '{ print $1 }' |
    grep -qxF "$owner"; then
    echo "Depends does not name $owner, which holds $soname: $depends" >&2
    status=1
  fi
done

entries=("$work/package"/usr/share/applications/*.desktop)
metadata=("$work/package"/usr/share/metainfo/*.metainfo.xml)
if [ ${#entries[@]} -ne 1 ] || [ ${#metadata[@]} -ne 1 ]; then
  echo "expected one desktop entry and one metainfo file, found" \
    "${#entries[@]} and ${#metadata[@]}" >&2
  status=1
fi
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || status=1
done
for file in "${metadata[@]}"; do
  appstreamcli validate --no-net "$file" || status=1
done
# Info tags shown too: the hardening ones are info.
lintian_output=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=1
printf '%s\n' "$lintian_output"
if grep -E 'hardening-no-(bindnow|fortify-functions)' <<<"$lintian_output"; then
  echo "lintian finds hardening missing" >&2
  status=1
fi

prefix="$work/any prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
if ! diff -r --no-dereference "$build_dir/bundle" "$prefix/lib/tessaloom"; then
  echo "lib/tessaloom under $prefix is not the bundle as built" >&2
  status=1
fi
if [ "$(readlink -f "$prefix/bin/tessaloom")" != "$(readlink -f "$prefix/lib/tessaloom/tessaloom")" ]; then
  echo "bin/tessaloom under $prefix does not lead to lib/tessaloom/tessaloom" >&2
  status=1
fi
check_outside_bundle "$prefix"
entry="$prefix/share/applications/com.orvandel.tessaloom.desktop"
desktop-file-validate "$entry" || status=1
if ! grep -qxF "Exec=\"$prefix/bin/tessaloom\"" "$entry"; then
  echo "$entry does not start $prefix/bin/tessaloom:" >&2
  grep '^Exec=' "$entry" >&2
  status=1
fi
exit "$status"
