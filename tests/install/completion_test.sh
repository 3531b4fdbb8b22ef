#!/usr/bin/env bash
# The bash completion of morvellan-batch, asked as bash asks it, against the built program.
# Usage: completion_test.sh COMPLETION_FILE MORVELLAN_BATCH
set -u
completion=$1 batch=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# shellcheck source=/dev/null
source "$completion"

# words... -> the completions, sorted, on one line
complete_words() {
    COMP_WORDS=("$batch" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _morvellan_batch 2> /dev/null
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
mkdir -p "$work/Fotos" "$work/Folder two" "$work/-x"
touch "$work/Fotos.txt" "$work/photo.jpg"

cases=(
    # words (| between them)            | expected
    "|"                                  "--help --version info rename resize shrink tree"
    "re"                                 "rename resize"
    "resize|--s"                         "--shard --size --srgb --stamp --strip"
    "shrink|--format|"                   "avif jpeg webp"
    "resize|--dest|$work/F"              "$work/Folder two $work/Fotos"
    "resize|--size|"                     ""
    "resize|--overwrite|$work/F"         "$work/Folder two $work/Fotos"
    "rename|--d"                         "--dry-run"
    "info|$work/F"                       "$work/Folder two $work/Fotos $work/Fotos.txt"
    "resize|--size|8|--|$work/-"         "$work/-x"
    "resize|--|--s"                      ""
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS='|' read -r -a words <<< "${cases[i]}"
    [[ ${cases[i]} == *"|" ]] && words+=("")
    got=$(complete_words "${words[@]}")
    if [ "$got" != "${cases[i + 1]}" ]; then
        echo "FAILED: '${cases[i]}' completes to '$got', expected '${cases[i + 1]}'"
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] || exit 1
echo "all completion cases passed"
