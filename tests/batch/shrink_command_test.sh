#!/usr/bin/env bash
# Runs morvellan-batch shrink on a small generated tree and checks what a user would see.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"
ppm() { # file, width, height, byte source
    printf 'P6\n%d %d\n255\n' "$2" "$3" > "$1"
    head -c $(($2 * $3 * 3)) "$4" >> "$1"
}
jpeg_width() { # the width in a JPEG's frame header (exiftool is one of the set-up's packages)
    exiftool -s3 -ImageWidth "$1"
}

# A flat grey picture (small enough at full size) and one of noise (far too large).
mkdir -p "$work/Fotos/sub" "$work/cwd"
head -c $((64 * 48 * 3)) /dev/zero | tr '\0' '\200' > "$work/grey"
ppm "$work/Fotos/sub/flat.ppm" 64 48 "$work/grey"
ppm "$work/Fotos/noise.ppm" 400 300 /dev/urandom
echo "not a picture" > "$work/Fotos/notes.txt"
touch -d '2020-01-02 03:04:05' "$work/Fotos/noise.ppm" "$work/Fotos/sub/flat.ppm"

"$batch" shrink --help > "$work/help.txt" 2>&1
check "help exits 0" test $? -eq 0
check "help names the target" grep -q -- '--kb N' "$work/help.txt"
"$batch" --help | grep -q 'shrink'
check "the program's help names the command" test $? -eq 0

"$batch" shrink "$work/Fotos" > /dev/null 2>&1
check "a run without --kb is refused with a usage error" test $? -eq 2
"$batch" shrink --kb abc "$work/Fotos" > /dev/null 2>&1
check "a target that is not a number is refused" test $? -eq 2
"$batch" shrink --kb 0 "$work/Fotos" > /dev/null 2>&1
check "a target of 0 kB is refused" test $? -eq 2
"$batch" shrink --kb 10 "$work/missing" > /dev/null 2>&1
check "a missing source: refused to start" test $? -eq 1

# Run from an empty working folder: nothing may appear there.
(cd "$work/cwd" && "$batch" shrink --kb 10 ../Fotos > "$work/out1.txt" 2> "$work/progress1.txt")
check "a run exits 0" test $? -eq 0
dst="$work/Fotos_SIZE10 kB"
check "the tree is named after the target, with a blank before kB" test -d "$dst"
check "no scratch file is written into the working folder" test -z "$(ls -A "$work/cwd")"
check "no scratch file is written anywhere" test -z "$(find "$work" -name 'temp.bmp' -o -name '*.tmp')"
check "a non-JPEG source is named NAME.ex.EXT.jpg" test -f "$dst/noise.ex.PPM.jpg"
check "subfolders are kept" test -f "$dst/sub/flat.ex.PPM.jpg"
check "the text file is not copied" test -z "$(find "$dst" -name 'notes*')"
check "the searched copy is narrower than its source" test "$(jpeg_width "$dst/noise.ex.PPM.jpg")" -lt 400
check "the searched copy is not far above the target" test "$(stat -c %s "$dst/noise.ex.PPM.jpg")" -lt $((10 * 1024 + 4096))
check "the small picture stays at full size" test "$(jpeg_width "$dst/sub/flat.ex.PPM.jpg")" -eq 64
check "the searched copy has the source's time" test "$(stat -c %Y "$dst/noise.ex.PPM.jpg")" = "$(date -d '2020-01-02 03:04:05' +%s)"
check "the copy kept at full size has the source's time" test "$(stat -c %Y "$dst/sub/flat.ex.PPM.jpg")" = "$(date -d '2020-01-02 03:04:05' +%s)"
check "the run ends with its summary" grep -qx '2 pictures: 2 written, 0 already there, 0 failed' "$work/progress1.txt"
check "the status after the run, in the locale's language" grep -q "^Last action = file size of all files changed in the folder $work/Fotos/\$" "$work/progress1.txt"

"$batch" shrink --kb 10 "$work/Fotos" > /dev/null 2> "$work/progress2.txt"
check "a second run exits 0" test $? -eq 0
check "a second run finds the copies there" grep -qx '2 pictures: 0 written, 2 already there, 0 failed' "$work/progress2.txt"

# --verbose: every status text, the test sizes among them, before the copy is counted.
"$batch" shrink --kb 10 --verbose --dest "$work/verbose" "$work/Fotos" > /dev/null 2> "$work/verbose.txt"
check "a verbose run exits 0" test $? -eq 0
check "a verbose run names each file" grep -qx 'flat.ex.PPM.jpg' "$work/verbose.txt"
check "a verbose run shows the first test" grep -qE '^noise\.ex\.PPM\.jpg  No 1 - test Size:  [0-9]+ x [0-9]+$' "$work/verbose.txt"
check "the tests come before the copy is counted" \
    test "$(grep -nE 'No [0-9]+ - test Size' "$work/verbose.txt" | tail -1 | cut -d: -f1)" -lt \
         "$(grep -n 'verbose/noise.ex.PPM.jpg$' "$work/verbose.txt" | cut -d: -f1)"

# With a stamp: drawn inside the sandboxed workers, at full size and in the tests alike.
"$batch" shrink --kb 10 --stamp "(c) Test" --dest "$work/stamped" "$work/Fotos" > /dev/null 2> "$work/stamped.txt"
check "a stamped run exits 0" test $? -eq 0
check "a stamped run writes both copies" grep -qx '2 pictures: 2 written, 0 already there, 0 failed' "$work/stamped.txt"
check "the stamp changes the copy kept at full size" \
    test "$(cmp -s "$work/stamped/sub/flat.ex.PPM.jpg" "$dst/sub/flat.ex.PPM.jpg"; echo $?)" -eq 1

# A broken picture beside a good one: the job's message box and log lines, with the reason.
mkdir -p "$work/Mixed"
cp "$work/Fotos/sub/flat.ppm" "$work/Mixed/good.ppm"
echo "garbage" > "$work/Mixed/broken.jpg"
"$batch" shrink --kb 10 --dest "$work/out" "$work/Mixed" > /dev/null 2> "$work/mixed.txt"
check "a run with a failed file exits 3" test $? -eq 3
check "the job's message box is shown" grep -q "VaveDov Line 1755 - FBitmap.Load() failed with" "$work/mixed.txt"
check "the job's log line is printed" grep -q "not valid:  \"$work/Mixed/broken.jpg\"" "$work/mixed.txt"
check "the failed file is named with its reason" grep -q "Mixed/broken.jpg could not be read: " "$work/mixed.txt"
check "the summary counts each outcome" grep -qx '2 pictures: 1 written, 0 already there, 1 failed' "$work/mixed.txt"
check "--dest receives the tree" test -f "$work/out/good.ex.PPM.jpg"

finish_checks
