#!/usr/bin/env bash
# Makes the Debian package of the build with CPack and checks it the way a user's machine
# would meet it: the dependencies dpkg-shlibdeps found, the files, and then the programs in a
# clean root that holds nothing but the package and its declared dependencies (taken, with
# their own dependencies, from this machine's installed packages), where morvellan-batch
# --version and two small resizes run. A missing library in the dependencies fails there.
# Usage: package_test.sh BUILD_DIR VERSION DEBIAN_VERSION
# Exit status 77 (skipped) when the tools or the kernel features the test needs are missing.
set -u
build=$1 version=$2 debian_version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() { # name, condition command...
    local name=$1; shift
    if ! "$@"; then echo "FAILED: $name"; failures=$((failures + 1)); fi
}
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-query unshare chroot; do
    command -v "$tool" > /dev/null || skip "$tool is not installed here (scripts/setup installs what the package needs)"
done

# The package, made from this build.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi
deb=$(find "$work/package" -maxdepth 1 -name 'morvellan_*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAILED: no package made"; exit 1; }

check "the package is named morvellan" test "$(dpkg-deb -f "$deb" Package)" = morvellan
check "the package has this version" test "$(dpkg-deb -f "$deb" Version)" = "$debian_version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libfreeimage3 libqt6widgets6 libqt6gui6 libqt6core6 libseccomp2; do
    check "the dependencies name $library" grep -qE "(^|, )$library( |,|$)" <<< "$depends"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents.txt"
for file in ./usr/bin/morvellan ./usr/bin/morvellan-batch ./usr/libexec/morvellan/morvellan-worker \
    ./usr/share/doc/morvellan/copyright ./usr/share/doc/morvellan/changelog.Debian.gz; do
    check "the package holds $file" grep -qx -- "$file" "$work/contents.txt"
done

# The clean root: the package, then each dependency's files from this machine.
root=$work/root
mkdir -p "$root"
for link in bin lib lib64 sbin; do
    # The same merged /usr as this machine, so that paths of either form resolve.
    if [ -L "/$link" ]; then
        mkdir -p "$root/usr/$link"
        ln -s "usr/$link" "$root/$link"
    fi
done
dpkg-deb -x "$deb" "$root"

# Every installed package as "name status provides depends pre-depends", one a line.
dpkg-query -W -f='${Package}\t${db:Status-Abbrev}\t${Provides}\t${Depends}\t${Pre-Depends}\n' > "$work/installed.txt"
# The dependencies, with theirs, as this machine satisfies them: the first alternative that is
# installed, or an installed package that provides it.
awk -F '\t' -v wanted="$depends, $(dpkg-deb -f "$deb" Pre-Depends)" '
    function names(list, out,    groups, count, i, alternatives, n, j, name, chosen) {
        count = split(list, groups, /,/)
        for (i = 1; i <= count; i++) {
            n = split(groups[i], alternatives, /\|/)
            chosen = ""
            for (j = 1; j <= n && chosen == ""; j++) {
                name = alternatives[j]
                sub(/\(.*\)/, "", name); sub(/\[.*\]/, "", name); gsub(/[ \t]/, "", name); sub(/:.*/, "", name)
                if (name in installed) chosen = name
                else if (name in provider) chosen = provider[name]
            }
            if (chosen != "") out[chosen] = 1
            else if (groups[i] ~ /[a-z]/) missing[groups[i]] = 1
        }
    }
    $2 ~ /^ii/ {
        installed[$1] = 1
        depends[$1] = $4 ", " $5
        count = split($3, provided, /,/)
        for (i = 1; i <= count; i++) {
            name = provided[i]
            sub(/\(.*\)/, "", name); gsub(/[ \t]/, "", name)
            if (name != "" && !(name in provider)) provider[name] = $1
        }
    }
    END {
        names(wanted, queue)
        do {
            grown = 0
            for (package in queue)
                if (!(package in done)) {
                    done[package] = 1
                    names(depends[package], queue)
                    grown = 1
                }
        } while (grown)
        for (package in done) print package
        for (group in missing) print "MISSING " group > "/dev/stderr"
    }' "$work/installed.txt" > "$work/closure.txt" 2> "$work/missing.txt"
if [ -s "$work/missing.txt" ]; then
    cat "$work/missing.txt"
    skip "this machine lacks packages that the dependencies name, so it cannot fill a clean root"
fi
echo "clean root: the package and $(wc -l < "$work/closure.txt") packages of its dependencies"
xargs dpkg-query -L < "$work/closure.txt" 2> /dev/null | LC_ALL=C sort -u |
    while IFS= read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            if [ ! -d "$path" ] || [ -L "$path" ]; then printf '%s\n' "${path#/}"; fi
        fi
    done > "$work/files.txt"
tar -C / -cf - --no-recursion -T "$work/files.txt" 2> /dev/null |
    tar -C "$root" -xf - --keep-directory-symlink 2> /dev/null
mkdir -p "$root/proc" "$root/dev" "$root/tmp" "$root/work/Fotos"
touch "$root/dev/null"

# The programs run in the root through a mount namespace (this machine's /proc and /dev/null
# bound into it) and chroot; as a user other than root, in a user namespace that maps the user
# to root. No process namespace: the program would be its process 1 there, and its workers
# take a parent that is process 1 for one that has died.
namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount)
in_root() {
    "${namespace[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LC_ALL=C \
        sh -c 'mount --rbind /proc "$0/proc" && mount --bind /dev/null "$0/dev/null" && exec chroot "$0" "$@"' \
        "$root" "$@"
}
# The root has no shell or tools of its own: the namespace is tested with the program itself,
# and only the namespace's and chroot's own refusals count as "cannot".
probe=$(in_root /usr/bin/morvellan-batch --version 2>&1)
if grep -qE '^(unshare|mount|chroot): ' <<< "$probe" && ! grep -q 'No such file' <<< "$probe"; then
    [ $failures -gt 0 ] && { echo "$failures checks failed"; exit 1; }
    skip "cannot run programs in a clean root on this machine (mount namespace and chroot): $probe"
fi

check "morvellan-batch --version in the clean root" test "$(in_root /usr/bin/morvellan-batch --version 2>&1)" = "morvellan-batch $version"
check "morvellan --version in the clean root" test "$(in_root /usr/bin/morvellan --version 2>&1)" = "morvellan $version"

# A small picture, resized with a stamp (fonts), then its JPEG copy resized again (the JPEG path).
printf 'P6\n64 48\n255\n' > "$root/work/Fotos/pic.ppm"
head -c $((64 * 48 * 3)) /dev/zero | tr '\0' '\200' >> "$root/work/Fotos/pic.ppm"
in_root /usr/bin/morvellan-batch resize --size 32 --stamp '(c) Test' /work/Fotos > "$work/resize1.txt" 2>&1
status=$?
check "a resize in the clean root exits 0" test $status -eq 0
check "a resize in the clean root writes its copy" grep -qx '1 picture: 1 written, 0 already there, 0 failed' "$work/resize1.txt"
check "the copy is a JPEG file" test "$(head -c 3 "$root/work/Fotos_MAXSIZE32/pic.jpg" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = ffd8ff
in_root /usr/bin/morvellan-batch resize --size 16 /work/Fotos_MAXSIZE32 > "$work/resize2.txt" 2>&1
check "a JPEG source is resized in the clean root" test -s "$root/work/Fotos_MAXSIZE32_MAXSIZE16/pic.jpg"
[ $failures -eq 0 ] || cat "$work/resize1.txt" "$work/resize2.txt"

if [ $failures -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "the package installs and runs in a clean root"
