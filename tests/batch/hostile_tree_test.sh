#!/usr/bin/env bash
# A tree of the files no one here made, run through resize, shrink and tree as a user runs
# them: copy names that two sources share, a JPEG cut in its scan, symbolic links in the
# destination, a destination inside the source, a folder deeper than the path limit, a FIFO,
# 16-bit grey pictures, names with line breaks, a destination that cannot be written, lists
# naming files that are not there, and a stale temporary file in a folder nothing is written to.
# Checks the copies, the log lines, the counts and the exit status.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

# --- the pieces --------------------------------------------------------------------------
ppm() { # FILE WIDTH HEIGHT BYTE-SOURCE
    { printf 'P6\n%d %d\n255\n' "$2" "$3"; head -c $(($2 * $3 * 3)) "$4"; } > "$1"
}
# png FILE WIDTH HEIGHT DEPTH COLOUR-TYPE LEVEL: every sample at LEVEL (0..255; 16 bits: LEVEL * 257).
png() {
    perl -MCompress::Zlib -e '
        my ($w, $h, $depth, $type, $level) = @ARGV;
        my $samples = {0 => 1, 2 => 3, 4 => 2, 6 => 4}->{$type};
        my $sample = $depth == 16 ? pack("n", $level * 257) : chr($level);
        my $raw = ("\0" . $sample x ($w * $samples)) x $h;
        sub chunk { my ($t, $d) = @_; pack("N", length $d) . $t . $d . pack("N", crc32($t . $d)) }
        print "\x89PNG\r\n\x1a\n", chunk("IHDR", pack("NNCCCCC", $w, $h, $depth, $type, 0, 0, 0)),
              chunk("IDAT", compress($raw)), chunk("IEND", "");' "$2" "$3" "$4" "$5" "$6" > "$1"
}
# tiff16 FILE WIDTH HEIGHT LEVEL: an uncompressed 16-bit grey TIFF, every sample LEVEL * 257.
tiff16() {
    perl -e '
        my ($w, $h, $level) = @ARGV;
        my $data = pack("v", $level * 257) x ($w * $h);
        my @tags = ([256, 4, $w], [257, 4, $h], [258, 3, 16], [259, 3, 1], [262, 3, 1],
                    [273, 4, 8 + 2 + 9 * 12 + 4], [277, 3, 1], [278, 4, $h], [279, 4, length $data]);
        print "II*\0", pack("V", 8), pack("v", scalar @tags);
        print pack("vvV", $_->[0], $_->[1], 1), $_->[1] == 3 ? pack("vv", $_->[2], 0) : pack("V", $_->[2]) for @tags;
        print pack("V", 0), $data;' "$2" "$3" "$4" > "$1"
}
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
bmp() { # FILE WIDTH HEIGHT: a 24-bit BMP (width a multiple of 4)
    local data=$(($2 * $3 * 3))
    printf "BM$(le32 $((54 + data)))\\x00\\x00\\x00\\x00$(le32 54)" > "$1"
    printf "$(le32 40)$(le32 "$2")$(le32 "$3")$(le16 1)$(le16 24)$(le32 0)$(le32 "$data")$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)" >> "$1"
    head -c "$data" /dev/zero | tr '\0' '\140' >> "$1"
}
size_of() { exiftool -s3 -ImageSize "$1" 2>/dev/null; }
summary_of() { grep -E '^[0-9]+ pictures?: ' "$1" | tail -1; }

# JPEG photos, made by the program itself from PPM pictures: the sizes tell the copies apart.
kit="$work/kit"
mkdir -p "$kit/in"
head -c $((400 * 300 * 3)) /dev/urandom > "$work/noise"
head -c $((400 * 300 * 3)) /dev/zero | tr '\0' '\200' > "$work/grey"
ppm "$kit/in/wide.ppm" 120 90 "$work/grey"
ppm "$kit/in/tall.ppm" 90 120 "$work/grey"
ppm "$kit/in/square.ppm" 100 100 "$work/grey"
ppm "$kit/in/noise.ppm" 400 300 "$work/noise"
"$batch" resize --size 400 --dest "$kit/out" "$kit/in" > /dev/null 2>&1
for name in wide tall square; do
    "$batch" resize --size 120 --dest "$kit/$name" "$kit/in" > /dev/null 2>&1
