# What the command tests share, sourced by each: a work folder removed at the end, and named
# checks counted into a verdict.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() { # name, condition command...
    local name=$1; shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

finish_checks() { # prints the count; fails when a check failed
    echo "$passes passed, $failures failed"
    test "$failures" -eq 0
}
