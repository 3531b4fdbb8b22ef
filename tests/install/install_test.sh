#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks what a distribution would ship: the exact file
# list, the desktop entry and the AppStream file against their validators, the icon sizes, the
# manuals against the programs' --help texts, and the installed programs running from there.
# Usage: install_test.sh CMAKE BUILD_DIR APP_ID VERSION
set -u
cmake=$1 build=$2 app_id=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
missing_tools=()

check() { # name, condition command...
    local name=$1; shift
    if ! "$@"; then echo "FAILED: $name"; failures=$((failures + 1)); fi
}

dest=$work/root
if ! DESTDIR=$dest "$cmake" --install "$build" --prefix /usr > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAILED: cmake --install"
    exit 1
fi
usr=$dest/usr

# Exactly these files: a stray library or test program in the list would ship too.
expected=(
    bin/morvellan
    bin/morvellan-batch
    libexec/morvellan/morvellan-worker
    share/applications/$app_id.desktop
    share/bash-completion/completions/morvellan-batch
    share/icons/hicolor/scalable/apps/$app_id.svg
    share/man/man1/morvellan-batch.1.gz
    share/man/man1/morvellan.1.gz
    share/metainfo/$app_id.metainfo.xml
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) > "$work/installed.txt"
printf '%s\n' "${expected[@]}" | LC_ALL=C sort > "$work/expected.txt"
check "the installed files are exactly the expected ones" diff -u "$work/expected.txt" "$work/installed.txt"
check "nothing is installed outside the prefix" test -z "$(cd "$dest" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
for program in bin/morvellan bin/morvellan-batch libexec/morvellan/morvellan-worker; do
    check "$program is executable" test -x "$usr/$program"
done

# The desktop entry and the AppStream file.
desktop=$usr/share/applications/$app_id.desktop
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
if command -v desktop-file-validate > /dev/null; then
    check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
else
    missing_tools+=("desktop-file-validate (desktop-file-utils)")
fi
if command -v appstreamcli > /dev/null; then
    check "appstreamcli accepts the AppStream file" appstreamcli validate --no-net --explain "$metainfo"
else
    missing_tools+=("appstreamcli (appstream)")
fi
check "the desktop entry starts an installed program" grep -qx 'Exec=morvellan' "$desktop"
check "the desktop entry's icon is installed" grep -qx "Icon=$app_id" "$desktop"
check "the AppStream file names the desktop entry" grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "the AppStream release is this version" grep -q "<release version=\"$version\"" "$metainfo"
check "the AppStream file has the three screenshots with their captions" test "$(grep -c '<caption>' "$metainfo")" -eq 3

# Each PNG is as large as its folder says (width and height: big-endian at bytes 16 to 23).
for size in 16 22 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    check "the ${size}px icon is a PNG" test "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a
    check "the ${size}px icon is ${size}x${size}" \
        test "$(od --endian=big -An -tu4 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')" = "$size $size"
done

# The installed programs run from the DESTDIR, and find their worker in libexec there.
check "morvellan-batch --version" test "$(env -u MORVELLAN_WORKER "$usr/bin/morvellan-batch" --version)" = "morvellan-batch $version"
check "morvellan --version needs no display" test "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/morvellan" --version)" = "morvellan $version"
mkdir -p "$work/Fotos"
printf 'P6\n64 48\n255\n' > "$work/Fotos/pic.ppm"
head -c $((64 * 48 * 3)) /dev/zero | tr '\0' '\200' >> "$work/Fotos/pic.ppm"
env -u MORVELLAN_WORKER "$usr/bin/morvellan-batch" resize --size 32 "$work/Fotos" > "$work/resize.txt" 2>&1
check "the installed morvellan-batch resizes with the installed worker" test -f "$work/Fotos_MAXSIZE32/pic.jpg"
grep -q 'written' "$work/resize.txt" || cat "$work/resize.txt"

# The manuals: clean troff, this version, and every command and option of the help texts.
batch=$usr/bin/morvellan-batch
for page in morvellan morvellan-batch; do
    zcat "$usr/share/man/man1/$page.1.gz" > "$work/$page.1"
    check "$page.1 formats without warnings" test -z "$(groff -man -ww -z -Tutf8 "$work/$page.1" 2>&1)"
    check "$page.1 carries the version" grep -q "^\.TH .* \"Morvellan $version\"" "$work/$page.1"
done
# The options as the manual shows them ("\fB\-\-size\fR"), read back as plain words.
man_words() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' "$1"; }
man_words "$work/morvellan-batch.1" > "$work/batch-words.txt"
commands=$("$batch" --help | awk '/^Commands:$/ { inside = 1; next } inside && /^  [a-z]/ { print $1; next } { inside = 0 }')
check "morvellan-batch --help lists commands" test -n "$commands"
for command in $commands; do
    check "the manual has a section for '$command'" grep -qx "\.SS $command" "$work/morvellan-batch.1"
    for option in $("$batch" "$command" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
        check "the manual names '$command $option'" grep -qE -- "(^|, )$option( |$)" "$work/batch-words.txt"
    done
done
man_words "$work/morvellan.1" > "$work/window-words.txt"
for option in $("$usr/bin/morvellan" --help | grep -oE '^  (/[a-z]:|-[a-z-]+|--[a-z-]+)' | sed 's/^ *//'); do
    check "the manual of morvellan names '$option'" grep -q -- "^$option" "$work/window-words.txt"
done
# Each manual's EXIT STATUS section holds the statuses of its program's --help table, once.
for program in morvellan morvellan-batch; do
    statuses=$("$usr/bin/$program" --help | awk '/^Exit status:$/ { inside = 1; next } inside && /^  [0-9]/ { print $1; next } /^$/ { inside = 0 }')
    check "$program --help has an exit-status table" test -n "$statuses"
    section=$(sed -n '/^\.SH EXIT STATUS$/,/^\.SH /p' "$work/$program.1" | man_words /dev/stdin)
    for status in $statuses; do
        check "the EXIT STATUS section of $program.1 explains $status" grep -qx "$status" <<< "$section"
    done
    check "$program.1 shows the exit-status table once" test "$(grep -ci 'exit status' "$work/$program.1")" -eq 1
done
for page in morvellan morvellan-batch; do
    check "$page.1 says where the settings live or that there are none" \
        grep -qE 'XDG_CONFIG_HOME|no settings file' "$work/$page.1"
done

if [ $failures -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
if [ ${#missing_tools[@]} -gt 0 ]; then
    echo "SKIPPED: not installed here: ${missing_tools[*]} (scripts/setup installs them); every other check passed"
    exit 77
fi
echo "all install checks passed"
