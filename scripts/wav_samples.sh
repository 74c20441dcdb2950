# Sourced by scripts that compare renders: whether two WAV files hold the same samples,
# whatever else their headers hold (libsndfile's PEAK chunk carries the time of writing).

# The offset and size of a WAV file's sample data.
data_chunk() {
  local file=$1 position=12 id size
  while :; do
    id=$(dd if="$file" bs=1 skip="$position" count=4 status=none)
    size=$(od -An -tu4 -j $((position + 4)) -N4 "$file" | tr -d ' ')
    [ -n "$size" ] || return 1
    if [ "$id" = data ]; then
      echo "$((position + 8)) $size"
      return 0
    fi
    position=$((position + 8 + size + (size & 1)))
  done
}
# Whether two WAV files hold the same samples, byte for byte.
same_samples() {
  local a=$1 b=$2 offset_a size_a offset_b size_b
  read -r offset_a size_a < <(data_chunk "$a") || return 1
  read -r offset_b size_b < <(data_chunk "$b") || return 1
  [ "$size_a" = "$size_b" ] &&
    cmp -s <(tail -c +$((offset_a + 1)) "$a" | head -c "$size_a") \
      <(tail -c +$((offset_b + 1)) "$b" | head -c "$size_b")
}
