#!/usr/bin/env bash
# Checks that every ELF file of the bundle, and the probe built beside it
# with the same flags, is hardened as Debian's packages are:
#  - relocations read-only after start (GNU_RELRO) and bound at start
#    (BIND_NOW, or NOW in FLAGS_1);
#  - an executable (one with an interpreter) is position-independent: type
#    DYN with PIE in FLAGS_1;
#  - an object that calls the C library imports __stack_chk_fail (the
#    stand-in plug-ins call nothing of it and have no local variable to
#    guard);
#  - with FORTIFY=1, the probe's read is the fortified __read_chk, and the
#    executable and the spelling helper each import a fortified call.
#
#   hardening.sh BUNDLE_DIR PROBE FORTIFY
set -euo pipefail
bundle_dir=$1
probe=$2
fortify=$3

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

elf_files=()
while IFS= read -r -d '' file; do
  if [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; then
    elf_files+=("$file")
  fi
done < <(find "$bundle_dir" -type f -print0)
[ ${#elf_files[@]} -ge 3 ] ||
  fail "expected the executable, the helper and libraries in $bundle_dir"

for file in "${elf_files[@]}" "$probe"; do
  name=${file#"$bundle_dir"/}
  headers=$(readelf -lW "$file")
  dynamic=$(readelf -dW "$file")
  imports=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" && $5 != "WEAK" { print $8 }')
  grep -q 'GNU_RELRO' <<<"$headers" || fail "$name: no GNU_RELRO segment"
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" ||
    fail "$name: not bound at start (no BIND_NOW, no FLAGS_1 NOW)"
  if grep -q 'Requesting program interpreter' <<<"$headers"; then
    [ "$(readelf -hW "$file" | awk '/Type:/ { print $2 }')" = DYN ] ||
      fail "$name: an executable that is not position-independent"
    grep -qE '\(FLAGS_1\).*\bPIE\b' <<<"$dynamic" || fail "$name: FLAGS_1 lacks PIE"
  fi
  if grep -q '@GLIBC_' <<<"$imports" && ! grep -q '^__stack_chk_fail@' <<<"$imports"; then
    fail "$name: calls the C library, but imports no __stack_chk_fail"
  fi
done

if [ "$fortify" = 1 ]; then
  # The listings are read whole before they are searched: under pipefail,
  # a grep -q that stops at its first match would fail the pipeline on the
  # writer's broken pipe.
  probe_symbols=$(readelf --dyn-syms -W "$probe")
  grep -q ' __read_chk@' <<<"$probe_symbols" ||
    fail "the probe's read is not fortified: no __read_chk"
  for name in tessaloom libexec/tessaloom-spelling-helper; do
    undefined=$(readelf --dyn-syms -W "$bundle_dir/$name" |
      awk '$7 == "UND" { print $8 }')
    grep -v '^__stack_chk_fail@' <<<"$undefined" |
      grep -E '^__[a-z_]+_chk@' >/dev/null || fail "$name: no fortified call"
  done
fi
exit "$status"
