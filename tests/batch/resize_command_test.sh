#!/usr/bin/env bash
# Runs morvellan-batch on a small generated tree and checks what a user would see.
set -u
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() { # name, condition command...
    local name=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

# A 64x48 grey PPM picture in a subfolder and a text file beside it.
mkdir -p "$work/Fotos/sub"
printf 'P6\n64 48\n255\n' > "$work/Fotos/sub/pic.ppm"
head -c $((64 * 48 * 3)) /dev/zero | tr '\0' '\200' >> "$work/Fotos/sub/pic.ppm"
echo "not a picture" > "$work/Fotos/notes.txt"
touch -d '2020-01-02 03:04:05' "$work/Fotos/sub/pic.ppm"

"$batch" resize --help > "$work/help.txt" 2>&1
check "help exits 0" test $? -eq 0
check "help names the limits" grep -q -- '--size N' "$work/help.txt"

"$batch" resize --size 32 "$work/missing" > /dev/null 2>&1
check "a missing source is refused with a usage error" test $? -eq 2
"$batch" resize --size abc "$work/Fotos" > /dev/null 2>&1
check "a limit that is not a number is refused" test $? -eq 2
"$batch" resize --size 32 --width 40 "$work/Fotos" > /dev/null 2>&1
check "two limits are refused" test $? -ne 0

# A relative "." source: the copies go beside the folder, never inside it.
(cd "$work/Fotos" && "$batch" resize --size 32 . > "$work/log1.txt" 2> "$work/progress1.txt")
check "a run exits 0" test $? -eq 0
check "the copy is written beside the source" test -f "$work/Fotos_MAXSIZE32/sub/pic.jpg"
check "nothing is written inside the source" test -z "$(find "$work/Fotos" -name '*_MAXSIZE*')"
check "the text file is not copied" test ! -e "$work/Fotos_MAXSIZE32/notes.jpg"
check "the copy has the source's time" test "$(stat -c %Y "$work/Fotos_MAXSIZE32/sub/pic.jpg")" = "$(date -d '2020-01-02 03:04:04' +%s)"
check "the job log is printed" grep -q 'ConvertPICsWholeTree()' "$work/log1.txt"
check "no temporary file is left" test -z "$(find "$work" -name '*.tmp')"

# A second run without --overwrite writes nothing and says so.
"$batch" resize --size 32 "$work/Fotos" > "$work/log2.txt" 2>&1
check "a second run still exits 0" test $? -eq 0
check "a second run says there was nothing to resize" grep -q 'not even one file' "$work/log2.txt"

# --dest with extra slashes, relative to the working folder.
(cd "$work" && "$batch" resize --width 20 --dest out// Fotos > /dev/null 2>&1)
check "--dest receives the tree" test -f "$work/out/sub/pic.jpg"

echo "$passes passed, $failures failed"
test "$failures" -eq 0
