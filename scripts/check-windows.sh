#!/usr/bin/env bash
# Checks the Windows cross builds against the Linux builds:
#  1. every DLL in build-win32/plugins and build-win64/plugins is a DLL of its target,
#     exports `main` and nothing else, imports only Windows' own system libraries, and
#     has no AVX instruction (no 256-bit register, no AVX encoding: see below);
#  2. under Wine, for the 64-bit DLLs and the 32-bit ones alike: the load entry of a DLL
#     built like the plug-ins stores the DLL's own module handle (bin/module_handle_module.dll);
#     our Windows host (bin/fxhost-win.exe) reads each plug-in's record at the offsets hosts
#     of that width read, writes its report (record, texts, processed blocks) and its
#     hostile report (values NaN, infinite and huge, indices out of range, over-long names,
#     extreme rates and block sizes, processing in place, bad inputs), and both must match
#     the reports that fxreport writes for the Linux plug-in of the same name;
#  3. on a virtual X server (xvfb-run), fxhost-win opens the squeezer's editor in a window
#     of its own, checks that the editor's idle calls leave the host's messages on the
#     queue, turns a knob with real mouse input while audio is processed, checks that the
#     knob's parameter and the meter followed, and saves a picture of the editor as
#     BUILD/screenshots/squeezer-editor.png (BUILD: build-win64 and build-win32);
#  4. on a virtual X server, fxhost-win loads trio, answers its three "Notice" boxes with
#     the mouse and checks their texts, buttons and order.
#
# The 64-bit programs run under wine64. The 32-bit ones cannot be started by the kernel
# here; they run under Wine's 32-bit loader (wine32:i386) inside the i386 user-mode
# emulator (qemu 8.1 or newer), in the same Wine prefix as the 64-bit ones and talking to
# the same (64-bit) Wine server:
#   WINELOADERNOEXEC=1 qemu-i386 -L / /usr/lib/wine/wine PROGRAM.exe ...
# WINELOADERNOEXEC=1 keeps the loader in the emulator: without it, the loader starts
# itself again through the kernel, which cannot run it. For the same reason the 64-bit
# side's set-up of the prefix cannot start the 32-bit step that fills its 32-bit system
# folder (syswow64); this script runs that step in the emulator.
#
# The reference of the 64-bit DLLs is the Linux release build (LINUX_BUILD). The 32-bit
# DLLs have none of the additions that 64-bit hosts need; their reference is a Linux
# build with those off (-DFX_HOST_COMPATIBILITY=OFF: plug-ins and fxreport only), which
# this script configures and brings up to date in LINUX32_BUILD.
#
# usage: scripts/check-windows.sh [LINUX_BUILD [WIN32_BUILD [WIN64_BUILD [LINUX32_BUILD]]]]
# Installs nothing (see scripts/install-deps.sh); builds only LINUX32_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${1:-build}")
win32=$(realpath "${2:-build-win32}")
win64=$(realpath "${3:-build-win64}")
linux32=$(realpath -m "${4:-build-ref32}")

# Windows' own libraries that a plug-in may import; anything else would have to be
# shipped beside it.
system_dlls=" kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll comctl32.dll "

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

check_dll() { # objdump, expected PE magic, dll
  local objdump=$1 magic=$2 dll=$3
  local headers exports imports
  headers=$("$objdump" -p "$dll")
  grep -q "^Magic[[:space:]]*$magic" <<<"$headers" || fail "$dll: not a PE file with magic $magic"
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | tr '\n' ' ')
  [ "$exports" = "main " ] || fail "$dll exports [${exports% }], expected only main"
  imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$headers" | tr 'A-Z' 'a-z')
  for import in $imports; do
    [[ "$system_dlls" == *" $import "* ]] || fail "$dll needs $import, which is not part of Windows"
  done
  # No AVX in the DLLs: MinGW's g++ does not realign the stack for 32-byte spills, so the
  # Windows builds leave out the wide copies of framework/core/simd.h (FX_SIMD_WIDE). A copy
  # compiled for AVX2 need not touch a 256-bit register (gain's scalar loop does not), so
  # besides %ymm and %zmm this looks for the AVX encoding itself: vector instructions
  # whose names start with "v" (no SSE instruction's does).
  local avx
  if ! avx=$("$objdump" -d --no-show-raw-insn "$dll" | awk '
      /^ *[0-9a-f]+ <.*>:$/ { symbol = substr($2, 1, length($2) - 1) }
      /%[yz]mm|:\tv[a-z0-9]+ .*%xmm/ {
        if (!count++) { first = $0; where = symbol }
      }
      END {
        if (!count) exit
        gsub(/[[:space:]]+/, " ", first)
        sub(/^ /, "", first)
        printf "%d instructions, the first in %s: %s", count, where, first
      }'); then
    fail "$dll: $objdump -d failed"
  elif [ -n "$avx" ]; then
    fail "$dll has AVX instructions (256-bit registers or the AVX encoding): $avx"
  fi
}

