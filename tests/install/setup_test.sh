#!/usr/bin/env bash
# scripts/setup's package list against the tools the suite runs: every command of the test
# scripts and of the scripts the README names, the programs the build and the C++ tests start,
# and the tools those tools run in their turn must come from a package that scripts/setup
# installs, from one of their dependencies, or from the packages every Debian system has
# (Essential, or of priority "required": what a fresh root from debootstrap holds). A tool
# that is missing here, or that comes from another package, fails the test with its name.
# Usage: setup_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1 build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Tools that other tools run, which no script names.
indirect=(
    file  # CPack's Debian generator reads each packaged file's type with it
    strip # the package's programs are stripped (cmake --install --strip, the package's clean-up)
)

cd "$source_dir" || exit 1
scripts=(scripts/setup scripts/test scripts/package .ci/run data/man/make-man-page data/completion/morvellan-batch)
mapfile -t -O ${#scripts[@]} scripts < <(find tests -name '*.sh' | LC_ALL=C sort)

# tool<TAB>where, one a line; a "?" before the tool: a command only when one of that name exists.
for script in "${scripts[@]}"; do
    awk -f tests/install/commands.awk "$script" | sed "s|\$|\t$script|"
done > "$work/tools.txt"
# The programs the build looks for and runs, and those the C++ tests start.
grep -rhoE 'find_program\([A-Za-z_]+ [a-z][a-z0-9.+_-]*' --include=CMakeLists.txt --include='*.cmake' \
        CMakeLists.txt cmake data src tests |
    awk '{ print $2 "\tCMake" }' >> "$work/tools.txt"
grep -rhoE 'execute_process\(COMMAND [a-z][a-z0-9.+_-]*' --include=CMakeLists.txt --include='*.cmake' \
        CMakeLists.txt cmake data src tests |
    awk '{ print $2 "\tCMake" }' >> "$work/tools.txt"
grep -rhoE '(std::system|popen)\("[a-z][a-z0-9.+_-]*' tests src | sed 's/.*"//; s/$/\tC++ tests/' >> "$work/tools.txt"
printf '%s\trun by other tools\n' "${indirect[@]}" >> "$work/tools.txt"

# Names the scripts define themselves.
cat "${scripts[@]}" | grep -oE '^ *[A-Za-z_][A-Za-z0-9_]* *\(\)' | tr -d ' ()' | sort -u > "$work/functions.txt"

# What may provide a tool: the listed packages, their dependencies, every system's packages.
mapfile -t listed < <(bash scripts/setup --list)
for package in "${listed[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2> /dev/null | grep -q '^ii' ||
        fail "scripts/setup lists $package, which is not installed here (run scripts/setup)"
done
apt-cache depends --recurse --important --installed "${listed[@]}" 2> /dev/null |
    grep -vE '^ |^<' | sed 's/:.*//' > "$work/provided.txt"
printf '%s\n' "${listed[@]}" >> "$work/provided.txt"
dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' | awk '$2 == "yes" || $3 == "required" { print $1 }' >> "$work/provided.txt"
sort -u -o "$work/provided.txt" "$work/provided.txt"

# Each tool's program, then the packages of all of them in one question to dpkg (it reads its
# whole file list for each question).
# One line a tool, with every place that runs it ("?" only when every place is an array's word).
sort -u "$work/tools.txt" | awk -F '\t' '
    { tool = $1; sub(/^\?/, "", tool); sure = (substr($1, 1, 1) != "?")
      if (tool in where) { where[tool] = where[tool] ", " $2; certain[tool] = certain[tool] || sure }
      else { where[tool] = $2; certain[tool] = sure } }
    END { for (tool in where) print (certain[tool] ? "" : "?") tool "\t" where[tool] }' | LC_ALL=C sort |
while IFS=$'\t' read -r tool where; do
    maybe=0
    [[ $tool == "?"* ]] && { maybe=1; tool=${tool#"?"}; }
    grep -qx -- "$tool" "$work/functions.txt" && continue
    kind=$(type -t -- "$tool")
    [ "$kind" = builtin ] || [ "$kind" = keyword ] && continue
    [[ $tool == */* && $tool != /* ]] && continue # a path of the source or build tree
    # Where a Debian system's packages put programs: not a tool that only a folder of this
    # machine's own (/usr/local, a version manager's shims) holds.
    path=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin type -P -- "$tool")
    if [ -z "$path" ]; then
        [ $maybe -eq 1 ] || echo "FAILED: $tool, run by $where, is not installed here: scripts/setup must install its package"
        continue
    fi
    real=$(readlink -f "$path")
    case $real in "$source_dir"/* | "$build_dir"/*) continue ;; esac
    printf '%s\t%s\t%s\t%s\n' "$tool" "$where" "$path" "$real"
done > "$work/programs.txt"
grep '^FAILED' "$work/programs.txt" > "$work/verdicts.txt"
grep -v '^FAILED' "$work/programs.txt" > "$work/found.txt"
# "package[, package]: path", for the path as found and as resolved (alternatives, /bin of a
# merged /usr); diversions left out.
cut -f 3,4 "$work/found.txt" | tr '\t' '\n' | sed -e 'p' -e 's|^/usr/|/|' | sort -u | xargs -r dpkg -S 2> /dev/null |
    grep -v '^diversion' > "$work/owners.txt"
while IFS=$'\t' read -r tool where path real; do
    package=$(awk -v a="$path" -v b="$real" -v c="${path#/usr}" '
        { i = index($0, ": "); file = substr($0, i + 2); name = substr($0, 1, i - 1); sub(/[:,].*/, "", name) }
        file == a || file == b || file == c { print name; exit }' "$work/owners.txt")
    if [ -z "$package" ]; then
        echo "FAILED: $tool ($path), run by $where, comes from no Debian package"
    elif ! grep -qx -- "$package" "$work/provided.txt"; then
        echo "FAILED: $tool, run by $where, comes from $package, which scripts/setup does not install"
    else
        echo "ok: $tool ($package)"
    fi
done < "$work/found.txt" >> "$work/verdicts.txt"
grep -v '^ok: ' "$work/verdicts.txt"
failures=$((failures + $(grep -c '^FAILED' "$work/verdicts.txt")))
checked=$(grep -c '^ok: ' "$work/verdicts.txt")
if [ "$checked" -lt 20 ]; then
    fail "only $checked tools were found in the suite's scripts: the scan is broken"
fi
if [ $failures -gt 0 ]; then
    echo "$failures tools are not installed by scripts/setup"
    exit 1
fi
echo "every one of the $checked tools the suite runs comes from a package scripts/setup installs, or from every Debian system"
