#!/usr/bin/env bash
# Checks the Linux aarch64 cross build (cmake/toolchains/aarch64-linux-gnu.cmake) against
# the x86-64 release build, on this x86-64 machine, in the aarch64 user-mode emulator
# (qemu-aarch64 with the arm64 packages' own loader and libraries, `-L /`):
#  1. every plug-in module and LV2 binary is an aarch64 shared object without a fused
#     multiply-add instruction (they round apart from x86-64's separate multiply and add),
#     and the build has the same plug-ins and bundles as the x86-64 one;
#  2. a chosen part of the aarch64 build's tests in the emulator (ctest runs each test
#     program through it), the conformance suite (plugin_test) whole among them, with its
#     tail-to-silence rows that allow no subnormal number: the denormal guard's
#     flush-to-zero bit in FPCR is what keeps them out there;
#  3. every bundle's descriptions (manifest.ttl, NAME.ttl, presets.ttl), written by the
#     aarch64 build's generators in the emulator, are the x86-64 build's byte for byte;
#  4. the full report and the hostile report (crosscheck/) of every plug-in from the
#     aarch64 build's fxreport match the x86-64 build's, by the same standard as the
#     Windows DLLs (`fxreport compare`): texts byte for byte, samples bit for bit, except
#     the plug-ins whose output goes through library maths (sine, exponential, power in
#     libm), within a few units in the last place;
#  5. the aarch64 fxhost in the emulator: `info` prints what the x86-64 one prints for
#     every module and bundle, and it renders the test signal through the squeezer, as
#     a legacy module and as an LV2 bundle, bit for bit as the x86-64 fxhost does.
#
# Tests left out of step 2, and why:
#  - report_digest: the recorded digests are the x86-64 build's (step 4 compares instead);
#    the build does not register them;
#  - fxhost_test and the editors on a virtual X server (squeezer_editor_on_x11,
#    squeezer_lv2_ui_on_x11): they start our programs from a test program or a script,
#    which only a handler registered with the system for aarch64 programs could do; the
#    build does not register them (step 5 runs fxhost in the emulator instead);
#  - report_reproducible (a sixth of the tests' time in the emulator): step 4 writes every
#    report again and holds it to the x86-64 build's, which a report that changed from
#    run to run would not match.
#
# usage: scripts/check-arm64.sh [X86_BUILD [ARM64_BUILD]]
# Installs nothing (see scripts/install-deps.sh); builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wav_samples.sh
x86=$(realpath "${1:-build}")
arm64=$(realpath "${2:-build-arm64}")

qemu=$(command -v qemu-aarch64 || true)
if [ -z "$qemu" ]; then
  echo "FAIL: qemu-aarch64 not found: install qemu-user (scripts/install-deps.sh)" >&2
  exit 1
fi
on_arm64() { "$qemu" -L / "$@"; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The legacy trio's notices stay off the screen.
export FX_MESSAGE_BOX=off

echo "== aarch64 modules and bundles"
names=()
for so in "$x86"/plugins/*.so; do names+=("$(basename "$so" .so)"); done
[ ${#names[@]} -gt 0 ] || fail "no plug-ins in $x86/plugins"
for name in "${names[@]}"; do
  for binary in "$arm64/plugins/$name.so" "$arm64/lv2/$name.lv2/$name.so"; do
    if [ ! -f "$binary" ]; then
      fail "${binary#"$arm64"/} is missing"
    elif ! readelf -h "$binary" | grep -q 'Machine:[[:space:]]*AArch64'; then
      fail "${binary#"$arm64"/} is not an aarch64 binary"
    elif aarch64-linux-gnu-objdump -d "$binary" |
        grep -qE '[[:space:]](fn?madd|fn?msub|fmla|fmls)[[:space:]]'; then
      fail "${binary#"$arm64"/} has fused multiply-adds"
    fi
  done
done

echo "== aarch64 tests in the emulator"
started=$SECONDS
ctest --test-dir "$arm64" --output-on-failure -j"$(nproc)" \
  -E '^report_reproducible\.' ||
  fail "aarch64 tests"
echo "== aarch64 tests took $((SECONDS - started)) s"

echo "== LV2 descriptions"
for name in "${names[@]}"; do
  for ttl in "$x86/lv2/$name.lv2"/*.ttl; do
    cmp -s "$ttl" "$arm64/lv2/$name.lv2/$(basename "$ttl")" ||
      fail "$name.lv2/$(basename "$ttl") differs from the x86-64 build's"
  done
done

echo "== reports against the x86-64 build"
for name in "${names[@]}"; do
  for kind in write hostile; do
    reference=$work/$name.$kind.x86_64.txt other=$work/$name.$kind.aarch64.txt
    "$x86/bin/fxreport" "$kind" "$x86/plugins/$name.so" "$reference" ||
      { fail "$name: x86-64 fxreport $kind"; continue; }
    on_arm64 "$arm64/bin/fxreport" "$kind" "$arm64/plugins/$name.so" "$other" ||
      { fail "$name: aarch64 fxreport $kind"; continue; }
    "$x86/bin/fxreport" compare "$reference" "$other" | sed "s/^/  $kind: /" ||
      fail "$name: the aarch64 plug-in behaves differently from the x86-64 one ($kind)"
  done
done

echo "== aarch64 fxhost"
for name in "${names[@]}"; do
  for plugin in "plugins/$name.so" "lv2/$name.lv2"; do
    # Each run's output goes to a file first, so that a run that fails is a failure (a
    # process substitution's exit status is lost, and two empty outputs would agree).
    ran=yes
    "$x86/bin/fxhost" info "$x86/$plugin" >"$work/info.x86_64.txt" ||
      { fail "fxhost info $plugin failed in the x86-64 build"; ran=no; }
    on_arm64 "$arm64/bin/fxhost" info "$arm64/$plugin" >"$work/info.aarch64.txt" ||
      { fail "fxhost info $plugin failed in the aarch64 build (in the emulator)"; ran=no; }
    # The paths are the only thing the two builds may print differently.
    if [ "$ran" = yes ] && ! diff <(sed "s|$x86/||g" "$work/info.x86_64.txt") \
        <(sed "s|$arm64/||g" "$work/info.aarch64.txt") >/dev/null; then
      fail "fxhost info $plugin differs from the x86-64 build's"
    fi
  done
done
"$x86/bin/fxhost" signal "$work/signal.wav" --seconds 2 >/dev/null
# The samples are compared: each file's PEAK chunk carries the second it was written in.
for plugin in plugins/squeezer.so lv2/squeezer.lv2; do
  "$x86/bin/fxhost" process "$x86/$plugin" "$work/signal.wav" "$work/x86_64.wav" >/dev/null &&
    on_arm64 "$arm64/bin/fxhost" process "$arm64/$plugin" "$work/signal.wav" \
      "$work/aarch64.wav" >/dev/null &&
    same_samples "$work/x86_64.wav" "$work/aarch64.wav" ||
    fail "fxhost process $plugin: the aarch64 output differs from the x86-64 one"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures aarch64 check(s) failed" >&2
  exit 1
fi
echo "aarch64 checks passed"
