#!/bin/bash
# Builds a benchmark corpus of real photographs from scratch, using only Debian 12 packages.
#
#  - 5 real photos used at native size (12-20 MP), only made baseline losslessly (jpegtran),
#  - 19 real photos (4-10 MP originals) upscaled to 16-24 MP with ImageMagick's Lanczos filter,
#    a light unsharp mask (like in-camera sharpening), re-encoded as baseline JPEG Q95 (camera-like,
#    4:2:2) or Q90 (4:2:0, "exported" files without EXIF).
#  - 15 of the 24 files carry a real camera EXIF block (their own one, or one of a camera donor
#    photo from the same packages; 13 with Make/Model, 2 with Make/Model removed by their editor)
#    with ExifImageWidth/Height patched and a matching EXIF thumbnail (0.4-44 KB APP1);
#    1 has a tiny EXIF (orientation only), 8 have none.
#  - every file gets a fixed modification time (its DateTimeOriginal when it has one).
#  - one file (lomiri/export/greentock.jpg) is made progressive, losslessly (jpegtran -progressive):
#    progressive JPEGs decode several times slower and cannot be DCT-scaled as cheaply.
# Layout is a small folder tree (native/, 2015/olympus, 2015/misc, lomiri/) with unique file names.
#
# Usage: bash make_corpus.sh [OUT_DIR]   (default /tmp/morvellan-bench/corpus; downloads and work files in
# $BENCH_WORK, default /tmp/morvellan-bench/src)
set -euo pipefail

OUT=${1:-/tmp/morvellan-bench/corpus}
WORK=${BENCH_WORK:-/tmp/morvellan-bench/src}
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}

need_pkgs="imagemagick libimage-exiftool-perl libjpeg-turbo-progs python3 file"
if ! command -v convert >/dev/null || ! command -v exiftool >/dev/null || ! command -v jpegtran >/dev/null; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $need_pkgs
fi

mkdir -p "$WORK/debs" "$WORK/x"
cd "$WORK/debs"
PKGS="lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 plasma-workspace-wallpapers mate-backgrounds"
for p in $PKGS; do
  ls ${p}_*.deb >/dev/null 2>&1 || apt-get download "$p"
done
for p in $PKGS; do
  [ -d "$WORK/x/$p" ] || dpkg -x ${p}_*.deb "$WORK/x/$p"
done
dpkg-deb -f lomiri-wallpapers-16.04_*.deb Package Version > "$WORK/versions.txt"
for p in lomiri-wallpapers-20.04 plasma-workspace-wallpapers mate-backgrounds; do dpkg-deb -f ${p}_*.deb Package Version >> "$WORK/versions.txt"; done

L16=$WORK/x/lomiri-wallpapers-16.04/usr/share/backgrounds
L20=$WORK/x/lomiri-wallpapers-20.04/usr/share/backgrounds
PL=$WORK/x/plasma-workspace-wallpapers/usr/share/wallpapers
MA=$WORK/x/mate-backgrounds/usr/share/backgrounds/mate

rm -rf "$OUT"
mkdir -p "$OUT"

# copy_exif DONOR DST : put DONOR's raw APP1 Exif segment right after SOI of DST, drop JFIF APP0 and
# any other Exif APP1 of DST (camera files start with APP1 Exif, no JFIF).
copy_exif() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys
def segments(d):
    assert d[:2] == b'\xff\xd8'
    i = 2
    while True:
        assert d[i] == 0xFF, 'bad marker'
        m = d[i+1]
        if m == 0xDA:
            yield m, i, None
            return
        L = struct.unpack('>H', d[i+2:i+4])[0]
        yield m, i, i + 2 + L
        i += 2 + L
donor = open(sys.argv[1], 'rb').read()
dst = open(sys.argv[2], 'rb').read()
exif = None
for m, a, b in segments(donor):
    if m == 0xE1 and donor[a+4:a+10] == b'Exif\0\0':
        exif = donor[a:b]; break
if exif is None:
    sys.exit('no Exif in ' + sys.argv[1])
out = bytearray(b'\xff\xd8') + exif
for m, a, b in segments(dst):
    if b is None:
        out += dst[a:]; break
    if m == 0xE0 and dst[a+4:a+9] == b'JFIF\0':
        continue
    if m == 0xE1 and dst[a+4:a+10] == b'Exif\0\0':
        continue
    out += dst[a:b]
