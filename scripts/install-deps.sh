#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, when any is
# missing. Quiet and quick when everything is there already. The packages named with
# `:i386` run the 32-bit Windows DLLs (Wine's 32-bit loader inside the i386 user-mode
# emulator); for them the i386 architecture is added to dpkg first. The emulator must be
# 8.1 or newer (see below); where the distribution's own is older (Debian 12), it comes
# from the distribution's backports. The packages named with `:arm64` are the libraries
# the Linux aarch64 cross build links (cmake/toolchains/aarch64-linux-gnu.cmake), whose
# tests run in the aarch64 user-mode emulator of the same package; for them the arm64
# architecture is added to dpkg first.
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
  ecasound                                    # ... and another host rendering them
  g++-aarch64-linux-gnu                       # the Linux aarch64 build ...
  libsndfile1-dev:arm64 libpng-dev:arm64      # ... and the libraries it links
  libx11-dev:arm64 lv2-dev:arm64 liblilv-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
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

# The package source the distribution's own release comes from, as apt reads it from the
# system's configuration, turned into one for its backports: the same archive, options
# and signing key (a key file or a key written into the entry), suite CODENAME-backports,
# component main, written into sources.list.d in the entry's own format (deb822 or one
# line).
add_backports_source() {
  local codename=$1 entry file index
  entry=$(apt-get indextargets --format '$(SOURCESENTRY)' "Created-By: Packages" \
    "Origin: Debian" "Codename: $codename" | head -n 1)
  file=${entry%:*} index=${entry##*:}
  if [ -z "$entry" ] || [ ! -r "$file" ]; then
    echo "no package source of Debian $codename configured to take its backports from" >&2
    return 1
  fi
  local target=/etc/apt/sources.list.d/$codename-backports
  if [[ $file == *.sources ]]; then
    # deb822: stanza number INDEX, with the suites and components replaced.
    awk -v want="$index" -v suite="$codename-backports" '
      /^[ \t]*$/ { if (inside) stanza++; inside = 0; next }
      /^#/ { next }
      { inside = 1 }
      stanza + 1 != want { next }
      /^[^ \t]/ { skipping = 0 }
      /^Suites:/ { print "Suites: " suite; skipping = 1; next }
      /^Components:/ { print "Components: main"; skipping = 1; next }
      skipping && /^[ \t]/ { next }
      { print }' "$file" >"$target.sources"
  else
    # One line: "deb [options] URI SUITE COMPONENTS...".
    sed -n "${index}p" "$file" |
      awk -v suite="$codename-backports" '{
        n = 1; line = $1
        if ($2 ~ /^\[/) { do { n++; line = line " " $n } while ($n !~ /\]$/) }
        print line, $(n + 1), suite, "main" }' >"$target.list"
  fi
}

missing=()
native=$(dpkg --print-architecture)
for p in "${packages[@]}"; do
  # A package installed for two architectures (say amd64 and arm64) is asked for by its
  # native one: its plain name is then ambiguous to dpkg.
  dpkg -s "$p" >/dev/null 2>&1 || { [[ $p != *:* ]] && dpkg -s "$p:$native" >/dev/null 2>&1; } ||
    missing+=("$p")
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
if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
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
    add_backports_source "$codename"
    apt-get update -qq
    release=(-t "$codename-backports")
  fi
  apt-get install -y -qq --no-install-recommends "${release[@]}" "$emulator" >/dev/null
  emulator_ok || { echo "could not install $emulator $emulator_release or newer" >&2; exit 1; }
fi
