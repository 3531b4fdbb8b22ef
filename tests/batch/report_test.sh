#!/usr/bin/env bash
# The record of a run (--report) as a user and a script read it: a JSON line for every entry of
# resize, shrink and tree, the summary last, a record cut by SIGKILL valid up to its last line,
# and the merge of the parts of a run, with --shard auto from the scheduler's variables.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

ppm() { # file, width, height, grey
    { printf 'P6\n%d %d\n255\n' "$2" "$3"; head -c $(($2 * $3 * 3)) /dev/zero | tr '\0' "\\$(printf '%03o' "$4")"; } > "$1"
}
valid_lines() { # file: every line is one JSON object (or blanks, which move a line to a page of its own)
    while IFS= read -r line || [ -n "$line" ]; do
        [[ $line =~ ^\ *$ ]] && continue
        printf '%s\n' "$line" | jq -e 'type == "object"' > /dev/null || return 1
    done < "$1"
}
holds() { # jq arguments: the filter's last result is true
    jq -e "$@" > /dev/null
}
outcome_of() { # report, source relative to SOURCE
    jq -r --arg s "$2" 'select(.source == $s) | .outcome' "$1"
}

# One entry of each outcome a user can bring about: written, already there, not a picture,
# unreadable, cannot be resized, too large, and write failed (a file where a folder goes).
mkdir -p "$work/Fotos/sub" "$work/Fotos/blocked" "$work/out"
ppm "$work/Fotos/sub/new.ppm" 64 48 100
ppm "$work/Fotos/there.ppm" 64 48 120
ppm "$work/Fotos/dot.ppm" 1 1 50
printf 'P6\n40000 40000\n255\n' > "$work/Fotos/huge.ppm"
ppm "$work/Fotos/blocked/pic.ppm" 64 48 90
echo "garbage" > "$work/Fotos/broken.jpg"
echo "notes" > "$work/Fotos/notes.txt"
ppm "$work/Fotos/$(printf 'odd\xfc\tname').ppm" 64 48 70
"$batch" resize --size 32 --files-from <(echo there.ppm) --dest "$work/out" "$work/Fotos" 2> /dev/null
touch "$work/out/blocked"

"$batch" resize --size 32 --dest "$work/out" --report "$work/resize.jsonl" "$work/Fotos" 2> "$work/resize.txt"
check "the run with failures exits 3" test $? -eq 3
check "every line of the report is a JSON object" valid_lines "$work/resize.jsonl"
check "a line for each of the 8 entries and the summary" test "$(wc -l < "$work/resize.jsonl")" -eq 9
check "written" test "$(outcome_of "$work/resize.jsonl" sub/new.ppm)" = written
check "already there" test "$(outcome_of "$work/resize.jsonl" there.ppm)" = "already there"
check "not a picture, without a copy" \
    test "$(jq -r 'select(.source == "notes.txt") | "\(.outcome)/\(.copy)"' "$work/resize.jsonl")" = "not a picture/"
check "unreadable" test "$(outcome_of "$work/resize.jsonl" broken.jpg)" = unreadable
check "cannot be resized" test "$(outcome_of "$work/resize.jsonl" dot.ppm)" = "cannot be resized"
check "too large" test "$(outcome_of "$work/resize.jsonl" huge.ppm)" = "too large"
check "write failed" test "$(outcome_of "$work/resize.jsonl" blocked/pic.ppm)" = "write failed"
check "a written entry gives its copy and its bytes" \
    test "$(jq -r 'select(.source == "sub/new.ppm") | "\(.copy) \(.bytes_written)"' "$work/resize.jsonl")" = \
    "$work/out/sub/new.jpg $(stat -c %s "$work/out/sub/new.jpg")"
check "a failed entry gives the reason of the log" \
    holds -s 'map(select(.source == "broken.jpg"))[0].reason | test("could not be read: ")' "$work/resize.jsonl"
check "a name that is not UTF-8 is escaped byte for byte" \
    test "$(python3 -c 'import json,sys
for line in open(sys.argv[1], encoding="utf-8"):
    s = json.loads(line).get("source")
    if s and s.startswith("odd"): sys.stdout.buffer.write(s.encode("utf-8", "surrogateescape"))' "$work/resize.jsonl" | od -An -c | tr -s ' ')" = \
    "$(printf 'odd\xfc\tname.ppm' | od -An -c | tr -s ' ')"
check "the summary is last and counts the entries" \
    holds -s 'last.summary | .entries == 8 and .failed == 4 and .outcomes.written == 2 and .part == [1,1]' \
    "$work/resize.jsonl"

