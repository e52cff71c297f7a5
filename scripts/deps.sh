# Sourced by the scripts: the Debian packages they need, in named groups,
# and what installs the missing ones (as root directly or through sudo) and
# builds a preset.
#
#   build    compiling the bundle: the compilers (g++ brings gcc; Ninja
#            builds, so neither make nor the rest of build-essential), CMake,
#            the development files of GTK, Hunspell, libseccomp (the spelling
#            helper's filters) and X11 (the bundle and the tool that closes
#            its window)
#   run      showing it headless: Xvfb, xwininfo, the screenshot tool, and
#            the dictionary of the sample text
#   test     the whole suite: test frameworks, the benchmark library, clang
#            and its sanitizer runtimes, the window managers and compositor,
#            more languages, and what the end-to-end tests start
#   package  making and validating the Debian package
#
# scripts/run asks for build and run, scripts/package for build and
# package, scripts/test for all four. TESSALOOM_DEPS_ONLY=1 makes any of
# them stop once its packages are installed (tests/scripts/ relies on it).

TESSALOOM_DEPS_build=(
  g++ cmake ninja-build pkg-config
  libgtk-3-dev libhunspell-dev libseccomp-dev libx11-dev
)
TESSALOOM_DEPS_run=(
  xvfb x11-utils imagemagick hunspell-en-us
)
TESSALOOM_DEPS_test=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libxtst-dev xauth openbox weston
  hunspell-de-de hunspell-fr myspell-es
  util-linux binutils python3 dbus-daemon
)
TESSALOOM_DEPS_package=(
  dpkg-dev file desktop-file-utils appstream lintian
)

# Prints the packages of the named groups, one a line, each once.
tessaloom_packages() {
  local group
  for group in "$@"; do
    local -n packages="TESSALOOM_DEPS_$group"
    printf '%s\n' "${packages[@]}"
  done | awk '!seen[$0]++'
}

# Prints the packages of the named groups that are not installed.
tessaloom_missing_packages() {
  local wanted installed
  mapfile -t wanted < <(tessaloom_packages "$@")
  # dpkg-query fails when any of them is unknown; what it printed counts.
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
    awk '$NF == "installed" && $(NF - 1) == "ok" { print $1 }' || true)
  printf '%s\n' "${wanted[@]}" | awk -v installed="$installed" '
    BEGIN { n = split(installed, names, "\n"); for (i = 1; i <= n; i++) have[names[i]] = 1 }
    !have[$0]'
}

# Installs what is missing of the named groups, without recommends, in one
# line of output; apt's own output shows only when it fails.
tessaloom_install_deps() {
  local missing
  mapfile -t missing < <(tessaloom_missing_packages "$@")
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
      sudo=(sudo)
    fi
    echo "Installing ${#missing[@]} packages (${*}): ${missing[*]}"
    local log
    log=$(mktemp)
    if ! { "${sudo[@]}" apt-get update -q -o Acquire::Languages=none &&
      "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends \
        -o Dpkg::Use-Pty=0 "${missing[@]}"; } >"$log" 2>&1; then
      echo "Installing failed; apt said:" >&2
      cat "$log" >&2
      rm -f "$log"
      exit 1
    fi
    rm -f "$log"
  fi
  if [ "${TESSALOOM_DEPS_ONLY:-}" = 1 ]; then
    exit 0
  fi
}

# Configures one preset and builds it, all of it or only the targets named
# after the preset; warnings are errors. The release preset has its tests
# and benchmarks only where the test group is installed: scripts/run and
# scripts/package build the bundle without it.
tessaloom_build() {
  local preset="$1"
  shift
  local options=(-DTESSALOOM_WERROR=ON)
  if [ "$preset" = release ]; then
    local with_tests=ON
    if [ -n "$(tessaloom_missing_packages test)" ]; then
      with_tests=OFF
    fi
    options+=("-DTESSALOOM_BUILD_TESTS=$with_tests"
      "-DTESSALOOM_BUILD_BENCHMARKS=$with_tests")
  fi
  cmake --preset "$preset" "${options[@]}" >/dev/null
  if [ $# -eq 0 ]; then
    cmake --build --preset "$preset"
  else
    cmake --build --preset "$preset" --target "$@"
  fi
}
