# Sourced by scripts/run, scripts/test and scripts/package: installs the
# Debian packages that are missing, as root directly or through sudo.

TESSALOOM_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libhunspell-dev libx11-dev libxtst-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils openbox weston imagemagick
  hunspell-en-us hunspell-de-de hunspell-fr myspell-es
  util-linux binutils python3 dbus-daemon
  dpkg-dev file desktop-file-utils appstream lintian
)

tessaloom_install_deps() {
  local missing=()
  local pkg
  for pkg in "${TESSALOOM_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures one preset and builds it, all of it or only the targets named
# after the preset; warnings are errors.
tessaloom_build() {
  local preset="$1"
  shift
  cmake --preset "$preset" -DTESSALOOM_WERROR=ON >/dev/null
  if [ $# -eq 0 ]; then
    cmake --build --preset "$preset"
  else
    cmake --build --preset "$preset" --target "$@"
  fi
}
