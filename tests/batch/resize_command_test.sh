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
"$batch" resize --size 32 --width 40 "$work/Fotos" > /dev/null 2>&1
check "two limits are refused" test $? -ne 0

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