done
wide="$kit/wide/wide.jpg"; tall="$kit/tall/tall.jpg"; square="$kit/square/square.jpg"
check "the photos for the tree are made" test "$(size_of "$wide") $(size_of "$tall") $(size_of "$square")" = "120x90 90x120 120x120"
full=$(stat -c %s "$kit/out/noise.jpg")

# The source tree (the same for every command) and its destination's prepared links.
make_tree() { # SOURCE DEST
    local src=$1 dst=$2
    mkdir -p "$src/sub" "$dst" "$work/outside-$3"
    cp "$wide" "$src/a.jpg"
    png "$src/a.png" 60 90 8 2 200                  # a.jpg and a.png make one copy name
    cp "$square" "$src/a.ex.PNG.jpg"                 # ... and so the name a.png would get next
    cp "$tall" "$src/b.JPEG"; cp "$wide" "$src/b.jpg" # b.JPEG sorts first
    bmp "$src/c.bmp" 80 40; cp "$tall" "$src/c.jpg"   # the BMP sorts first
    head -c $((full * 6 / 10)) "$kit/out/noise.jpg" > "$src/cut.jpg"
    mkfifo "$src/fifo.jpg"
    cp "$wide" "$src/new"$'\n'"line.jpg"
    echo garbage > "$src/bad"$'\n'"File holiday.jpg could not be read: forged.jpg"
    png "$src/grey16.png" 80 60 16 0 160
    tiff16 "$src/grey16.tif" 80 60 160
    cp "$wide" "$src/sub/s.jpg"
    cp "$wide" "$src/x.jpg"
    # A folder below the path limit of the system: made one name at a time.
    (cd "$src" && for i in $(seq 1 22); do mkdir "$(printf 'd%0200d' "$i")" && cd "$(printf 'd%0200d' "$i")" || exit 1; done &&
        cp "$wide" deep.jpg)
    # Links in the destination: a sub-folder that leads outside, and a copy that is a victim's file.
    ln -s "$work/outside-$3" "$dst/sub"
    echo "the victim's text" > "$work/victim-$3.txt"
    chmod 0444 "$work/victim-$3.txt"
    ln -s "$work/victim-$3.txt" "$dst/x.jpg"
}
deep_copy_size() { find "$1" -name deep.jpg -execdir exiftool -s3 -ImageSize {} \; 2>/dev/null; } # run in its folder

# Each command: its name for a copy (SOURCE-NAME COPY-NAME ...), checked after each run.
check_links() { # COMMAND DEST LOG TAG
    check "$1: nothing is written outside the destination" test -z "$(ls -A "$work/outside-$4")"
    check "$1: the victim behind a linked copy keeps its mode" test "$(stat -c %a "$work/victim-$4.txt")" = 444
    check "$1: the victim keeps its text" test "$(cat "$work/victim-$4.txt")" = "the victim's text"
    check "$1: the linked copy stays a link" test -L "$2/x.jpg"
    check "$1: a linked folder is named, not followed" grep -q "was not written: $2sub is a symbolic link: not followed" "$3"
    check "$1: a linked copy is named, not followed" grep -q "was not written: $2x.jpg is a symbolic link: not followed" "$3"
}
check_names() { # COMMAND LOG
    check "$1: a name's line break is shown escaped" grep -q 'bad\\nFile holiday.jpg could not be read: forged.jpg' "$2"
    check "$1: no line is forged by a name" test -z "$(grep '^File holiday.jpg' "$2")"
    check "$1: a FIFO with a picture's name is named" grep -q "fifo.jpg is not a regular file" "$2"
}

# --- resize --------------------------------------------------------------------------
src="$work/R/src"; dst="$work/R/dst/"
make_tree "$src" "$dst" R
"$batch" resize --size 64 --dest "$dst" "$src" > /dev/null 2> "$work/r1.txt"
check "resize: a run with damaged and failed files exits 3" test $? -eq 3
check "resize: every picture ends in one outcome" \
    test "$(summary_of "$work/r1.txt")" = "16 pictures: 11 written, 1 damaged, 0 already there, 4 failed"
