#!/usr/bin/env bash
# Checks the LV2 bundles of a build (default: build) with the distribution's LV2 tools:
#  - lv2_validate (against the installed LV2 vocabularies) over every bundle's files
#    and sordi over every .ttl, with no error and no warning;
#  - lv2ls lists the eight plug-ins from build/lv2 alone, lv2info describes each;
#  - lv2apply (one frame per run) and lv2file (blocks of 512) render the test signal
#    bit-identically to the legacy module through fxhost (processReplacing), at the
#    defaults and with one continuous parameter moved through the port's number
#    conversion; the legacy side gets the value that number stands for from the bundle's
#    generator (NAME_lv2_ttl --param);
#  - ecasound (offline, in its own default buffer size) renders the test signal with
#    every control input moved off its default, to a value chosen from the port's range
#    in the bundle's description, bit-identically to lv2apply with the same values; and
#    pulsar (one input, two outputs) takes a mono file in ecasound as in lv2apply.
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
command -v ecasound >/dev/null || { echo "ecasound is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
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

# control_inputs TTL URI: one line per control input port of the plug-in URI described in
# TTL, in port order: "INDEX SYMBOL DEFAULT MOVED". MOVED is a value strictly inside the
# port's range, clear of both ends and of the default; for a toggle, an enumeration or an
# integer port of two points it is another valid point than the default.
control_inputs() {
  local ttl=$1 uri=$2 triples
  triples=$(sordi -i turtle -o ntriples "$ttl" "file://$(realpath "$ttl")" 2>/dev/null) || return 1
  LC_ALL=C awk -v plugin="<$uri>" '
    function literal(s) { sub(/^"/, "", s); sub(/".*$/, "", s); return s }
    {
      subject = $1; predicate = $2; object = $3
      if (subject == plugin && predicate ~ /lv2core#port>$/) port[object] = 1
      else if (predicate ~ /lv2core#index>$/) position[subject] = literal(object) + 0
      else if (predicate ~ /lv2core#symbol>$/) symbol[subject] = literal(object)
      else if (predicate ~ /lv2core#default>$/) def[subject] = literal(object)
      else if (predicate ~ /lv2core#minimum>$/) lo[subject] = literal(object)
      else if (predicate ~ /lv2core#maximum>$/) hi[subject] = literal(object)
      else if (predicate ~ /rdf-syntax-ns#type>$/) type[subject] = type[subject] " " object
      else if (predicate ~ /lv2core#portProperty>$/) property[subject] = property[subject] " " object
      else if (predicate ~ /lv2core#scalePoint>$/) points[subject] = points[subject] " " object
      else if (predicate ~ /rdf-syntax-ns#value>$/) value[subject] = literal(object)
    }
    function moved(p,    min, max, d, v, n, i, list, best, integer) {
      min = lo[p] + 0; max = hi[p] + 0; d = def[p] + 0
      integer = property[p] ~ /lv2core#(integer|toggled)>/
      if (property[p] ~ /lv2core#toggled>/ || (integer && max - min < 2))
        return d == min ? max : min
      if (property[p] ~ /lv2core#enumeration>/ && points[p] != "") {
        # The nearest listed point above the default, else the nearest below it.
        n = split(points[p], list, " ")
        for (i = 1; i <= n; i++) {
          v = value[list[i]] + 0
          if (v > d && (best == "" || v < best)) best = v
        }
        if (best == "")
          for (i = 1; i <= n; i++) {
            v = value[list[i]] + 0
            if (v < d && (best == "" || v > best)) best = v
          }
        return best
      }
      # 37% of the way up the range, or 63% where that is near the default.
      v = min + 0.37 * (max - min)
      if ((v > d ? v - d : d - v) < 0.05 * (max - min)) v = min + 0.63 * (max - min)
      if (integer) {
        v = int(v + 0.5)
        if (v == d) v = v + 1 < max ? v + 1 : v - 1
        return v
      }
      return sprintf("%.5g", v)
    }
    END {
      for (p in port) {
        if (type[p] !~ /lv2core#ControlPort>/ || type[p] !~ /lv2core#InputPort>/) continue
        if (!(p in lo) || !(p in hi) || !(p in def)) {
          print "control port " symbol[p] " has no minimum, maximum or default" >"/dev/stderr"
          exit 1
        }
        v = moved(p)
        # Only a port of listed points may be moved to an end of its range.
        ends = property[p] ~ /lv2core#(toggled|enumeration)>/ ||
          (property[p] ~ /lv2core#integer>/ && hi[p] - lo[p] < 2)
        if (v == "" || v + 0 == def[p] + 0 || v + 0 < lo[p] + 0 || v + 0 > hi[p] + 0 ||
            (!ends && (v + 0 <= lo[p] + 0 || v + 0 >= hi[p] + 0))) {
          print "found no value to move control port " symbol[p] " to" >"/dev/stderr"
          exit 1
        }
        print position[p], symbol[p], def[p], v
      }
    }' <<<"$triples" | sort -n
}

echo "-- ecasound against lv2apply"
# ecasound renders a file offline with no audio server. It sets a plug-in's control inputs
# from the values after the URI, in port order, and leaves a control it is not given
# unset rather than at its default: every value is given.
rate=$(sox --i -V1 -r "$work/mono.wav")
# ecasound_render URI IN.wav OUT.wav VALUE...
ecasound_render() {
  local uri=$1 input=$2 output=$3 channels
  shift 3
  channels=$(sox --i -V1 -c "$input")
  local values
  values=$(IFS=,; echo "$*")
  ecasound -q -f:f32_le,"$channels","$rate" -i "$input" -f:f32_le,2,"$rate" -o "$output" \
    "-elv2:$uri,$values" >"$work/ecasound.log" 2>&1 || { cat "$work/ecasound.log" >&2; return 1; }
}

for name in "${names[@]}"; do
  uri=urn:fxsuite:$name
  ttl=$bundles/$name.lv2/$name.ttl
  input=$work/mono.wav
  grep -q '"in_r"' "$ttl" && input=$work/stereo.wav
  controls=$(control_inputs "$ttl" "$uri") && [ -n "$controls" ] ||
    { fail "$name: no control inputs read from $ttl"; continue; }
  failures_before=$failures
  defaults=() values=() settings=()
  while read -r _ symbol default value; do
    defaults+=("$default") values+=("$value") settings+=(-c "$symbol" "$value")
  done <<<"$controls"

  lv2apply -i "$input" -o "$work/$name.apply.moved.wav" "${settings[@]}" "$uri" 2>/dev/null ||
    { fail "$name: lv2apply with every control moved"; continue; }
  ecasound_render "$uri" "$input" "$work/$name.ecasound.moved.wav" "${values[@]}" ||
    { fail "$name: ecasound with every control moved ($(IFS=,; echo "${values[*]}"))"; continue; }
  same_samples "$work/$name.ecasound.moved.wav" "$work/$name.apply.moved.wav" ||
    fail "$name: ecasound differs from lv2apply with the controls at $(IFS=,; echo "${values[*]}")"
  # The values must be heard, or the comparison says nothing about them.
  same_samples "$work/$name.apply.moved.wav" "$work/$name.apply.wav" &&
    fail "$name: moving every control changes nothing"

  if [ "$name" = pulsar ]; then
    # One input, two outputs: a mono file in, at the defaults given explicitly.
    ecasound_render "$uri" "$work/mono.wav" "$work/$name.ecasound.wav" "${defaults[@]}" ||
      { fail "$name: ecasound from a mono file at the defaults"; continue; }
    lv2apply -i "$work/mono.wav" -o "$work/$name.apply.mono.wav" "$uri" 2>/dev/null ||
      { fail "$name: lv2apply from a mono file"; continue; }
    same_samples "$work/$name.ecasound.wav" "$work/$name.apply.mono.wav" ||
      fail "$name: ecasound differs from lv2apply on a mono file at the defaults"
    [ "$failures" -ne "$failures_before" ] ||
      echo "$name: mono in, ecasound and lv2apply identical at the defaults"
  fi
  [ "$failures" -ne "$failures_before" ] ||
    echo "$name: ecasound and lv2apply identical with all ${#values[@]} controls moved"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures LV2 checks failed" >&2
  exit 1
fi
echo "LV2 bundles: all checks passed"
