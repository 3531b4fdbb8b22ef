# Turns the text of a program's --help into man(7) source: headings ("Options:") in bold,
# "  TERM  DESCRIPTION" lines as tagged paragraphs (the TERM ends at its last run of two or
# more blanks), everything else as filled text. With mode=synopsis it prints only the usage
# lines ("Usage: ..." and the lines indented under it), the program and command in bold.
function esc(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    return text
}
function emit(text) {
    if (text ~ /^[.']/)
        text = "\\&" text
    print text
}
# Options and literal words in bold, placeholders (N, DIR, TEXT) in italics.
function term(text,    count, i, word, comma, out, words) {
    count = split(text, words, / +/)
    out = ""
    for (i = 1; i <= count; i++) {
        word = words[i]
        comma = ""
        if (word ~ /,$/) {
            comma = ","
            word = substr(word, 1, length(word) - 1)
        }
        if (word ~ /^[A-Z][A-Z0-9_]*(\.\.\.)?$/)
            word = "\\fI" esc(word) "\\fR"
        else
            word = "\\fB" esc(word) "\\fR"
        out = out (i > 1 ? " " : "") word comma
    }
    return out
}
# The program's name and the command's name in bold, the rest as it is.
function usage(text,    count, words, names, i) {
    sub(/^Usage: +/, "", text)
    sub(/^ +/, "", text)
    count = split(text, words, / /)
    names = words[1]
    i = 2
    if (count >= 2 && words[2] ~ /^[a-z][a-z-]*$/) {
        names = names " " words[2]
        i = 3
    }
    text = substr(text, length(names) + 2)
    return "\\fB" esc(names) "\\fR" (text == "" ? "" : " " esc(text))
}
{ lines[NR] = $0 }
END {
    first = 1
    if (lines[1] ~ /^Usage:/) {
        first = 2
        while (first <= NR && lines[first] ~ /^       +[^ ]/)
            first++
    }
    if (mode == "synopsis") {
        for (i = 1; i < first; i++) {
            emit(usage(lines[i]))
            print ".br"
        }
        exit
    }
    written = 0 # text since the last paragraph break
    listed = 0  # inside tagged paragraphs
    for (i = first; i <= NR; i++) {
        text = lines[i]
        if (text ~ /^[ \t]*$/) {
            if (written)
                print ".PP"
            written = 0
            listed = 0
        } else if (text !~ /^ / && text ~ /:$/ && i < NR && lines[i + 1] ~ /^  [^ ]/) {
            if (written)
                print ".PP"
            emit("\\fB" esc(text) "\\fR")
            written = 1
            listed = 0
        } else if (listed && text ~ /^    +[^ ]/) {
            sub(/^ +/, "", text)
            emit(esc(text))
        } else if (text ~ /^  [^ ]/) {
            item = substr(text, 3)
            split_at = 0
            offset = 0
            rest = item
            while (match(rest, /  +/)) {
                split_at = offset + RSTART
                split_length = RLENGTH
                offset += RSTART + RLENGTH - 1
                rest = substr(item, offset + 1)
            }
            if (split_at > 0) {
                print ".TP"
                emit(term(substr(item, 1, split_at - 1)))
                emit(esc(substr(item, split_at + split_length)))
            } else {
                print ".IP"
                emit(esc(item))
            }
            written = 1
            listed = 1
        } else {
            # A label that opens a line after a finished sentence ("Exit status: ...")
            # begins a paragraph of its own.
            if (listed || (written && text ~ /^[A-Z][a-z]+( [a-z]+)?: / && lines[i - 1] ~ /\.$/))
                print ".PP"
            emit(esc(text))
            written = 1
            listed = 0
        }
    }
}