for pair in "a.jpg 64x48" "a.ex.PNG.jpg 64x64" "a.ex.PNG.2.jpg 42x64" "b.jpg 48x64" "b.ex.JPG.jpg 64x48" \
            "c.jpg 64x32" "c.ex.JPG.jpg 48x64" "grey16.jpg 64x48" "grey16.ex.TIF.jpg 64x48" "new"$'\n'"line.jpg 64x48"; do
    check "resize: the copy ${pair% *} is its own source's (${pair#* })" test "$(size_of "$dst${pair% *}")" = "${pair#* }"
done
check "resize: the later source of a name says where its copy went" \
    grep -q "File ${src}/a.png is written to ${dst}a.ex.PNG.2.jpg: ${dst}a.jpg is the copy of ${src}/a.jpg" "$work/r1.txt"
check "resize: the cut JPEG's copy is written" test "$(size_of "${dst}cut.jpg")" = "64x48"
check "resize: the damage is named in the decoder's words" \
    grep -q "cut.jpg is damaged: Premature end of JPEG file; its copy shows what could be read" "$work/r1.txt"
check "resize: a picture below the path limit is written" test "$(deep_copy_size "$dst")" = "64x48"
check_links resize "$dst" "$work/r1.txt" R
check_names resize "$work/r1.txt"

"$batch" resize --size 64 --overwrite --dest "$dst" "$src" > /dev/null 2> "$work/r2.txt"
check "resize --overwrite: the same outcomes" \
    test "$(summary_of "$work/r2.txt")" = "16 pictures: 11 written, 1 damaged, 0 already there, 4 failed"
check "resize --overwrite: a.jpg is still a.jpg's copy" test "$(size_of "${dst}a.jpg")" = "64x48"
check "resize --overwrite: b.jpg is still b.JPEG's copy" test "$(size_of "${dst}b.jpg")" = "48x64"
check_links "resize --overwrite" "$dst" "$work/r2.txt" R

"$batch" resize --size 64 --dest "$dst" "$src" > /dev/null 2> "$work/r3.txt"
check "resize again: the copies are there, the links still fail" \
    test "$(summary_of "$work/r3.txt")" = "16 pictures: 0 written, 12 already there, 4 failed"

for k in 1 2; do "$batch" resize --size 64 --shard "$k/2" --dest "$dst" "$src" 2>&1; done > "$work/r-shards.txt"
check "resize --shard: the FIFO is named by one part only" test "$(grep -c 'fifo.jpg is not a regular file' "$work/r-shards.txt")" -eq 1
check "resize --shard: the parts count every picture once" \
    test $(($(sed -n 's/^\([0-9]*\) pictures: .*/\1/p' "$work/r-shards.txt" | paste -sd+))) -eq 16

# --- shrink ---------------------------------------------------------------------------
src="$work/S/src"; dst="$work/S/dst/"
make_tree "$src" "$dst" S
"$batch" shrink --kb 20 --dest "$dst" "$src" > /dev/null 2> "$work/s1.txt"
check "shrink: a run with damaged and failed files exits 3" test $? -eq 3
check "shrink: every picture ends in one outcome" \
    test "$(summary_of "$work/s1.txt")" = "16 pictures: 11 written, 1 damaged, 0 already there, 4 failed"
for pair in "a.jpg 120x90" "a.ex.PNG.jpg 120x120" "a.ex.PNG.2.jpg 60x90" "b.JPEG 90x120" "b.jpg 120x90" \
            "c.ex.BMP.jpg 80x40" "c.jpg 90x120" "grey16.ex.PNG.jpg 80x60" "grey16.ex.TIF.jpg 80x60"; do
    check "shrink: the copy ${pair% *} is its own source's (${pair#* })" test "$(size_of "$dst${pair% *}")" = "${pair#* }"
done
check "shrink: the damage is named" grep -q "cut.jpg is damaged: Premature end of JPEG file" "$work/s1.txt"
check "shrink: a picture below the path limit is written" test -n "$(deep_copy_size "$dst")"
check_links shrink "$dst" "$work/s1.txt" S
check_names shrink "$work/s1.txt"
"$batch" shrink --kb 20 --overwrite --dest "$dst" "$src" > /dev/null 2> "$work/s2.txt"
check "shrink --overwrite: the same outcomes" \
    test "$(summary_of "$work/s2.txt")" = "16 pictures: 11 written, 1 damaged, 0 already there, 4 failed"