open(sys.argv[2], 'wb').write(out)
EOF
}

# set_mtime FILE [FALLBACK_DATE]: mtime := DateTimeOriginal if present, else fallback
set_mtime() {
  local d
  d=$(exiftool -s3 -d '%Y-%m-%d %H:%M:%S' -DateTimeOriginal "$1" 2>/dev/null || true)
  [ -n "$d" ] || d=${2:-"2016-05-01 12:00:00"}
  touch -d "$d" "$1"
}

# native SRC DSTREL DATE : lossless copy as baseline (jpegtran default is sequential), all markers kept
native() {
  mkdir -p "$(dirname "$OUT/$2")"
  jpegtran -copy all -outfile "$OUT/$2" "$1"
  set_mtime "$OUT/$2" "$3"
}

# up SRC DSTREL WxH QUALITY SAMPLING EXIF_DONOR(or -) DATE
up() {
  local src=$1 rel=$2 size=$3 q=$4 samp=$5 donor=$6 date=$7
  local dst=$OUT/$rel w=${size%x*} h=${size#*x}
  mkdir -p "$(dirname "$dst")"
  convert "$src" -strip -filter Lanczos -resize "${size}!" -unsharp 0x1+0.8+0.01 \
      -sampling-factor "$samp" -quality "$q" -interlace none "$dst"
  if [ "$donor" != "-" ]; then
    copy_exif "$donor" "$dst"
    convert "$dst" -thumbnail 160x160 -strip -quality 85 "$WORK/thumb.jpg"
    exiftool -q -q -overwrite_original -m -ExifImageWidth="$w" -ExifImageHeight="$h" \
        '-ThumbnailImage<='"$WORK/thumb.jpg" "$dst"
  fi
  set_mtime "$dst" "$date"
}

# --- native-size real photos (12-20 MP)
native "$L20/Kleiber_by_Lukas_Baubkus.jpg"           native/kleiber.jpg   "2019-06-02 09:14:00"
native "$L16/seeding_by_Clements_Engelhardt.jpg"     native/seeding.jpg   "2015-05-11 18:40:00"
native "$PL/Volna/contents/images/5120x2880.jpg"     native/volna.jpg     "2018-08-20 11:05:00"
native "$L16/Dragonfly_by_Bolly.jpg"                 native/dragonfly.jpg "2014-07-30 15:22:00"
native "$L16/sunset_by_Aitzol_Berasategi.jpg"        native/sunset.jpg    "2013-09-14 20:01:00"
# give the sunset a real camera EXIF too (Canon EOS DIGITAL REBEL block from mate's Dune.jpg)
copy_exif "$MA/nature/Dune.jpg" "$OUT/native/sunset.jpg"
exiftool -q -q -overwrite_original -m -ExifImageWidth=4272 -ExifImageHeight=2848 "$OUT/native/sunset.jpg"
set_mtime "$OUT/native/sunset.jpg"

# --- upscaled, each with its own real camera EXIF (Olympus E-M1, Sony NEX-3N, Canon 70D, Nokia N9)
for n in ColdRipple:6144x3840 DarkestHour:5760x3600 Kite:5120x3200 OneStandsOut:6144x3840 Path:6144x3840; do
  s=$PL/${n%%:*}/contents/images/2560x1600.jpg
  up "$s" "2015/olympus/$(echo ${n%%:*} | tr A-Z a-z).jpg" "${n#*:}" 95 2x1 "$s" "2015-07-01 12:00:00"
done
up "$PL/BytheWater/contents/images/2560x1600.jpg"   2015/misc/bythewater.jpg   5120x3200 95 2x2 "$PL/BytheWater/contents/images/2560x1600.jpg" "2015-04-29 14:33:31"
up "$PL/ColorfulCups/contents/images/2560x1600.jpg" 2015/misc/colorfulcups.jpg 5760x3600 95 2x1 "$PL/ColorfulCups/contents/images/2560x1600.jpg" "2014-04-29 14:25:26"
up "$PL/FallenLeaf/contents/images/2560x1600.jpg"   2015/misc/fallenleaf.jpg   5472x3420 95 2x1 "$PL/FallenLeaf/contents/images/2560x1600.jpg" "2015-10-29 15:44:44"
up "$PL/EveningGlow/contents/images/2560x1600.jpg"  2015/misc/eveningglow.jpg  6144x3840 95 2x2 "$PL/EveningGlow/contents/images/2560x1600.jpg" "2015-08-02 21:10:00"
up "$PL/summer_1am/contents/images/2560x1600.jpg"   2015/misc/summer_1am.jpg   4608x2880 95 2x2 "$PL/summer_1am/contents/images/2560x1600.jpg" "2015-06-20 01:00:00"

# --- upscaled, EXIF from a camera donor (Sony RX100M4, Canon 400D, Canon 350D, Minolta DiMAGE Z5)
up "$L16/Bridge_by_Sander_Klootwijk.jpg"         lomiri/bridge.jpg        6000x3375 95 2x1 "$MA/abstract/Elephants_5640x3172.jpg" -
up "$L16/Wine_by_Jakkub_Mede.jpg"                lomiri/wine.jpg          4000x5995 95 2x1 "$MA/nature/Storm.jpg" -
up "$L16/picosdeeuropa_by_Aitzol_Berasategi.jpg" lomiri/picosdeeuropa.jpg 5184x3888 95 2x1 "$MA/nature/Blinds.jpg" -
up "$L16/life_by_Aitzol_Berasategi.jpg"          lomiri/life.jpg          6000x3995 95 2x1 "$MA/nature/Wood.jpg" -
# --- upscaled, no EXIF ("exported" files), 4:2:0 Q90
up "$L16/aitzgorri_by_Aitzol_Berasategi.jpg"     lomiri/export/aitzgorri.jpg  5472x3643 90 2x2 - "2016-02-03 10:00:00"
up "$L16/friends_by_Aitzol_Berasategi.jpg"       lomiri/export/friends.jpg    3648x5479 90 2x2 - "2016-02-03 10:05:00"
up "$L16/greentock_by_Peter_Nerlich.jpg"         lomiri/export/greentock.jpg  4608x3456 90 2x2 - "2016-02-04 10:00:00"
up "$L16/free_by_Peter_Nerlich.jpg"              lomiri/export/free.jpg       5184x3888 90 2x2 - "2016-02-04 10:05:00"
up "$L16/Picture_0B_by_freespace.jpg"            lomiri/export/picture_0b.jpg 5472x3702 90 2x2 - "2016-02-05 10:00:00"

# --- one progressive file (lossless re-coding of a baseline one, markers and file time kept)
prog=$OUT/lomiri/export/greentock.jpg
jpegtran -copy all -progressive -outfile "$WORK/prog.jpg" "$prog"
touch -r "$prog" "$WORK/prog.jpg"
mv "$WORK/prog.jpg" "$prog"

rm -f "$WORK/thumb.jpg"

# --- manifest: name, pixels, MP, bytes, bytes/pixel, chroma sampling, EXIF model, mtime, sha256
cd "$OUT"
{
  printf "%-30s %-10s %5s %9s %5s %-6s %-4s %-26s %-19s %s\n" file size MP bytes B/px samp mode exif mtime sha256
  find . -name '*.jpg' | sort | while read -r f; do
    wh=$(identify -format '%w %h' "$f")
    w=${wh% *}; h=${wh#* }
    b=$(stat -c %s "$f")
    samp=$(identify -format '%[jpeg:sampling-factor]' "$f" | cut -d, -f1)
    mode=$(identify -format '%[interlace]' "$f" | sed 's/None/base/;s/JPEG/prog/')
    model=$(exiftool -s3 -Model "$f" 2>/dev/null | tr ' ' _ || true)
    hasexif=$(exiftool -s3 -ExifByteOrder "$f" 2>/dev/null || true)
    [ -n "$model" ] || { [ -n "$hasexif" ] && model=exif-no-model || model=-; }
    printf "%-30s %-10s %5.1f %9d %5.2f %-6s %-4s %-26s %-19s %s\n" "${f#./}" "${w}x$h" \
      "$(echo "$w*$h/1000000" | bc -l)" "$b" "$(echo "$b/($w*$h)" | bc -l)" "$samp" "$mode" "$model" \
      "$(date -r "$f" '+%Y-%m-%d_%H:%M:%S')" "$(sha256sum "$f" | cut -c1-16)"
  done
} > "$WORK/manifest.txt"
cat "$WORK/manifest.txt"
echo "files: $(find "$OUT" -name '*.jpg' | wc -l), total $(du -sh "$OUT" | cut -f1)"
