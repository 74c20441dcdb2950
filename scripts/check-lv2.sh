#!/usr/bin/env bash
# Checks the LV2 bundles of a build (default: build) with the distribution's LV2 tools:
#  - lv2_validate (against the installed LV2 vocabularies) over every bundle's files
#    and sordi over every .ttl, with no error and no warning;
#  - lv2ls lists the eight plug-ins from build/lv2 alone, lv2info describes each;
#  - lv2apply (one frame per run) and lv2file (blocks of 512) render the test signal
#    bit-identically to the legacy module through fxhost (processReplacing), at the
#    defaults and with one continuous parameter moved through the port's number
#    conversion; the legacy side gets the value that number stands for from the bundle's
#    generator (NAME_lv2_ttl --param).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bundles=$build/lv2
fxhost=$build/bin/fxhost
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The legacy trio's notices stay off the screen.
export FX_MESSAGE_BOX=off

# One setting per plug-in: a continuous parameter's symbol and a number its port takes
# that is no end of its range.
declare -A setting=(
  [driftecho]="feedback 55.5"
  [gain]="rate 1.7"
  [jetstream]="cutoff 2222"
  [pulsar]="speed 5.55"
  [squeezer]="threshold -31.3"
  [swirl]="feedback 61.7"
  [trio]="delay 333.3"
  [twinecho]="feedback_2 66.6"
)

names=()
for so in "$build"/plugins/*.so; do names+=("$(basename "$so" .so)"); done
[ ${#names[@]} -eq 8 ] || { echo "expected eight legacy plug-ins, found ${#names[@]}" >&2; exit 1; }
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "-- lv2_validate, sordi"
for name in "${names[@]}"; do
  bundle=$bundles/$name.lv2
  [ -f "$bundle/$name.so" ] && [ -f "$bundle/manifest.ttl" ] && [ -f "$bundle/$name.ttl" ] ||
    { fail "$bundle is incomplete"; continue; }
  report=$(lv2_validate "$bundle"/*.ttl 2>&1) || fail "lv2_validate $name"
  echo "$report"
  # Every line is shown; any line that reports a problem fails (the summary says 0).
  if grep -iE 'error|warn' <<<"$report" | grep -vqE '^Found 0 errors '; then
    fail "lv2_validate $name reports a problem"
  fi
  for ttl in "$bundle"/*.ttl; do
    messages=$(sordi -i turtle "$ttl" "file://$(realpath "$ttl")" 2>&1 >/dev/null) ||
      fail "sordi $ttl"
    [ -z "$messages" ] || { echo "$messages"; fail "sordi $ttl: $messages"; }
  done
done

echo "-- lv2ls, lv2info"
export LV2_PATH=$(realpath "$bundles")
expected=$(printf 'urn:fxsuite:%s\n' "${names[@]}" | sort)
listed=$(lv2ls | sort)
[ "$listed" = "$expected" ] || fail "lv2ls lists [$listed], expected [$expected]"
for name in "${names[@]}"; do
  lv2info "urn:fxsuite:$name" >"$work/info" 2>&1 || fail "lv2info $name"
  grep -q "^urn:fxsuite:$name\$" "$work/info" || fail "lv2info does not describe $name"
done

# same_samples A.wav B.wav
source "$(dirname "$0")/wav_samples.sh"

echo "-- lv2apply, lv2file against fxhost"
# The test signal: mono for the one-input plug-ins; for the two-input ones the signal on
# the left and the signal reversed on the right. 32-bit float throughout.
"$fxhost" signal "$work/mono.wav" >/dev/null
sox -D "$work/mono.wav" "$work/reversed.wav" reverse 2>/dev/null
sox -D -M "$work/mono.wav" "$work/reversed.wav" -e floating-point -b 32 "$work/stereo.wav" 2>/dev/null

for name in "${names[@]}"; do
  uri=urn:fxsuite:$name
  input=$work/mono.wav
  grep -q '"in_r"' "$bundles/$name.lv2/$name.ttl" && input=$work/stereo.wav
  read -r symbol number <<<"${setting[$name]:?no setting for $name}"
  parameter=$("$build/bin/${name}_lv2_ttl" --param "$symbol" "$number")

  "$fxhost" process "$build/plugins/$name.so" "$input" "$work/$name.legacy.wav" --replacing >/dev/null
  "$fxhost" process "$build/plugins/$name.so" "$input" "$work/$name.legacy.set.wav" --replacing \
    --param "$parameter" >/dev/null
  lv2apply -i "$input" -o "$work/$name.apply.wav" "$uri" 2>/dev/null
  lv2apply -i "$input" -o "$work/$name.apply.set.wav" -c "$symbol" "$number" "$uri" 2>/dev/null
  lv2file -i "$input" -o "$work/$name.file.wav" --ignore-clipping "$uri" >/dev/null 2>&1
  lv2file -i "$input" -o "$work/$name.file.set.wav" --ignore-clipping \
    -p "$symbol:$number" "$uri" >/dev/null 2>&1

  same_samples "$work/$name.apply.wav" "$work/$name.legacy.wav" ||
    fail "$name: lv2apply at the defaults differs from the legacy module"
  same_samples "$work/$name.file.wav" "$work/$name.legacy.wav" ||
    fail "$name: lv2file at the defaults differs from the legacy module"
  same_samples "$work/$name.apply.set.wav" "$work/$name.legacy.set.wav" ||
    fail "$name: lv2apply with $symbol=$number differs from the legacy module with $parameter"
  same_samples "$work/$name.file.set.wav" "$work/$name.legacy.set.wav" ||
    fail "$name: lv2file with $symbol=$number differs from the legacy module with $parameter"
  # The setting must be heard, or the comparison says nothing about it.
  same_samples "$work/$name.legacy.set.wav" "$work/$name.legacy.wav" &&
    fail "$name: $symbol=$number changes nothing"
  echo "$name: defaults and $symbol=$number ($parameter) identical"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures LV2 checks failed" >&2
  exit 1
fi
echo "LV2 bundles: all checks passed"