echo "== Windows DLLs: exports, imports, no AVX"
for build in "$win32:i686-w64-mingw32-objdump:010b" "$win64:x86_64-w64-mingw32-objdump:020b"; do
  IFS=: read -r dir objdump magic <<<"$build"
  shopt -s nullglob
  dlls=("$dir"/plugins/*.dll)
  shopt -u nullglob
  [ ${#dlls[@]} -gt 0 ] || fail "no DLLs in $dir/plugins"
  for dll in "${dlls[@]}"; do
    check_dll "$objdump" "$magic" "$dll"
    printf '  %-40s %8d bytes\n' "${dll#"$PWD"/}" "$(stat -c %s "$dll")"
  done
done
# The same plug-ins on every platform.
for dir in "$win32" "$win64"; do
  for so in "$linux"/plugins/*.so; do
    name=$(basename "$so" .so)
    [ -f "$dir/plugins/$name.dll" ] || fail "$dir/plugins/$name.dll is missing"
  done
done

echo "== the Linux reference of the 32-bit DLLs: $(basename "$linux32")"
cmake -S . -B "$linux32" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON \
  -DFX_HOST_COMPATIBILITY=OFF -DFX_TESTS=OFF -DFX_BENCH=OFF -DFX_TOOLS=OFF >/dev/null
plugins=()
for so in "$linux"/plugins/*.so; do plugins+=("$(basename "$so" .so)"); done
ninja -C "$linux32" fxreport "${plugins[@]}" >/dev/null

wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver64
qemu=$(command -v qemu-i386 || true)
for program in "$wine64" "$wine32" "$wineserver" "$qemu"; do
  if [ ! -x "$program" ]; then
    echo "FAIL: ${program:-qemu-i386} not found: install wine64, wine32:i386 and" \
      "qemu-user (scripts/install-deps.sh)" >&2
    exit 1
  fi
done
qemu_release=$("$qemu" --version | sed -n '1s/.* version \([0-9]*\.[0-9]*\).*/\1/p')
if ! printf '8.1\n%s\n' "$qemu_release" | sort -C -V; then
  echo "FAIL: $qemu is release ${qemu_release:-unknown}; Wine's 32-bit loader needs 8.1 or" \
    "newer (scripts/install-deps.sh)" >&2
  exit 1
fi
# How each width of Windows program is started.
run64=("$wine64")
run32=(env WINELOADERNOEXEC=1 "$qemu" -L / "$wine32")

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No desktop for these runs: a plug-in that shows a message box gets an immediate answer
# instead of waiting for a user.
unset DISPLAY WAYLAND_DISPLAY
stop_wine() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}
cleanup() {
  stop_wine
  rm -rf "$work"
}
trap cleanup EXIT
"$wine64" wineboot -i >/dev/null 2>&1
syswow64=$WINEPREFIX/drive_c/windows/syswow64
if [ ! -f "$syswow64/kernel32.dll" ]; then
  "${run32[@]}" /usr/lib/i386-linux-gnu/wine/i386-windows/rundll32.exe \
    setupapi,InstallHinfSection Wow64Install 128 'Z:\usr\share\wine\wine.inf' >/dev/null 2>&1 || true
  "$wineserver" -w
  [ -f "$syswow64/kernel32.dll" ] || { echo "FAIL: Wine's 32-bit side could not be set up" >&2; exit 1; }
fi
# One server for both widths, kept for a while between programs: the emulated loader
# would otherwise wait for a server of its own to start and stop around each program.
start_wine() {
  stop_wine
  "$wineserver" -p 30
}
start_wine
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