check "shrink --overwrite: a.ex.PNG.jpg is still its own source's" test "$(size_of "${dst}a.ex.PNG.jpg")" = "120x120"
check_links "shrink --overwrite" "$dst" "$work/s2.txt" S

# --- tree (BMP and .jpg files only) ---------------------------------------------------
src="$work/T/src"; dst="$work/T/dst/"
make_tree "$src" "$dst" T
"$batch" tree --size 64 --dest "$dst" "$src" > /dev/null 2> "$work/t1.txt"
check "tree: a run with damaged and failed files exits 3" test $? -eq 3
# The pass over .jpg files cannot reach the file below the path limit: it is named.
check "tree: every picture ends in one outcome" \
    test "$(summary_of "$work/t1.txt")" = "12 pictures: 6 written, 1 damaged, 0 already there, 5 failed"
check "tree: the BMP's copy has its name" test "$(size_of "${dst}c.jpg")" = "64x32"
check "tree: the camera JPEG of the same name is written beside it" test "$(size_of "${dst}c.ex.JPG.jpg")" = "48x64"
check "tree: the damage is named" grep -q "cut.jpg is damaged: " "$work/t1.txt"
check "tree: the file below the path limit is named" grep -q "deep.jpg could not be read: File name too long" "$work/t1.txt"
check_links tree "$dst" "$work/t1.txt" T
check_names tree "$work/t1.txt"
"$batch" tree --size 64 --overwrite --dest "$dst" "$src" > /dev/null 2> "$work/t2.txt"
check "tree --overwrite: the BMP's copy is not replaced by the JPEG" test "$(size_of "${dst}c.jpg")" = "64x32"
# Near its own size the JPEG is decoded whole by the toolkit's reader, which warns in its own way.
mkdir -p "$work/Cut"
cp "$src/cut.jpg" "$work/Cut/"
"$batch" tree --size 300 --dest "$work/Cut-out" "$work/Cut" > /dev/null 2> "$work/cut.txt"
check "tree near full size: a damaged JPEG exits 3" test $? -eq 3
check "tree near full size: its copy is written and counted" grep -qx '1 picture: 0 written, 1 damaged, 0 already there, 0 failed' "$work/cut.txt"
check "tree near full size: the damage is named" grep -q "cut.jpg is damaged: Corrupt JPEG data: premature end of data segment" "$work/cut.txt"

# --- a destination inside the source: its copies are not converted again --------------
mkdir -p "$work/In/src"
cp "$wide" "$work/In/src/a.jpg"
for run in 1 2 3; do
    "$batch" resize --size 32 --dest "$work/In/src/small" "$work/In/src" > /dev/null 2> "$work/in$run.txt"
done
check "a destination inside the source holds one copy" test "$(cd "$work/In/src/small" && find . -type f)" = "./a.jpg"
check "its copies are not counted as pictures" grep -qx '1 picture: 0 written, 1 already there, 0 failed' "$work/in3.txt"
mkdir -p "$work/In/tree-src"
cp "$wide" "$work/In/tree-src/a.jpg"
"$batch" tree --size 32 --dest "$work/In/tree-src/small" "$work/In/tree-src" > /dev/null 2>&1
"$batch" tree --size 32 --dest "$work/In/tree-src/small" "$work/In/tree-src" > /dev/null 2>&1
check "tree: a destination inside the source holds one copy" test "$(cd "$work/In/tree-src/small" && find . -type f)" = "./a.jpg"

# --- a destination that cannot be written: one message, exit 1 ------------------------
mkdir -p "$work/Many"
for i in $(seq 1 12); do cp "$wide" "$work/Many/p$i.jpg"; done
echo "a file" > "$work/plain"
for command in "resize --size 32" "shrink --kb 10" "tree --size 32"; do
    # shellcheck disable=SC2086
    "$batch" $command --dest "$work/plain/out" "$work/Many" > /dev/null 2> "$work/unwritable.txt"
    check "$command: a destination that cannot be made refuses the job" test $? -eq 1
    check "$command: it is said once" test "$(grep -c 'destination folder' "$work/unwritable.txt")" -eq 1
    check "$command: with the reason" grep -q "The destination folder $work/plain/out/ cannot be made: Not a directory" "$work/unwritable.txt"
    check "$command: no picture is tried" test -z "$(grep -E 'p[0-9]+\.jpg' "$work/unwritable.txt")"
