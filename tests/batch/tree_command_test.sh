#!/usr/bin/env bash
# Runs the unattended run as a user does, once through the window program's arguments
# (morvellan /s: /d: /p: without a display) and once as morvellan-batch tree, on a small
# generated tree, and checks the copies, the log and the exit status.
set -u
morvellan=$(realpath "$1")
batch=$(realpath "$2")
source "$(dirname "$0")/checks.sh"

# Little-endian bytes as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

# bmp FILE WIDTH HEIGHT [RESERVED]: a 24-bit BMP (width a multiple of 4) of grey pixels.
bmp() {
    local data=$(($2 * $3 * 3))
    printf "BM$(le32 $((54 + data)))$(le16 "${4:-0}")\\x00\\x00$(le32 54)" > "$1"
    printf "$(le32 40)$(le32 "$2")$(le32 "$3")$(le16 1)$(le16 24)$(le32 0)$(le32 "$data")$(le32 2835)$(le32 2835)$(le32 0)$(le32 0)" >> "$1"
    head -c "$data" /dev/zero | tr '\0' '\140' >> "$1"
}

# The picture size in a JPEG file's frame header, as "WIDTHxHEIGHT".
jpeg_size() {
    local hex
    hex=$(od -An -v -tx1 "$1" | tr -d ' \n')
    hex=${hex#*ffc0}
    printf '%dx%d' $((16#${hex:10:4})) $((16#${hex:6:4}))
}

# exif_jpeg OUT IN WIDTH HEIGHT: the JPEG IN with an EXIF section (Intel order, the
# picture's size as ExifImageWidth/Length) put right after its start marker.
exif_jpeg() {
    {
        printf '\xff\xd8\xff\xe1\x00\x40Exif\x00\x00II*\x00'
        printf "$(le32 8)$(le16 1)$(le16 34665)$(le16 4)$(le32 1)$(le32 26)$(le32 0)"
        printf "$(le16 2)$(le16 40962)$(le16 4)$(le32 1)$(le32 "$3")$(le16 40963)$(le16 4)$(le32 1)$(le32 "$4")$(le32 0)"
        tail -c +3 "$2"
    } > "$1"
}

# The tree: BMPs in a subfolder, one with a broken header; JPEG photos made by the resize
# command from a PPM, one with EXIF; a JPEG whose scan comes before its frame header.
mkdir -p "$work/Fotos/sub" "$work/made"
bmp "$work/Fotos/sub/scan.bmp" 400 200
bmp "$work/Fotos/sub/bad.bmp" 40 20 7
printf 'P6\n120 90\n255\n' > "$work/photo.ppm"
head -c $((120 * 90 * 3)) /dev/zero | tr '\0' '\200' >> "$work/photo.ppm"
"$batch" resize --size 1200 --dest "$work/made" "$work" > /dev/null 2>&1
check "the source photo is made" test "$(jpeg_size "$work/made/photo.jpg")" = "1200x900"
exif_jpeg "$work/Fotos/photo.jpg" "$work/made/photo.jpg" 1200 900
cp "$work/made/photo.jpg" "$work/Fotos/plain.jpg"
printf '\xff\xd8\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xff\xd9' > "$work/Fotos/lossless.jpg"
touch -d '2020-01-02 03:04:05' "$work/Fotos/photo.jpg" "$work/Fotos/sub/scan.bmp"
stamp=$(date -d '2020-01-02 03:04:05' +%s)

# The window program without a display: it runs, prints its log, and ends by itself.
home="$work/home"
mkdir -p "$home"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY MORVELLAN_HOME="$home" QT_QPA_PLATFORM=offscreen \
    timeout 120 "$morvellan" /s:Fotos /d:"$work/Klein" /o:nein /p:300 > "$work/run.out" 2> "$work/run.err")
check "the unattended run ends by itself, with status 3 for the invalid files" test $? -eq 3
check "the BMP is written as a scaled JPEG" test "$(jpeg_size "$work/Klein/sub/scan.jpg")" = "300x150"
check "the photo is written smaller" test "$(jpeg_size "$work/Klein/photo.jpg")" = "300x225"
check "the photo keeps its EXIF with the new size" \
    bash -c "'$batch' info '$work/Klein/photo.jpg' | grep -qx 'Width: 300' && '$batch' info '$work/Klein/photo.jpg' | grep -qx 'Height: 225'"
check "a JPEG without EXIF is written too" test "$(jpeg_size "$work/Klein/plain.jpg")" = "300x225"
check "the copies have their source's time" \
    test "$(stat -c %Y "$work/Klein/photo.jpg") $(stat -c %Y "$work/Klein/sub/scan.jpg")" = "$stamp $stamp"
check "invalid files get no copy" test ! -e "$work/Klein/lossless.jpg" -a ! -e "$work/Klein/sub/bad.jpg"
check "the log names the invalid BMP" grep -q "Not a valid BMP V3:   .*Fotos/sub/bad.bmp" "$work/run.err"
check "the log names the invalid JPEG" grep -q "Not a valid JPG:   .*Fotos/lossless.jpg" "$work/run.err"
check "its message boxes are printed" grep -q "FOUND StartOfScan = \$DAFF" "$work/run.err"
check "no temporary file is left" test -z "$(find "$work" -name '*.tmp')"
check "no settings or language files are written" test -z "$(ls -A "$home")"

# A number that is no number is reported, and the arguments after it are not read: without
# /o:ja the BMP's copy (at its own size now, the JPEG pass refusing a pixel size of 0) stays.
# No platform chosen either: the program picks the off-screen one itself.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM MORVELLAN_HOME="$home" \
    timeout 120 "$morvellan" /S:Fotos /D:"$work/Klein" /P:12x /o:ja > /dev/null 2> "$work/run2.err")
check "a second run also ends with status 3 (the invalid BMP)" test $? -eq 3
check "a pixel size that is no number is reported" grep -q '"12x" is an invalid integer' "$work/run2.err"
check "the arguments after it are not read: no overwrite" test "$(jpeg_size "$work/Klein/sub/scan.jpg")" = "300x150"

# A destination that cannot be made: one message, nothing tried, status 1.
echo "a file" > "$work/plain"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY MORVELLAN_HOME="$home" QT_QPA_PLATFORM=offscreen \
    timeout 120 "$morvellan" /s:Fotos /d:"$work/plain/out" /p:300 > /dev/null 2> "$work/run3.err")
