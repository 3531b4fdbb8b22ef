#!/usr/bin/env bash
# Several runs share one tree: N shards run at once write exactly what one run writes, with no
# file twice; a list of files converts just those.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

# Eleven small PPM pictures in two folders, and a text file.
mkdir -p "$work/Fotos/sub"
for i in $(seq 1 11); do
    folder="$work/Fotos"; [ $((i % 3)) -eq 0 ] && folder="$work/Fotos/sub"
    { printf 'P6\n48 32\n255\n'; head -c $((48 * 32 * 3)) /dev/zero | tr '\0' "\\$(printf '%03o' $((i * 20)))"; } > "$folder/pic$i.ppm"
done
echo "not a picture" > "$work/Fotos/notes.txt"

# Copies are compared by name, size and content.
listing() { (cd "$1" && find . -type f -printf '%P %s\n' | sort && find . -type f -exec md5sum {} + | sort -k2); }

"$batch" resize --size 24 --dest "$work/one" "$work/Fotos" 2> "$work/one.txt"
check "the single run exits 0" test $? -eq 0

for k in 1 2 3; do
    "$batch" resize --size 24 --shard "$k/3" --dest "$work/shards" "$work/Fotos" 2> "$work/shard$k.txt" &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
check "three shards at once all exit 0" test $status -eq 0
check "together the shards write exactly what one run writes" test "$(listing "$work/one")" = "$(listing "$work/shards")"
written=0
for k in 1 2 3; do
    n=$(sed -n 's/^[0-9]* pictures\{0,1\}: \([0-9]*\) written.*/\1/p' "$work/shard$k.txt")
    written=$((written + ${n:-0}))
done
check "no picture is written by two shards" test "$written" -eq 11

printf 'pic1.ppm\n./sub/pic3.ppm\n' > "$work/list.txt"
"$batch" resize --size 24 --files-from "$work/list.txt" --dest "$work/listed" "$work/Fotos" 2> /dev/null
check "a list converts just the files it names" \
    test "$(cd "$work/listed" && find . -type f | sort | tr '\n' ' ')" = "./pic1.jpg ./sub/pic3.jpg "
printf 'pic2.ppm\n' | "$batch" resize --size 24 --files-from - --dest "$work/stdin" "$work/Fotos" 2> /dev/null
check "the list can come from standard input" test "$(cd "$work/stdin" && find . -type f)" = "./pic2.jpg"
"$batch" resize --size 24 --shard 4/3 "$work/Fotos" > /dev/null 2>&1
check "a shard beyond the parts is a usage error" test $? -eq 2
"$batch" resize --size 24 --files-from "$work/missing.txt" "$work/Fotos" > /dev/null 2>&1
check "a list that cannot be read: refused to start" test $? -eq 1

finish_checks
