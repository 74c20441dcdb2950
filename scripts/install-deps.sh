#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, when any is
# missing. Quiet and quick when everything is there already. The packages named with
# `:i386` run the 32-bit Windows DLLs (Wine's 32-bit loader inside the i386 user-mode
# emulator); for them the i386 architecture is added to dpkg first. The emulator must be
# 8.1 or newer (see below); where the distribution's own is older (Debian 12), it comes
# from the distribution's backports.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils   # the build
  clang-format git                            # the formatting check
  clang libclang-rt-14-dev                    # sanitizers and libFuzzer
  libgtest-dev libbenchmark-dev               # tests and benchmarks
  libsndfile1-dev libpng-dev sox              # fxhost, fxplot and the demo pictures
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix  # the Windows DLLs
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64                                      # running our Windows test host
  wine32:i386                                 # ... and its 32-bit build, emulated
  libxrender1:i386 libxrandr2:i386 libxi6:i386  # the X libraries that Wine's 32-bit
  libxcursor1:i386 libxfixes3:i386              # X11 driver loads
  libxinerama1:i386 libxcomposite1:i386
  libx11-dev                                  # the squeezer's editor and trio's notices on X11
  libcairo2-dev fonts-dejavu-core             # drawing the squeezer's pictures
  xvfb xauth xdotool imagemagick              # the editor's test on a virtual X server
  lv2-dev liblilv-dev lilv-utils sordi lv2file  # the LV2 bundles: headers, validators, hosts
)

# Wine's 32-bit loader reserves its address space with mmap(MAP_FIXED_NOREPLACE); the
# i386 emulator keeps such addresses from release 8.1 on, and older ones leave Wine unable
# to map its own tables.
emulator=qemu-user
emulator_release=1:8.1
emulator_ok() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$emulator" 2>/dev/null) &&
    dpkg --compare-versions "$version" ge "$emulator_release"
}

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
emulator_ok || missing+=("$emulator")
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
native=() emulated=()
for p in "${missing[@]}"; do
  if [[ $p == *:i386 ]]; then emulated+=("$p"); elif [ "$p" != "$emulator" ]; then native+=("$p"); fi
done
[ ${#native[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${native[@]}" >/dev/null
# Wine's 32-bit side is installed with what it recommends: the libraries its drivers load
# at run time are among them, and no dependency names them.
[ ${#emulated[@]} -eq 0 ] || apt-get install -y -qq "${emulated[@]}" >/dev/null

if ! emulator_ok; then
  candidate=$(apt-cache policy "$emulator" | sed -n 's/^ *Candidate: *\([0-9].*\)/\1/p')
  release=()
  if ! dpkg --compare-versions "${candidate:-0}" ge "$emulator_release"; then
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # The backports come from the archive the system already installs from, as its own
    # package sources name it (the security archive carries no backports).
    archive=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
      grep -v security | head -n 1 || true)
    [ -n "$archive" ] || archive=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' \
      /etc/apt/sources.list 2>/dev/null | grep -v security | head -n 1 || true)
    [ -n "$archive" ] || { echo "no package source configured to take $codename-backports from" >&2; exit 1; }
    cat >/etc/apt/sources.list.d/"$codename"-backports.sources <<SOURCES
Types: deb
URIs: $archive
Suites: $codename-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -qq
    release=(-t "$codename-backports")
  fi
  apt-get install -y -qq --no-install-recommends "${release[@]}" "$emulator" >/dev/null
  emulator_ok || { echo "could not install $emulator $emulator_release or newer" >&2; exit 1; }
fi
