#!/usr/bin/env bash
# The texts of morvellan-batch in the language of the user's locale: the status text a job
# ends with and the note after a run that wrote nothing. The job log and the summary stay as
# they are in every language.
set -u
batch=$1
source "$(dirname "$0")/checks.sh"

mkdir -p "$work/Fotos"
printf 'P6\n8 6\n255\n' > "$work/Fotos/pic.ppm"
head -c $((8 * 6 * 3)) /dev/zero | tr '\0' '\200' >> "$work/Fotos/pic.ppm"
run() { # locale, arguments...: the run's standard error
    local locale=$1; shift
    env -u LC_ALL -u LC_MESSAGES LANG="$locale" "$batch" "$@" 2>&1 > /dev/null
}

# locale     | the resize job's end | the file-size job's end | the note after a run that wrote nothing
cases=(
    de_DE.UTF-8 "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis "
                "Letze Aktion = Größenänderung aller Dateien im Verzeichnis "
                "Keine einzige Datei wurde geschrieben."
    en_US.UTF-8 "Last action = all files resized in the folder "
                "Last action = file size of all files changed in the folder "
                "Not even one file was written."
    nl_NL.UTF-8 "Laatste actie = formaat van alle bestanden gewijzigd in de map "
                "Laatste actie = bestandsgrootte van alle bestanden gewijzigd in de map "
                "Er is geen enkel bestand geschreven."
    C           "Last action = all files resized in the folder "
                "Last action = file size of all files changed in the folder "
                "Not even one file was written."
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
    locale=${cases[i]}
    rm -rf "$work/Fotos_MAXSIZE4" "$work/Fotos_SIZE1 kB"
    first=$(run "$locale" resize --size 4 "$work/Fotos")
    check "$locale: the resize job ends with its text" grep -qxF "${cases[i + 1]}$work/Fotos/" <<< "$first"
    check "$locale: a run that wrote its copy has no note" test "$(grep -cF "${cases[i + 3]}" <<< "$first")" -eq 0
    check "$locale: the job log stays as it is" grep -q ' - ConvertPICsWholeTree()$' <<< "$first"
    check "$locale: the summary stays as it is" grep -qx '1 picture: 1 written, 0 already there, 0 failed' <<< "$first"
    second=$(run "$locale" resize --size 4 "$work/Fotos")
    check "$locale: a run that wrote nothing says so" grep -qF "${cases[i + 3]}" <<< "$second"
    check "$locale: no window text in the terminal" test "$(grep -cE 'Maybe all|Overwrite Files' <<< "$second")" -eq 0
    shrink=$(run "$locale" shrink --kb 1 "$work/Fotos")
    check "$locale: the file-size job ends with its text" grep -qxF "${cases[i + 2]}$work/Fotos/" <<< "$shrink"
done

# LC_ALL, then LC_MESSAGES, then LANG.
check "LC_ALL comes before LANG" bash -c "LC_ALL=nl_NL.UTF-8 LANG=de_DE.UTF-8 '$batch' resize --size 4 '$work/Fotos' 2>&1 | grep -q '^Laatste actie'"
check "LC_MESSAGES comes before LANG" bash -c "env -u LC_ALL LC_MESSAGES=de_DE.UTF-8 LANG=C '$batch' resize --size 4 '$work/Fotos' 2>&1 | grep -q '^Letzte Aktion'"
check "another language gets English" bash -c "env -u LC_ALL -u LC_MESSAGES LANG=fr_FR.UTF-8 '$batch' resize --size 4 '$work/Fotos' 2>&1 | grep -q '^Last action'"

finish_checks
