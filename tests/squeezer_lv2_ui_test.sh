#!/usr/bin/env bash
# The squeezer's LV2 user interface on a real X server (Xvfb), hosted by lv2_ui_host
# inside a window of its own: after the host's checks of odd call orders, real X events
# drag one knob and click another, and the UI must write the port numbers of the values
# the editor set to those knobs' control ports, once per number; port events must move
# the editor to the values they stand for (a screenshot matches the in-memory backend's
# drawing of those values pixel for pixel, the meter aside), and the level port's events
# must move the meter and bring it back to rest.
#
# Usage: squeezer_lv2_ui_test.sh LV2_UI_HOST BUNDLE TTL_TOOL SNAPSHOT_TOOL
#   BUNDLE         the squeezer.lv2 folder (squeezer_ui.so, squeezer.ttl)
#   TTL_TOOL       squeezer_lv2_ttl, whose --param turns a port's number into its value
#   SNAPSHOT_TOOL  squeezer_snapshot
# Exits 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

host=$1 bundle=$2 ttl_tool=$3 snapshot=$4
for tool in Xvfb xdotool import convert; do
    if ! command -v "$tool" >/dev/null; then
        [[ $tool == Xvfb ]] && { echo "Xvfb is not installed: skipped"; exit 77; }
        echo "$tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
xvfb_pid="" host_pid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [[ -n $host_pid ]] && kill "$host_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "-- host output:" >&2
    cat "$work/host.log" >&2
    exit 1
}

# Each port's index and range, by symbol, from the plug-in's description.
declare -A index minimum maximum default
while read -r symbol i low high initial; do
    index[$symbol]=$i minimum[$symbol]=$low maximum[$symbol]=$high default[$symbol]=$initial