done
if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups); else as_user=(); fi
mkdir -p "$work/closed-dest"
chmod 555 "$work/closed-dest"; chmod 755 "$work"; chmod -R a+rX "$work/Many"
"${as_user[@]}" "$batch" resize --size 32 --dest "$work/closed-dest" "$work/Many" > /dev/null 2> "$work/closed.txt"
check "a destination that cannot be written refuses the job" test $? -eq 1
check "with the reason" grep -q "The destination folder $work/closed-dest/ cannot be written: Permission denied" "$work/closed.txt"

# --- lists naming files that are not there, or outside SOURCE ---------------------------
mkdir -p "$work/List/src/sub"
cp "$wide" "$work/List/src/a.jpg"; cp "$wide" "$work/List/src/sub/b.jpg"; cp "$wide" "$work/List/outside.jpg"
printf 'a.jpg\nmissing.jpg\n../outside.jpg\nsub/../sub/b.jpg\n%s\n' "$work/List/outside.jpg" > "$work/list.txt"
"$batch" resize --size 32 --files-from "$work/list.txt" --dest "$work/List/dst" "$work/List/src" > /dev/null 2> "$work/list1.txt"
check "a list with missing files exits 3" test $? -eq 3
check "the files it names are written" test "$(cd "$work/List/dst" && find . -type f | sort | tr '\n' ' ')" = "./a.jpg ./sub/b.jpg "
check "a missing file is named" grep -q "File $work/List/src/missing.jpg named in the list is not in the source folder" "$work/list1.txt"
check "a ../ entry is named" grep -q "File $work/List/src/../outside.jpg named in the list is outside the source folder" "$work/list1.txt"
check "an absolute entry outside is named" grep -q "File $work/List/outside.jpg named in the list is outside the source folder" "$work/list1.txt"
check "each is a failure" grep -qx '5 pictures: 2 written, 0 already there, 3 failed' "$work/list1.txt"
printf 'missing.jpg\nmissing.bmp\n' > "$work/list2.txt"
"$batch" tree --size 32 --files-from "$work/list2.txt" --dest "$work/List/tree" "$work/List/src" > /dev/null 2> "$work/list2.out"
check "tree: each missing file is named once" test "$(grep -c 'named in the list' "$work/list2.out")" -eq 2

# --- unreadable folders in tree: once each ----------------------------------------------
mkdir -p "$work/Locked/closed"
cp "$wide" "$work/Locked/a.jpg"
chmod -R a+rX "$work/Locked"; chmod 000 "$work/Locked/closed"; mkdir -p "$work/Locked-out"; chmod 777 "$work/Locked-out"
"${as_user[@]}" "$batch" tree --size 32 --dest "$work/Locked-out" "$work/Locked" > /dev/null 2> "$work/locked.txt"
check "tree: an unreadable folder is named once" test "$(grep -c 'closed/ could not be read' "$work/locked.txt")" -eq 1
check "tree: and counted once" grep -qx '1 picture: 1 written, 0 already there, 0 failed, 1 folder could not be read' "$work/locked.txt"
chmod 755 "$work/Locked/closed"

# --- a stale temporary file in a folder where nothing is written ------------------------
mkdir -p "$work/Stale/src/keep"
cp "$wide" "$work/Stale/src/keep/p.jpg"
"$batch" resize --size 32 --dest "$work/Stale/dst" "$work/Stale/src" > /dev/null 2>&1
stale="$work/Stale/dst/keep/.p.jpg.4194304.Ab3dE5.tmp" # a writer that cannot be running
echo "left by a killed run" > "$stale"
sleep 2.2
"$batch" resize --size 32 --dest "$work/Stale/dst" "$work/Stale/src" > /dev/null 2> "$work/stale.txt"
check "nothing is written in that folder" grep -qx '1 picture: 0 written, 1 already there, 0 failed' "$work/stale.txt"
check "the stale temporary file there is removed" test ! -e "$stale"

finish_checks
