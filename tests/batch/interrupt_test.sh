#!/usr/bin/env bash
# Ctrl-C in a terminal reaches the whole foreground process group. The job cancels (exit 130);
# the worker busy with a picture is ended by the job, and no file is logged as failed for it.
# Usage: interrupt_test.sh MORVELLAN_BATCH FAKE_WORKER
set -uo pipefail
batch=$1
fake_worker=$2
source "$(dirname "$0")/checks.sh"

mkdir -p "$work/src"
printf 'HANG' > "$work/src/a_hang.jpg"
printf 'HANG' > "$work/src/b_hang.jpg"

# A group of its own, as a terminal gives a command.
MORVELLAN_WORKER=$fake_worker setsid "$batch" resize --size 16 --threads 1 --verbose --time-limit 120 \
    "$work/src" 2> "$work/err" &
job=$!
for _ in $(seq 100); do
    grep -q a_hang "$work/err" && break
    sleep 0.1
done
sleep 0.3 # the worker is in its picture now
kill -INT -- "-$job"
wait "$job"
status=$?

check "Ctrl-C cancels the job with exit status 130" test "$status" -eq 130
check "no file is logged as failed because of it" bash -c "! grep -q 'could not be read' '$work/err'"
check "no signal line" bash -c "! grep -q 'signal' '$work/err'"
check "the summary counts no failure" grep -q ' 0 failed; cancelled' "$work/err"
check "no copy written" test ! -e "$work/src_MAXSIZE16"
cat "$work/err"
finish_checks