done < <(awk '
    /lv2:index/   { i = $2 }
    /lv2:symbol/  { gsub(/"/, "", $2); s = $2 }
    /lv2:default/ { d = $2 }
    /lv2:minimum/ { lo = $2 }
    /lv2:maximum/ { print s, i, lo, $2, d }' "$bundle/squeezer.ttl")
for symbol in power ratio threshold attack release makeup level; do
    [[ -n ${index[$symbol]:-} ]] || { echo "squeezer.ttl has no port '$symbol'" >&2; exit 1; }
done
parameters=(power ratio threshold attack release makeup)
# The value 0..1 a port's number stands for.
value_of() { "$ttl_tool" --param "$1" "$2" | cut -d= -f2; }

# A display number nobody uses.
display=""
for n in $(seq 141 190); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=:$n; break; fi
done
[[ -n $display ]] || { echo "no free display number" >&2; exit 1; }
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }

mkfifo "$work/commands"
touch "$work/host.log"
"$host" "$bundle/squeezer_ui.so" "urn:fxsuite:squeezer#ui" urn:fxsuite:squeezer --seconds 30 \
    <"$work/commands" >"$work/host.log" 2>&1 &
host_pid=$!
exec 3>"$work/commands"
for _ in $(seq 100); do grep -q "^open" "$work/host.log" && break; sleep 0.1; done
grep -q "^open 304 99$" "$work/host.log" || fail "the UI did not open at 304 x 99"

# Without a window manager the host's window sits at the screen's origin, and the editor
# at the origin of that window.
read -r left top < <(xdotool search --name "^lv2_ui_host$" getwindowgeometry --shell |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')

# RATIO (centre 86, 42): pressed at the lower left, dragged over the top to the right.
xdotool mousemove $((left + 66)) $((top + 62)) mousedown 1 \
    mousemove $((left + 70)) $((top + 30)) sleep 0.1 \
    mousemove $((left + 86)) $((top + 10)) sleep 0.1 \
    mousemove $((left + 108)) $((top + 42)) sleep 0.2 mouseup 1
sleep 0.2
# THRESHOLD: a click straight above its centre (130, 42).
xdotool mousemove $((left + 130)) $((top + 21)) click 1
for _ in $(seq 100); do grep -q "^write ${index[threshold]} " "$work/host.log" && break; sleep 0.1; done

# The writes: only to the two knobs' ports, never the same number twice in a row, the
# drag from 0 to 5/6 and the click at 0.5.
writes() { awk -v p="$1" '$1 == "write" && $2 == p { print $3 }' "$work/host.log"; }
others=$(awk -v a="${index[ratio]}" -v b="${index[threshold]}" \
    '$1 == "write" && $2 != a && $2 != b' "$work/host.log")
[[ -z $others ]] || fail "writes to other ports: $others"
repeated=$(awk '$1 == "write" { if (($2 in seen) && seen[$2] == $3) print; seen[$2] = $3 }' "$work/host.log")
[[ -z $repeated ]] || fail "the same number written twice in a row: $repeated"
close_to() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d < 1e-6 && d > -1e-6) }'; }
ratio_writes=$(writes "${index[ratio]}")
[[ $(wc -l <<<"$ratio_writes") -ge 3 ]] || fail "the drag wrote fewer than three numbers"
first_ratio=$(value_of ratio "$(head -1 <<<"$ratio_writes")")
last_ratio=$(value_of ratio "$(tail -1 <<<"$ratio_writes")")
threshold_value=$(value_of threshold "$(writes "${index[threshold]}" | tail -1)")
echo "RATIO written from $first_ratio to $last_ratio, THRESHOLD $threshold_value"
close_to "$first_ratio" 0 || fail "the drag did not start at 0"
close_to "$last_ratio" 0.8333333 || fail "RATIO should end at 5/6"
close_to "$threshold_value" 0.5 || fail "THRESHOLD should be 0.5"

# Port events: power off, RATIO back to its lowest, ATTACK half way up its range of
# numbers, MAKEUP at its highest. The editor must show the values those numbers stand for,
# THRESHOLD where the click left it and RELEASE at its default.
declare -A number=(
    [power]=${minimum[power]}
    [ratio]=${minimum[ratio]}
    [attack]=$(awk -v a="${minimum[attack]}" -v b="${maximum[attack]}" 'BEGIN { print (a + b) / 2 }')
    [release]=${default[release]}
    [makeup]=${maximum[makeup]}
)
written=$(grep -c "^write" "$work/host.log")
for symbol in power ratio attack makeup; do
    echo "event ${index[$symbol]} ${number[$symbol]}" >&3
done
sleep 0.3
[[ $(grep -c "^write" "$work/host.log") == "$written" ]] ||
    fail "port events were written back to the plug-in"
shown=()
for i in "${!parameters[@]}"; do
    symbol=${parameters[$i]}
    if [[ $symbol == threshold ]]; then
        shown+=(--param "$i=0.5")
    else
        shown+=(--param "$i=$(value_of "$symbol" "${number[$symbol]}")")
    fi
done
import -window root "$work/events.png"
"$snapshot" --compare "$work/events.png" "$left" "$top" "${shown[@]}" ||
    fail "the editor does not show the values of the port events"

# The meter: at rest as the editor draws it at level 0, moved by a level, at rest again.
meter() { convert "$1" -crop "115x9+$(($2 + 20))+$(($3 + 74))" +repage rgb:- | md5sum; }
"$snapshot" "$work/rest.png"
rest=$(meter "$work/rest.png" 0 0)
[[ $(meter "$work/events.png" "$left" "$top") == "$rest" ]] || fail "the meter is not at rest"
echo "event ${index[level]} 0.5" >&3
sleep 0.3
import -window root "$work/level.png"
[[ $(meter "$work/level.png" "$left" "$top") != "$rest" ]] || fail "a level did not move the meter"
"$snapshot" --compare "$work/level.png" "$left" "$top" "${shown[@]}" ||
    fail "a level changed more than the meter"
echo "event ${index[level]} 0" >&3
sleep 0.3
import -window root "$work/silent.png"
[[ $(meter "$work/silent.png" "$left" "$top") == "$rest" ]] || fail "the meter did not come back to rest"

echo quit >&3
exec 3>&-
wait "$host_pid" || fail "the host reported a failure"
host_pid=""
echo "squeezer LV2 UI: writes, port events and meter as expected"
if [[ -n ${FX_SCREENSHOT_OUT:-} ]]; then
    mkdir -p "$(dirname "$FX_SCREENSHOT_OUT")"
    cp "$work/level.png" "$FX_SCREENSHOT_OUT"
fi