# check_dlls BITS WINDOWS_BUILD LINUX_REFERENCE_BUILD
check_dlls() {
  local bits=$1 dir=$2 reference=$3 run
  if [ "$bits" = 32 ]; then run=("${run32[@]}"); else run=("${run64[@]}"); fi
  local host=$dir/bin/fxhost-win.exe
  "${run[@]}" "$host" load "$(windows_path "$dir/bin/module_handle_module.dll")" \
    >/dev/null || fail "$bits-bit: the load entry does not hand the module handle over"
  local dll name so kind
  for dll in "$dir"/plugins/*.dll; do
    name=$(basename "$dll" .dll)
    so=$reference/plugins/$name.so
    [ -f "$so" ] || { fail "$name: no Linux plug-in to compare with"; continue; }
    "${run[@]}" "$host" record "$(windows_path "$dll")" | sed 's/^/  /' ||
      fail "$name: the $bits-bit record is not where hosts read it"
    for kind in report:write hostile:hostile; do
      "$reference/bin/fxreport" "${kind#*:}" "$so" "$work/$name.${kind%:*}.linux$bits.txt" ||
        { fail "$name: fxreport ${kind#*:}"; continue; }
      if ! "${run[@]}" "$host" "${kind%:*}" "$(windows_path "$dll")" \
          "$(windows_path "$work/$name.${kind%:*}.win$bits.txt")"; then
        fail "$name: fxhost-win ${kind%:*} ($bits-bit)"
        continue
      fi
      "$reference/bin/fxreport" compare "$work/$name.${kind%:*}.linux$bits.txt" \
        "$work/$name.${kind%:*}.win$bits.txt" | sed "s/^/  ${kind%:*}: /" ||
        fail "$name: the $bits-bit DLL behaves differently from the Linux plug-in (${kind%:*})"
    done
  done
}

# on_display BITS COMMAND ARGUMENTS...: fxhost-win of that width on a virtual X server.
# The Wine processes so far ran without a display; they go, so that the next ones start
# on the virtual one, and Wine's desktop process leaves with the program, before the
# virtual display goes.
on_display() {
  local bits=$1 dir run
  shift
  if [ "$bits" = 32 ]; then dir=$win32 run=("${run32[@]}"); else dir=$win64 run=("${run64[@]}"); fi
  stop_wine
  timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
    '"$0" -p 30 && "$@"; status=$?; "$0" -k; exit $status' "$wineserver" \
    "${run[@]}" "$dir/bin/fxhost-win.exe" "$@"
}

for bits in 64 32; do
  if [ "$bits" = 32 ]; then dir=$win32 reference=$linux32; else dir=$win64 reference=$linux; fi
  started=$SECONDS
  echo "== $bits-bit DLLs under Wine against $(basename "$reference")"
  check_dlls "$bits" "$dir" "$reference"

  echo "== $bits-bit squeezer's editor under Wine on a virtual X server"
  # The host's messages through idle calls, a user's mouse on a knob while audio runs
  # (crosscheck/editor_check_win.cpp), and a picture of the editor in BUILD/screenshots.
  if [ -f "$dir/plugins/squeezer.dll" ]; then
    shots=$dir/screenshots
    mkdir -p "$shots"
    rm -f "$shots/squeezer-editor.bmp" "$shots/squeezer-editor.png"
    if on_display "$bits" editor "$(windows_path "$dir/plugins/squeezer.dll")" \
        "$(windows_path "$shots/squeezer-editor.bmp")"; then
      convert "$shots/squeezer-editor.bmp" "$shots/squeezer-editor.png"
      echo "  ${shots#"$PWD"/}/squeezer-editor.png"
    else
      fail "squeezer: the $bits-bit editor check under Wine"
    fi
  else
    fail "$dir/plugins/squeezer.dll is missing"
  fi

  echo "== $bits-bit trio's notices under Wine on a virtual X server"
  # The boxes that `main` shows, read and answered with a click on OK
  # (crosscheck/notice_check_win.cpp).
  if [ -f "$dir/plugins/trio.dll" ]; then
    on_display "$bits" notices "$(windows_path "$dir/plugins/trio.dll")" ||
      fail "trio: the $bits-bit notice check under Wine"
  else
    fail "$dir/plugins/trio.dll is missing"
  fi
  start_wine
  echo "== $bits-bit checks took $((SECONDS - started)) s"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures Windows check(s) failed" >&2
  exit 1
fi
echo "Windows checks passed"
