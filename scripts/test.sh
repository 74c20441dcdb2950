#!/usr/bin/env bash
# Checks the formatting of every source file against .clang-format, then builds and runs
# every test:
#  1. the release build (g++, warnings as errors): unit, plug-in, conformance and tool tests,
#     then its LV2 bundles with the distribution's LV2 validators and hosts (check-lv2.sh);
#  2. a ThreadSanitizer build (clang): the same tests, the stress tests of parameter and
#     program changes racing processing among them, with no report allowed;
#  3. an AddressSanitizer + UndefinedBehaviorSanitizer build (clang): every test again,
#     then a short libFuzzer run per plug-in;
#  4. the 32-bit and 64-bit Windows DLLs (MinGW-w64, warnings as errors), their exports
#     and imports, and both under Wine (the 32-bit ones through the i386 user-mode
#     emulator) against Linux builds configured as each target is, with hostile hosts'
#     calls, the squeezer's editor and trio's notices on a virtual X server;
#  5. the Linux aarch64 build (Debian's cross compiler, warnings as errors): a chosen part
#     of its tests, the conformance suite whole, in the aarch64 user-mode emulator, and
#     every plug-in's reports against the release build's (check-arm64.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

echo "== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== LV2"
scripts/check-lv2.sh build

echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFX_SANITIZE=thread -DFX_BENCH=OFF -DFX_TOOLS=OFF -DFX_LV2=OFF -DFX_WERROR=ON >/dev/null
ninja -C build-tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E 'exports_only_main'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, fuzzing"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFX_SANITIZE=address,undefined -DFX_FUZZ=ON -DFX_BENCH=OFF -DFX_TOOLS=OFF -DFX_WERROR=ON >/dev/null
ninja -C build-fuzz
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -E 'exports_only_main'
fuzz/run.sh build-fuzz

echo "== Windows builds (MinGW-w64), checks under Wine"
for target in i686:win32 x86_64:win64; do
  cmake -S . -B "build-${target#*:}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-w64-${target%:*}.cmake" >/dev/null
  ninja -C "build-${target#*:}"
done
scripts/check-windows.sh build build-win32 build-win64

echo "== Linux aarch64 build, checks in the emulator"
# No benchmarks: they mean nothing in an emulator, and they are the slowest to build.
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WERROR=ON -DFX_BENCH=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake >/dev/null
ninja -C build-arm64
scripts/check-arm64.sh build build-arm64
