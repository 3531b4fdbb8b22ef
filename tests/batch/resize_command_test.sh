#!/usr/bin/env bash
# Runs morvellan-batch on a small generated tree and checks what a user would see.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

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
check "a missing source: refused to start" test $? -eq 1
"$batch" resize --size abc "$work/Fotos" > /dev/null 2>&1
check "a limit that is not a number is refused" test $? -eq 2
# Several limits make several copies in one pass; the arguments that cannot be are refused
# with a clear message (exit 2), before anything is written.
limits_refused() { # expected message, arguments...
    local message=$1; shift
    "$batch" resize "$@" "$work/Fotos" > /dev/null 2> "$work/limits.txt"
    test $? -eq 2 && grep -qF -- "$message" "$work/limits.txt" && test -z "$(ls -d "$work"/Fotos_* 2>/dev/null)"
}
check "the same limit twice is refused" limits_refused "--size 32 is given twice" --size 32 --width 40 --size 32
check "the same width twice is refused" limits_refused "--width 40 is given twice" --width 40 --width=40
check "a bad one among good ones is refused" limits_refused "--height: '0' is not a number from 1 to 65535" --size 32 --height 0
check "more limits than a pass makes are refused" limits_refused "give at most 8 limits" \
    --size 1 --size 2 --size 3 --size 4 --size 5 --size 6 --size 7 --size 8 --size 9
check "no limit is refused" limits_refused "give the limit with --size, --width or --height" --no-enlarge

# A relative "." source: the copies go beside the folder, never inside it.
(cd "$work/Fotos" && "$batch" resize --size 32 . > "$work/log1.txt" 2> "$work/progress1.txt")
check "a run exits 0" test $? -eq 0
check "the copy is written beside the source" test -f "$work/Fotos_MAXSIZE32/sub/pic.jpg"
check "nothing is written inside the source" test -z "$(find "$work/Fotos" -name '*_MAXSIZE*')"
check "the text file is not copied" test ! -e "$work/Fotos_MAXSIZE32/notes.jpg"
check "the copy has the source's time" test "$(stat -c %Y "$work/Fotos_MAXSIZE32/sub/pic.jpg")" = "$(date -d '2020-01-02 03:04:05' +%s)"
check "the job log is printed on standard error" grep -q 'ConvertPICsWholeTree()' "$work/progress1.txt"
check "the run ends with its summary" grep -qx '1 picture: 1 written, 0 already there, 0 failed' "$work/progress1.txt"
check "no temporary file is left" test -z "$(find "$work" -name '*.tmp')"

# A second run without --overwrite writes nothing and says so.
"$batch" resize --size 32 "$work/Fotos" > "$work/log2.txt" 2>&1
check "a second run still exits 0" test $? -eq 0
check "a second run says there was nothing to resize" grep -q 'Not even one file was written' "$work/log2.txt"

