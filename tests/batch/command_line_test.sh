#!/usr/bin/env bash
# The conventions every command of morvellan-batch keeps: one exit-status table in every help
# text, the statuses it names, and "--" ending the options.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

# The table as the program's help shows it: every command's help ends with the same one.
table() { awk '/^Exit status:$/ { inside = 1 } inside && !/^$/ { print } /^$/ { inside = 0 }'; }
"$batch" --help | table > "$work/table.txt"
for status in 0 1 2 3 130; do
    check "the table names exit status $status" grep -qE "^  $status +[a-z]" "$work/table.txt"
done
for command in info resize shrink rename tree report; do
    "$batch" "$command" --help > "$work/help.txt"
    check "$command --help exits 0" test $? -eq 0
    check "$command --help ends with the program's exit-status table" \
        test "$(tail -n "$(wc -l < "$work/table.txt")" "$work/help.txt")" = "$(cat "$work/table.txt")"
done

# Folders and files whose names look like options, given after "--".
mkdir -p "$work/Fotos/-x" "$work/Fotos/--help"
printf 'P6\n8 6\n255\n' > "$work/Fotos/-x/pic.ppm"
head -c $((8 * 6 * 3)) /dev/zero | tr '\0' '\200' >> "$work/Fotos/-x/pic.ppm"
cp "$work/Fotos/-x/pic.ppm" "$work/Fotos/--help/pic.ppm"
mkdir "$work/Fotos/-r" && : > "$work/Fotos/-r/P1280001.JPG"
cd "$work/Fotos"

# command line                                  | exit status | what it must have done
cases=(
    "resize --size 4 -- -x"                       0 "test -f -x_MAXSIZE4/pic.jpg"
    "resize --size 4 -- --help"                   0 "test -f --help_MAXSIZE4/pic.jpg"
    "shrink --kb 1 -- -x"                         0 "test -f '-x_SIZE1 kB/pic.ex.PPM.jpg'"
    "tree --size 4 -- -x"                         0 "true"
    "rename --dry-run -- -r"                      0 "true"
    "info -- -x/pic.ppm"                          0 "true"
    "resize -x"                                   2 "true"
    "resize --size 4 -- -x --help"                2 "true"
    "resize --size 4 --bogus -x"                  2 "true"
    "resize --size 4 --no-enlarge=1 -x"           2 "grep -q \"unknown option '--no-enlarge'\" ../out.txt"
    "shrink --kb 1 --no-enlarge -x"               2 "grep -q \"unknown option '--no-enlarge'\" ../out.txt"
    "tree --size 4 --stamp x -x"                  2 "grep -q \"unknown option '--stamp'\" ../out.txt"
    "tree --size 4 --no-enlarge --update -- -x"   0 "true"
    "resize --size 4"                             2 "true"
    "info --bogus"                                2 "true"
    "info"                                        2 "true"
    "resize --size 4 -- missing"                  1 "test ! -e missing_MAXSIZE4"
    "shrink --kb 10 missing"                      1 "true"
    "tree --size 4 missing"                       1 "true"
    "rename missing"                              1 "true"
    "resize --size 4 --files-from missing.txt -x" 1 "true"
    "info -x/pic.ppm"                             2 "true"
    "info -- -x/pic.ppm missing.jpg"              3 "true"
    "report --bogus"                              2 "true"
    "report -- -x/pic.ppm"                        3 "true"
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    read -r -a words <<< "${cases[i]}"
    "$batch" "${words[@]}" > "$work/out.txt" 2>&1
    status=$?
    check "'${cases[i]}' exits ${cases[i + 1]} (got $status)" test $status -eq "${cases[i + 1]}"
    check "'${cases[i]}': ${cases[i + 2]}" bash -c "${cases[i + 2]}"
    if [ "${cases[i + 1]}" -eq 1 ]; then
        check "'${cases[i]}' says it refused to start" grep -q 'refused to start' "$work/out.txt"
    fi
done
check "info after -- shows the file" bash -c "'$batch' info -- -x/pic.ppm | grep -qx '== -x/pic.ppm'"
check "rename after -- looks into the folder" bash -c "'$batch' rename --dry-run -- -r | grep -q '^1 file would be renamed'"

finish_checks
