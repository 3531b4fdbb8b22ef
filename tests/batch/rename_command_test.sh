#!/usr/bin/env bash
# Runs morvellan-batch rename on a small generated tree and checks what a user would see.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

# Camera files of 28 January 2006, 04:27:23 (odd seconds: the names get 22), a file of
# another camera, and two Olympus pictures of the same second in one folder.
mkdir -p "$work/Fotos/sub"
for name in P1280001.JPG P1280002.JPG IMG_1234.jpg DSC01234.JPG sub/01280017.JPG; do
    echo "$name" > "$work/Fotos/$name"
    touch -d '2006-01-28 04:27:23' "$work/Fotos/$name"
done
listing() { (cd "$work/Fotos" && find . -type f | LC_ALL=C sort); }
before=$(listing)

"$batch" rename --help > "$work/help.txt" 2>&1
check "help exits 0" test $? -eq 0
check "help names the formats" grep -q -- '--format N' "$work/help.txt"
"$batch" rename --format 3 "$work/Fotos" > /dev/null 2>&1
check "format 3 is refused" test $? -eq 2
"$batch" rename "$work/missing" > /dev/null 2>&1
check "a missing folder: refused to start" test $? -eq 1

"$batch" rename --format 2 --dry-run "$work/Fotos" > "$work/dry.txt" 2> "$work/dry-errors.txt"
check "a dry run with a clash exits 3" test $? -eq 3
check "a dry run changes nothing" test "$(listing)" = "$before"
check "a dry run shows old -> new" grep -qx "$work/Fotos/P1280001.JPG -> $work/Fotos/20060128042722.JPG" "$work/dry.txt"
check "a dry run counts" grep -q '^3 files would be renamed' "$work/dry.txt"
check "a dry run foretells the clash" grep -q "P1280002.JPG -> .*20060128042722.JPG: would not be renamed: File exists" "$work/dry-errors.txt"

"$batch" rename --format 2 "$work/Fotos" > "$work/run.txt" 2> "$work/run-errors.txt"
check "a run with a clash exits 3" test $? -eq 3
check "a run prints the dry run's lines" test "$(grep -- ' -> ' "$work/run.txt")" = "$(grep -- ' -> ' "$work/dry.txt")"
check "a run counts" grep -q '^3 files renamed' "$work/run.txt"
check "a run renames" test "$(listing)" = "$(printf '%s\n' ./20060128042722.JPG ./20060128042722.jpg ./DSC01234.JPG ./P1280002.JPG ./sub/20060128042722.JPG)"
check "the first of two same names wins" test "$(cat "$work/Fotos/20060128042722.JPG")" = P1280001.JPG
check "the clash is reported" grep -q "P1280002.JPG -> .*: not renamed: File exists" "$work/run-errors.txt"

# Format 1 (the default) from a relative folder; a second run renames nothing.
(cd "$work" && "$batch" rename Fotos > "$work/run2.txt" 2>&1)
check "the remaining file is renamed" test $? -eq 0
check "format 1 by default" test -f "$work/Fotos/2006-01-28 0002.JPG"
(cd "$work" && "$batch" rename Fotos > "$work/run3.txt" 2>&1)
check "a second run renames nothing" grep -qx '0 files renamed' "$work/run3.txt"

finish_checks