# --dest with extra slashes, relative to the working folder.
(cd "$work" && "$batch" resize --width 20 --dest out// Fotos > /dev/null 2>&1)
check "--dest receives the tree" test -f "$work/out/sub/pic.jpg"

# A broken picture beside a good one: the good one is written, the broken one is named with
# the decoder's reason as it happens, and the exit status tells that something failed.
mkdir -p "$work/Mixed"
cp "$work/Fotos/sub/pic.ppm" "$work/Mixed/good.ppm"
echo "garbage" > "$work/Mixed/broken.jpg"
"$batch" resize --size 32 "$work/Mixed" > /dev/null 2> "$work/mixed.txt"
check "a run with a failed file exits 3" test $? -eq 3
check "the failed file is named with its reason" grep -q "Mixed/broken.jpg could not be read: " "$work/mixed.txt"
check "the summary counts each outcome" grep -qx '2 pictures: 1 written, 0 already there, 1 failed' "$work/mixed.txt"
"$batch" resize --size 32 "$work/Mixed" > /dev/null 2> "$work/mixed2.txt"
check "copies already there are no failure, the broken file still is" test $? -eq 3
check "the second summary" grep -qx '2 pictures: 0 written, 1 already there, 1 failed' "$work/mixed2.txt"

# --no-gps: the copy keeps the camera and the rating, not the position; info tells what goes in.
mkdir -p "$work/Gps"
cp "$work/Fotos_MAXSIZE32/sub/pic.jpg" "$work/Gps/photo.jpg"
exiftool -q -overwrite_original -Make=Testcam -GPSLatitude=47.5 -GPSLatitudeRef=N -GPSLongitude=11.25 \
    -GPSLongitudeRef=E -XMP:Rating=4 -XMP-exif:GPSLatitude=47.5N "$work/Gps/photo.jpg"
"$batch" resize --size 16 --no-gps --dest "$work/nogps" "$work/Gps" > /dev/null 2>&1
check "a run with --no-gps exits 0" test $? -eq 0
check "--no-gps keeps the camera" test "$(exiftool -s3 -Make "$work/nogps/photo.jpg")" = Testcam
check "--no-gps keeps the rating" test "$(exiftool -s3 -XMP:Rating "$work/nogps/photo.jpg")" = 4
check "--no-gps leaves no position, in EXIF or XMP" test -z "$(exiftool -s3 -gps:all -xmp:GPSLatitude "$work/nogps/photo.jpg")"
"$batch" resize --size 16 --dest "$work/withgps" "$work/Gps" > /dev/null 2>&1
check "without --no-gps the position stays" test -n "$(exiftool -s3 -GPS:GPSLatitude "$work/withgps/photo.jpg")"
"$batch" info "$work/Gps/photo.jpg" > "$work/info.txt" 2>&1
check "info tells that the XMP packet goes into the copy" grep -q '^XMP: .* goes into the copy' "$work/info.txt"

# A 32x24 photo stored with Orientation 6 (a portrait held landscape): its copy is upright,
# the width limit on the upright picture, Orientation 1; --keep-orientation writes it as stored;
# --no-enlarge leaves it at its own size; --dry-run lists the copy and writes nothing.
mkdir -p "$work/Turned"
cp "$work/Fotos_MAXSIZE32/sub/pic.jpg" "$work/Turned/photo.jpg"
exiftool -q -overwrite_original -n -Orientation=6 "$work/Turned/photo.jpg"
"$batch" resize --width 12 --dest "$work/upright" "$work/Turned" > /dev/null 2>&1
check "the turned photo's copy is upright" test "$(exiftool -s3 -ImageSize "$work/upright/photo.jpg")" = 12x16
check "the copy says Orientation 1" test "$(exiftool -s3 -n -Orientation "$work/upright/photo.jpg")" = 1
"$batch" resize --width 12 --keep-orientation --dest "$work/stored" "$work/Turned" > /dev/null 2>&1
check "--keep-orientation writes it as stored" test "$(exiftool -s3 -ImageSize "$work/stored/photo.jpg")" = 12x9
check "--keep-orientation keeps the tag" test "$(exiftool -s3 -n -Orientation "$work/stored/photo.jpg")" = 6
"$batch" resize --size 64 --no-enlarge --dest "$work/own" "$work/Turned" > /dev/null 2>&1
check "--no-enlarge keeps a small picture's size" test "$(exiftool -s3 -ImageSize "$work/own/photo.jpg")" = 24x32
"$batch" resize --width 12 --dry-run --dest "$work/dry" "$work/Turned" > "$work/dry.txt" 2>/dev/null
check "a dry run exits 0" test $? -eq 0
check "a dry run writes nothing" test ! -e "$work/dry"
check "a dry run names the copy and its size" grep -qxF "$work/Turned/photo.jpg -> $work/dry/photo.jpg (12 x 16)" "$work/dry.txt"
check "a dry run counts" grep -qx '1 pictures: 1 would be written, 0 already there or up to date, 0 left' "$work/dry.txt"
"$batch" resize --width 12 --dry-run --dest "$work/upright" "$work/Turned" > "$work/dry2.txt" 2>/dev/null
check "a dry run names a copy that is there" grep -qx '1 pictures: 0 would be written, 1 already there or up to date, 0 left' "$work/dry2.txt"

# Several sizes in one pass, any mix: one tree for each, named as a run of that size alone names
# it, beside the source or inside --dest; each copy with its own line, outcome and count; a
# broken picture fails once for each size, with the line a run of that size gives it.
mkdir -p "$work/Sizes"
cp "$work/Fotos/sub/pic.ppm" "$work/Sizes/pic.ppm"
echo "garbage" > "$work/Sizes/broken.jpg"
"$batch" resize --size 32 --width 20 --height 10 "$work/Sizes" > /dev/null 2> "$work/sizes.txt"
check "a pass with a broken picture exits 3" test $? -eq 3
check "the size copy" test "$(exiftool -s3 -ImageSize "$work/Sizes_MAXSIZE32/pic.jpg")" = 32x24
check "the width copy" test "$(exiftool -s3 -ImageSize "$work/Sizes_MAXWIDTH20/pic.jpg")" = 20x15
check "the height copy" test "$(exiftool -s3 -ImageSize "$work/Sizes_MAXHEIGHT10/pic.jpg")" = 13x10
check "the broken picture is named once for each size" test "$(grep -c 'Sizes/broken.jpg could not be read: ' "$work/sizes.txt")" -eq 3
check "the summary counts every copy" grep -qx '6 pictures: 3 written, 0 already there, 3 failed' "$work/sizes.txt"
"$batch" resize --size 32 --width 20 --height 10 "$work/Sizes" > /dev/null 2> "$work/sizes2.txt"
check "a second pass finds every copy there" grep -qx '6 pictures: 0 written, 3 already there, 3 failed' "$work/sizes2.txt"
rm "$work/Sizes/broken.jpg" "$work/Sizes_MAXWIDTH20/pic.jpg"
"$batch" resize --size 32 --width 20 --height 10 --dry-run "$work/Sizes" > "$work/sizes-dry.txt" 2>/dev/null
check "a dry run lists every copy" test "$(grep -c -- ' -> \|: left, ' "$work/sizes-dry.txt")" -eq 3
check "a dry run names the missing copy" grep -qxF "$work/Sizes/pic.ppm -> $work/Sizes_MAXWIDTH20/pic.jpg (20 x 15)" "$work/sizes-dry.txt"
check "a dry run counts every copy" grep -qx '3 pictures: 1 would be written, 2 already there or up to date, 0 left' "$work/sizes-dry.txt"
"$batch" resize --size 32 --size 16 --dest "$work/sized" "$work/Sizes" > /dev/null 2>&1
check "with --dest each size's tree goes inside it" test -f "$work/sized/Sizes_MAXSIZE32/pic.jpg" -a -f "$work/sized/Sizes_MAXSIZE16/pic.jpg"
check "the copies keep their source's time" test "$(stat -c %Y "$work/sized/Sizes_MAXSIZE16/pic.jpg")" = "$(stat -c %Y "$work/Sizes/pic.ppm")"
"$batch" resize --size 32 --dest "$work/sized-one" "$work/Sizes" > /dev/null 2>&1
check "one size with --dest still writes into it" test -f "$work/sized-one/pic.jpg"
check "one size of a pass is that size's run" cmp -s "$work/sized/Sizes_MAXSIZE32/pic.jpg" "$work/sized-one/pic.jpg"

# A file and a folder that cannot be read, as a user without the right (root reads mode 000).
mkdir -p "$work/Locked/closed" "$work/out-locked"
cp "$work/Fotos/sub/pic.ppm" "$work/Locked/open.ppm"
cp "$work/Fotos/sub/pic.ppm" "$work/Locked/locked.ppm"
cp "$work/Fotos/sub/pic.ppm" "$work/Locked/closed/inside.ppm"
chmod 000 "$work/Locked/locked.ppm" "$work/Locked/closed"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$work"
    chmod 777 "$work/out-locked"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${as_user[@]}" "$batch" resize --size 32 --dest "$work/out-locked" "$work/Locked" > /dev/null 2> "$work/locked.txt"
check "unreadable files make the run exit 3" test $? -eq 3
check "the unreadable file is named with the reason" grep -q "Locked/locked.ppm could not be read: Permission denied" "$work/locked.txt"
check "the unreadable folder is named with the reason" grep -q "Folder .*Locked/closed/ could not be read: Permission denied" "$work/locked.txt"
check "the readable picture is still written" test -f "$work/out-locked/open.jpg"
chmod 755 "$work/Locked/closed"

finish_checks
