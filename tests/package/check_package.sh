#!/usr/bin/env bash
# Checks the one Debian package in PACKAGE_DIR:
#  - it holds exactly the tree that `cmake --install --strip` lays out from
#    BUILD_DIR under /usr: the same names, modes, links and bytes;
#  - desktop-file-validate and appstreamcli find no error in its desktop
#    entry and AppStream metadata;
#  - lintian reports no error on it.
# and that `cmake --install` lays out the same under another prefix, one
# with a space in it: the bundle copied as a whole, the bin/ link, a valid
# desktop entry whose Exec names that prefix's launcher.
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

recommends=$(dpkg-deb -f "$deb" Recommends)
if [ "$recommends" != "hunspell-en-us | hunspell-dictionary" ]; then
  echo "Recommends: $recommends" >&2
  status=1
fi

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
lintian --fail-on error "$deb" || status=1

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
entry="$prefix/share/applications/com.orvandel.tessaloom.desktop"
desktop-file-validate "$entry" || status=1
if ! grep -qxF "Exec=\"$prefix/bin/tessaloom\"" "$entry"; then
  echo "$entry does not start $prefix/bin/tessaloom:" >&2
  grep '^Exec=' "$entry" >&2
  status=1
fi
exit "$status"
