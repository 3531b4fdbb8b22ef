#!/usr/bin/env bash
# Makes the Debian package of the build with CPack and reads it as Debian's own checker does:
# lintian must find no error and no warning, and none of the informational faults of a
# package built without the distribution's rules (hardening flags missing, binaries with the
# compiler's sections).
# Usage: lintian_test.sh BUILD_DIR DEBIAN_VERSION HARDENED
# HARDENED: ON when the build has the hardening flags (else their absence is not counted).
# Exit status 77 (skipped) when lintian or CPack is not installed.
set -u
build=$1 version=$2 hardened=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cpack lintian; do
    command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed here (scripts/setup installs it)"; exit 77; }
done
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi
deb=$work/package/morvellan_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work/package"; echo "FAILED: no package morvellan_${version}"; exit 1; }

# Every tag lintian shows, informational ones too; overridden ones it leaves out.
lintian --display-info --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2> "$work/lintian.err"
status=$?
grep -v 'running with root privileges' "$work/lintian.err"
cat "$work/lintian.txt"
faults=$(grep -E '^[EW]: |^I: [^ ]+ (hardening-[a-z-]+|binary-has-unneeded-section|unstripped-binary-or-object)' "$work/lintian.txt")
if [ "$hardened" != ON ]; then
    echo "this build leaves the hardening flags out (MORVELLAN_HARDENING): their absence is not counted"
    faults=$(grep -vE '^I: [^ ]+ hardening-' <<< "$faults")
fi
if [ $status -ne 0 ] && [ -z "$faults" ] && ! grep -qE '^[A-Z]: ' "$work/lintian.txt"; then
    echo "FAILED: lintian could not check the package (exit status $status)"
    exit 1
fi
if [ -n "$faults" ]; then
    echo "FAILED: lintian found:"
    printf '%s\n' "$faults"
    exit 1
fi
echo "lintian finds no error, no warning and no hardening or stripping fault"
