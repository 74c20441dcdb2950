#!/usr/bin/env bash
# The plug-ins as they ship (the processor's baseline: SSE2 on x86-64) beside a build of
# the same source for the widest x86-64 target this processor runs (x86-64-v4 with AVX-512,
# else x86-64-v3 with AVX2; fused multiply-adds off in both), timed in one fx_bench run at
# every block length, with the framework's own cost per call. Wider code earns a place in
# the shipped build only where it measures at least 10 % faster here.
#
# Usage: scripts/bench-wide.sh [benchmark flags], e.g. --benchmark_repetitions=5
set -euo pipefail
cd "$(dirname "$0")/.."

if ! grep -qw avx2 /proc/cpuinfo; then
  echo "bench-wide.sh: this processor has no AVX2, so nothing wider than the baseline" >&2
  exit 1
fi
target=x86-64-v3
if grep -qw avx512f /proc/cpuinfo && grep -qw avx512bw /proc/cpuinfo; then
  target=x86-64-v4
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build fx_bench
cmake -S . -B build-wide -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_SIMD_TARGET="$target" \
  -DFX_TOOLS=OFF -DFX_LV2=OFF >/dev/null
ninja -C build-wide fx_bench framework_test_r2_compat
# The wide build's scans find what the baseline's find.
build-wide/bin/framework_test_r2_compat --gtest_filter='SampleGuard.*' --gtest_brief=1

FX_BENCH_BESIDE="$target=build-wide" build/bin/fx_bench --benchmark_filter='/blocks/' "$@"
