#!/usr/bin/env bash
# What the scripts ask apt for, on a PATH where dpkg-query and apt-get are
# stand-ins: dpkg-query reports installed only the packages named in
# $work/installed ("*" for all), apt-get records its arguments, prints some
# noise and fails when $work/fail exists, and sudo runs its command. No
# root, no real apt. TESSALOOM_DEPS_ONLY=1 stops each script once its
# packages are installed, so nothing is built.
#
#   install_test.sh SOURCE_DIR CASE
#
# CASE is the name of a script (run, test, package, bench, fuzz), which
# on a machine where nothing is installed must ask for exactly its groups,
# each package once, in one update and one install without recommends,
# saying so in one line; or "installed" (nothing asked, nothing said, and
# only the missing package asked for when one is); or "failure" (apt's
# output shown, the script stops).
set -euo pipefail
source_dir=$1
case_name=$2

# The groups each script asks for.
declare -A groups=(
  [run]="build run"
  [package]="build package"
  [test]="build run test package"
  [bench]="build run test"
  [fuzz]="build test"
)
# What scripts/run itself uses: the build, Xvfb, xwininfo, the screenshot,
# the sample text's dictionary.
run_needs=(g++ cmake ninja-build pkg-config libgtk-3-dev
  libhunspell-dev libseccomp-dev libx11-dev xvfb x11-utils imagemagick hunspell-en-us)
# Test, benchmark, packaging and validation tools: none is for scripts/run.
run_never='^(googletest|libgtest-dev|libgmock-dev|libbenchmark-dev|clang.*|libclang.*|llvm.*|weston|openbox|hunspell-de-de|hunspell-fr|myspell-es|libxtst-dev|dbus-daemon|dpkg-dev|file|desktop-file-utils|appstream|lintian|devscripts)$'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
format='${Status}\n'
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    -f | --showformat) format=$2; shift ;;
    -f* | --showformat=*) format=${1#*=}; format=${format#-f} ;;
    -*) ;;
    *) names+=("$1") ;;
  esac
  shift
done
status=0
for name in "${names[@]}"; do
  if grep -qxF -e "$name" -e '*' "$STUB_WORK/installed" 2>/dev/null; then
    line=${format//'${Package}'/$name}
    line=${line//'${binary:Package}'/$name:amd64}
    printf '%b' "${line//'${Status}'/install ok installed}"
  else
    echo "dpkg-query: no packages found matching $name" >&2
    status=1
  fi
done
exit $status
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB_WORK/apt-calls"
echo "Reading package lists... (apt noise)"
echo "Get:1 http://mirror.invalid bookworm InRelease [151 kB] (apt noise)" >&2
if [ "$1" = install ] && [ -e "$STUB_WORK/fail" ]; then
  echo "E: Unable to locate package (stand-in failure)" >&2
  exit 100
fi
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
chmod +x "$work/bin"/*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs scripts/NAME with the stand-ins; its status, output and error output
# land in $work.
run_script() {
  local name=$1
  rm -f "$work/apt-calls"
  local status=0
  env PATH="$work/bin:$PATH" STUB_WORK="$work" TESSALOOM_DEPS_ONLY=1 \
    "$source_dir/scripts/$name" >"$work/out" 2>"$work/err" || status=$?
  echo "$status" >"$work/status"
}

# The packages of GROUPS, from the one list every script reads.
packages_of() {
  bash -c 'source "$1/scripts/deps.sh"; shift; tessaloom_packages "$@"' _ \
    "$source_dir" "$@"
}

check_fresh_machine() {
  local name=$1
  : >"$work/installed"
  run_script "$name"
  [ "$(cat "$work/status")" = 0 ] ||
    fail "scripts/$name exited with $(cat "$work/status"): $(cat "$work/err")"
  local calls
  mapfile -t calls <"$work/apt-calls"
  if [ ${#calls[@]} -ne 2 ] || [[ "${calls[0]}" != update* ]] ||
    [[ "${calls[1]}" != install* ]]; then
    fail "scripts/$name: expected one update, then one install; apt-get got:" \
      "$(printf '\n  %s' "${calls[@]}")"
    return
  fi
  local install=(${calls[1]})
  printf '%s\n' "${install[@]}" | grep -xF -- --no-install-recommends >/dev/null ||
    fail "scripts/$name installs with recommends: ${calls[1]}"
  local asked expected
  asked=$(printf '%s\n' "${install[@]:1}" | grep -v '^-' | grep -vxF Dpkg::Use-Pty=0 | sort)
  expected=$(packages_of ${groups[$name]} | sort)
  if [ "$asked" != "$expected" ]; then
    fail "scripts/$name does not ask for exactly the groups ${groups[$name]}" \
      "(< asked, > expected):" "$(diff <(echo "$asked") <(echo "$expected"))"
  fi
  if [ "$(printf '%s\n' "$asked" | sort | uniq -d)" != "" ]; then
    fail "scripts/$name asks twice for: $(printf '%s\n' "$asked" | uniq -d)"
  fi
  local out
  out=$(cat "$work/out" "$work/err")
  if [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] ||
    [[ "$out" != "Installing $(wc -l <<<"$asked") packages"* ]]; then
    fail "scripts/$name should say in one line what it installs, said:" "$out"
  fi
  if [ "$name" = run ]; then
    local never
    never=$(printf '%s\n' "$asked" | grep -E "$run_never" || true)
    [ -z "$never" ] || fail "scripts/run asks for tools it never uses:" $never
    local pkg
    for pkg in "${run_needs[@]}"; do
      grep -qxF "$pkg" <<<"$asked" || fail "scripts/run does not ask for $pkg"
    done
  fi
}

case "$case_name" in
  run | test | package | bench | fuzz)
    check_fresh_machine "$case_name"
    ;;
  installed)
    for name in run test package; do
      echo '*' >"$work/installed"
      run_script "$name"
      if [ "$(cat "$work/status")" != 0 ] || [ -e "$work/apt-calls" ] ||
        [ -s "$work/out" ] || [ -s "$work/err" ]; then
        fail "scripts/$name with everything installed: status $(cat "$work/status")," \
          "apt-get got: $(cat "$work/apt-calls" 2>/dev/null), said: $(cat "$work/out" "$work/err")"
      fi
      # All but one installed: only that one is asked for.
      packages_of ${groups[$name]} | grep -vxF cmake >"$work/installed"
      run_script "$name"
      if [ "$(tail -n 1 "$work/apt-calls" 2>/dev/null | tr ' ' '\n' | grep -v '^-' | tail -n +2 | grep -vxF Dpkg::Use-Pty=0)" != cmake ]; then
        fail "scripts/$name with only cmake missing asked apt-get for: $(cat "$work/apt-calls" 2>/dev/null)"
      fi
    done
    ;;
  failure)
    : >"$work/installed"
    touch "$work/fail"
    for name in run package; do
      # The stop after installing comes only after a successful install: a
      # status other than 0 is the script stopping at the failure.
      run_script "$name"
      [ "$(cat "$work/status")" != 0 ] ||
        fail "scripts/$name went on after apt-get failed"
      grep -qF "stand-in failure" "$work/err" ||
        fail "scripts/$name did not show apt's error: $(cat "$work/err")"
      grep -qF "apt noise" "$work/err" ||
        fail "scripts/$name did not show apt's output on failure"
    done
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
