#!/usr/bin/env bash
# The copies in WebP and AVIF, a quality and stripped copies, as a user asks for them on the
# command line, read back with exiftool.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

# A camera JPEG: a PPM written as JPEG by a first run, then given a camera's EXIF and XMP.
mkdir -p "$work/Ppm" "$work/Fotos/sub"
printf 'P6\n96 64\n255\n' > "$work/Ppm/pic.ppm"
head -c $((96 * 64 * 3)) /dev/urandom >> "$work/Ppm/pic.ppm"
"$batch" resize --size 96 --quality 95 --dest "$work/made" "$work/Ppm" > /dev/null 2>&1
cp "$work/made/pic.jpg" "$work/Fotos/sub/photo.jpg"
cp "$work/Ppm/pic.ppm" "$work/Fotos/plain.ppm"
exiftool -q -overwrite_original -Make=Testcam -Model=T-1 -Orientation#=6 -ExifImageWidth=96 -ExifImageHeight=64 -XMP:Rating=4 \
    -GPSLatitude=47.5 -GPSLatitudeRef=N "$work/Fotos/sub/photo.jpg"

for format in webp avif; do
    "$batch" resize --size 48 --format $format --dest "$work/$format" "$work/Fotos" > /dev/null 2> "$work/$format.log"
    check "a $format run exits 0" test $? -eq 0
    copy="$work/$format/sub/photo.$format"
    check "the $format copy is named .$format" test -f "$copy"
    check "the other $format copy too" test -f "$work/$format/plain.$format"
    check "exiftool reads a $format file" test "$(exiftool -s3 -FileTypeExtension "$copy")" = $format
    # stored 96 x 64 with Orientation 6: the copy is turned upright, 32 x 48, as the JPEG copy is
    check "the $format copy has the new size" test "$(exiftool -s3 -ImageWidth "$copy")x$(exiftool -s3 -ExifImageWidth "$copy")" = 32x32
    check "the $format copy keeps the camera" test "$(exiftool -s3 -Make "$copy") $(exiftool -s3 -Model "$copy")" = "Testcam T-1"
    check "the $format copy says it is upright" test "$(exiftool -s3 -n -Orientation "$copy")" = 1
    check "the $format copy keeps the XMP rating" test "$(exiftool -s3 -XMP:Rating "$copy")" = 4
    check "the $format copy keeps the position" test -n "$(exiftool -s3 -GPSLatitude "$copy")"
    check "the $format copy has its source's time" test "$(stat -c %Y "$copy")" -ge "$(($(stat -c %Y "$work/Fotos/sub/photo.jpg") - 2))"

    "$batch" resize --size 48 --format $format --strip --dest "$work/$format-strip" "$work/Fotos" > /dev/null 2>&1
    check "a stripped $format copy has no EXIF or XMP" test -z "$(exiftool -s3 -EXIF:all -XMP:all "$work/$format-strip/sub/photo.$format")"

    "$batch" resize --size 48 --format $format --no-gps --dest "$work/$format-nogps" "$work/Fotos" > /dev/null 2>&1
    check "--no-gps leaves the position out of the $format copy" test -z "$(exiftool -s3 -gps:all "$work/$format-nogps/sub/photo.$format")"
    check "--no-gps keeps the camera in the $format copy" test "$(exiftool -s3 -Make "$work/$format-nogps/sub/photo.$format")" = Testcam
done

"$batch" resize --size 48 --strip --dest "$work/jpeg-strip" "$work/Fotos" > /dev/null 2>&1
check "a stripped JPEG copy has no EXIF or XMP" test -z "$(exiftool -s3 -EXIF:all -XMP:all "$work/jpeg-strip/sub/photo.jpg")"
check "a stripped JPEG copy is still named .jpg" test -f "$work/jpeg-strip/plain.jpg"

"$batch" resize --size 96 --quality 20 --dest "$work/q20" "$work/Ppm" > /dev/null 2>&1
"$batch" resize --size 96 --quality 90 --dest "$work/q90" "$work/Ppm" > /dev/null 2>&1
check "a lower quality gives a smaller file" test "$(stat -c %s "$work/q20/pic.jpg")" -lt "$(stat -c %s "$work/q90/pic.jpg")"

"$batch" shrink --kb 5 --format webp --dest "$work/shrunk" "$work/Fotos" > /dev/null 2>&1
check "a shrunk JPEG source becomes name.webp" test -f "$work/shrunk/sub/photo.webp"
check "a shrunk other source becomes name.ex.EXT.webp" test -f "$work/shrunk/plain.ex.PPM.webp"

"$batch" resize --size 48 --format png "$work/Fotos" > /dev/null 2> "$work/bad.txt"
check "an unknown format is refused with a usage error" test $? -eq 2
check "the refusal names the formats" grep -q 'jpeg, webp or avif' "$work/bad.txt"
"$batch" resize --size 48 --quality 0 "$work/Fotos" > /dev/null 2>&1
check "quality 0 is refused" test $? -eq 2
"$batch" shrink --kb 5 --quality 101 "$work/Fotos" > /dev/null 2>&1
check "quality 101 is refused" test $? -eq 2

"$batch" info "$work/Fotos/sub/photo.jpg" > "$work/info.txt" 2>&1
check "info tells what a WebP copy carries" grep -q '^WebP copy: EXIF (.* bytes) with the new size, XMP' "$work/info.txt"
check "info tells what an AVIF copy carries" grep -q '^AVIF copy: EXIF' "$work/info.txt"

finish_checks