check "an unwritable destination ends the unattended run with status 1" test $? -eq 1
check "it is said once" test "$(grep -c "The destination folder $work/plain/out/ cannot be made: Not a directory" "$work/run3.err")" -eq 1
check "no file is tried" test -z "$(grep -E 'Not a valid|scan|photo' "$work/run3.err")"

# The same two passes for scripts.
"$batch" tree --help > "$work/help.txt" 2>&1
check "help exits 0" test $? -eq 0
"$batch" tree --size 0 "$work/Fotos" > /dev/null 2>&1
check "a size of 0 is refused" test $? -eq 2
"$batch" tree --size 250 "$work/Fotos" > /dev/null 2> "$work/tree.err"
check "a run with invalid files exits 3" test $? -eq 3
check "the tree is written beside the source" test "$(jpeg_size "$work/Fotos_SIZE250/photo.jpg")" = "250x187"
check "the BMP's copy too" test "$(jpeg_size "$work/Fotos_SIZE250/sub/scan.jpg")" = "250x125"
check "the summary counts each outcome" grep -qx '5 pictures: 3 written, 0 already there, 2 failed' "$work/tree.err"
rm "$work/Fotos/lossless.jpg" "$work/Fotos/sub/bad.bmp"
"$batch" tree --size 250 "$work/Fotos" > /dev/null 2> "$work/tree2.err"
check "copies already there are no failure" test $? -eq 0
check "the second summary" grep -qx '3 pictures: 0 written, 3 already there, 0 failed' "$work/tree2.err"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY MORVELLAN_HOME="$home" QT_QPA_PLATFORM=offscreen \
    timeout 120 "$morvellan" /s:Fotos /d:"$work/Klein2" /p:300 > /dev/null 2> "$work/run3.err")
check "an unattended run where all went well ends with status 0" test $? -eq 0
check "and wrote every copy" test -f "$work/Klein2/photo.jpg" -a -f "$work/Klein2/sub/scan.jpg"

# An update run that could not read a folder records no options: the copies of that folder
# are not known to be made with them. As a user without the right (root reads mode 000).
mkdir -p "$work/Half/closed" "$work/out-half"
cp "$work/made/photo.jpg" "$work/Half/a.jpg"
cp "$work/made/photo.jpg" "$work/Half/closed/b.jpg"
chmod 000 "$work/Half/closed"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$work"
    chmod 777 "$work/out-half"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${as_user[@]}" "$batch" tree --size 32 --update --dest "$work/out-half" "$work/Half" > /dev/null 2> "$work/half.err"
check "an update run with an unreadable folder exits 3" test $? -eq 3
check "it names the folder" grep -q "Folder .*Half/closed/ could not be read: Permission denied" "$work/half.err"
check "it writes what it could read" test -f "$work/out-half/a.jpg"
check "it records no options" test ! -e "$work/out-half/.morvellan-options"
chmod 755 "$work/Half/closed"
"${as_user[@]}" "$batch" tree --size 32 --update --dest "$work/out-half" "$work/Half" > /dev/null 2> "$work/half2.err"
check "the update run over the whole tree records them" grep -q "^tree-jpeg width=32 " "$work/out-half/.morvellan-options"

finish_checks