mkdir -p "$work/Small"
ppm "$work/Small/a.ppm" 64 48 100
"$batch" shrink --kb 2 --dest "$work/shrunk" --report "$work/shrink.jsonl" "$work/Small" 2> /dev/null
check "shrink writes its report" holds -s 'length == 2 and .[0].outcome == "written" and .[1].summary.command == "shrink"' \
    "$work/shrink.jsonl"
mkdir -p "$work/Tree"
cp "$work/out/sub/new.jpg" "$work/Tree/a.jpg"
echo garbage > "$work/Tree/b.bmp"
"$batch" tree --size 16 --dest "$work/treeout" --report "$work/tree.jsonl" "$work/Tree" 2> /dev/null
check "tree records both of its passes" \
    holds -s '[.[0:2][] | .outcome] == ["unreadable", "written"] and .[2].summary.command == "tree"' "$work/tree.jsonl"
"$batch" resize --size 32 --report "$work/nofolder/r.jsonl" "$work/Small" > /dev/null 2>&1
check "a report that cannot be written is refused at the start" test $? -eq 2

# A run killed by SIGKILL: every line it finished, none torn, no summary; the merge says so.
mkdir -p "$work/Many"
for i in $(seq 1 150); do ppm "$work/Many/p$i.ppm" 320 240 $((i % 250)); done
"$batch" resize --size 100 --threads 1 --dest "$work/killed" --report "$work/killed.jsonl" "$work/Many" 2> /dev/null &
runner=$!
for _ in $(seq 1 400); do
    [ "$(wc -l 2> /dev/null < "$work/killed.jsonl" || echo 0)" -ge 10 ] && break
    sleep 0.02
done
kill -KILL "$runner"
wait "$runner" 2> /dev/null
lines=$(wc -l < "$work/killed.jsonl")
check "the killed run was cut off before its end" test "$lines" -ge 10 -a "$lines" -lt 150
check "a killed run's report is valid up to its last line" valid_lines "$work/killed.jsonl"
check "its last line is whole" test "$(sed '$s/ *$//' "$work/killed.jsonl" | tail -c 1 | od -An -c | tr -d ' ')" = '\n'
check "it has no summary" test "$(jq -s 'map(select(.summary)) | length' "$work/killed.jsonl")" -eq 0
"$batch" report "$work/killed.jsonl" > "$work/killed.txt"
check "report exits 3 for a part that did not end" test $? -eq 3
check "report names the part that did not end" grep -q "killed.jsonl: no summary line" "$work/killed.txt"

# Three parts from a Slurm array's variables merge into what one run writes.
for k in 1 2 3; do
    SLURM_ARRAY_TASK_ID=$((k + 4)) SLURM_ARRAY_TASK_MIN=5 SLURM_ARRAY_TASK_MAX=7 \
        "$batch" resize --size 100 --shard auto --dest "$work/parts" --report "$work/part$k.jsonl" "$work/Many" \
        2> "$work/part$k.txt" &
done
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
check "the three array tasks exit 0" test $status -eq 0
check "each task says which part it took" grep -q "part 2/3 (SLURM_ARRAY_TASK_ID=6 of 5 to 7)" "$work/part2.txt"
"$batch" report "$work"/part{1,2,3}.jsonl > "$work/merged.txt"
check "the merge of complete parts exits 0" test $? -eq 0
check "the merge counts every picture once" grep -q "3 reports, 3 ended: 150 entries: written 150" "$work/merged.txt"
check "the parts wrote each copy once" test "$(cat "$work"/part{1,2,3}.jsonl | jq -r 'select(.copy) | .copy' | sort -u | wc -l)" -eq 150
"$batch" report "$work"/part{1,3}.jsonl > "$work/merged2.txt"
check "a missing part makes the merge exit 3" test $? -eq 3
check "the missing part is named" grep -qx "1 of the 3 parts has no report: 2" "$work/merged2.txt"
"$batch" report "$work/part1.jsonl" "$work/resize.jsonl" > /dev/null
check "a part that failed files makes the merge exit 3" test $? -eq 3
"$batch" report > /dev/null 2>&1
check "report without files is a usage error" test $? -eq 2

JOB_COMPLETION_INDEX=0 "$batch" resize --size 100 --shard auto/150 --dest "$work/k8s" "$work/Many" 2> /dev/null
check "a Kubernetes index takes its part of auto/N" test "$(find "$work/k8s" -type f)" = "$work/k8s/p1.jpg"
env -u SLURM_ARRAY_TASK_ID -u JOB_COMPLETION_INDEX "$batch" resize --size 100 --shard auto "$work/Many" 2> "$work/noenv.txt"
check "--shard auto without a scheduler is a usage error" test $? -eq 2
check "and says which variables it looked for" grep -q "no scheduler variable is set" "$work/noenv.txt"

finish_checks
