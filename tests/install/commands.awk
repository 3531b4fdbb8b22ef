# Prints the commands a shell script runs, one a line: the words in command position (at the
# start of a line, after ; | & ( { and $(, and after the shell's keywords), past variable
# assignments, past prefix commands ("env -i A=b", "xargs", "timeout 10", "exec"), and after
# the name of the suite's "check NAME COMMAND...". Single-quoted text (awk programs, sh -c
# bodies), arrays, ${...} and arithmetic are skipped; of double-quoted text only $( ... ) is
# read. A word with a variable or a quote in it names no command. The lists of
# "for tool in LIST" are printed too: the tools a test probes for with command -v. The first
# word of an array is printed after a "?": a command when it names one.
function take(w) {
    if (mode == "for_var") { mode = (w == "tool") ? "for_tools" : "for_list"; return }
    if (mode == "for_tools" || mode == "for_list") {
        if (w == "do") { mode = "command"; return }
        if (mode == "for_tools" && w != "in" && w ~ /^[a-z][a-z0-9.+_-]*$/) print w
        return
    }
    if (mode == "skip") { mode = after_skip; return }
    if (mode == "prefix") {
        if (w == "-u" || w == "-c") { mode = "skip"; after_skip = "prefix"; return }
        if (w ~ /^-/ || w ~ /^[A-Za-z_][A-Za-z0-9_]*=/ || w ~ /^[0-9.]+[smhd]?$/) return
        mode = "command"
    }
    if (mode != "command") return
    if (w ~ /^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=/) return # an assignment
    if (w ~ /^(if|then|else|elif|do|while|until|time|!|fi|done|esac)$/) return
    if (w == "for") { mode = "for_var"; return }
    if (w ~ /^(\[\[|case|function|return|local)$/) { mode = "args"; return }
    if (w == "check") { mode = "skip"; after_skip = "command"; return }
    if (w ~ /^[a-z0-9][a-z0-9.+_-]*$/ || w ~ /^\//) print w
    mode = (w ~ /^(env|exec|xargs|nice|nohup|sudo|timeout|xvfb-run)$/) ? "prefix" : "args"
}
function end_word() {
    if (word != "" || !plain) take(plain ? word : "")
    word = ""; plain = 1
}
function separator() {
    end_word()
    if (mode !~ /^for_/) mode = "command"
}
# Index of the character that closes the construct opened at i (opening, ending: "(" ")", "{" "}").
function closing(text, i, opening, ending,    level, c) {
    level = 0
    for (; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == opening) level++
        else if (c == ending && --level == 0) return i
    }
    return length(text)
}
# Reads text as shell code; inside and single (in double or single quotes) carry over from one
# line to the next.
function scan(text,    n, i, c, two, k, j, saved_mode, saved_inside, saved_single) {
    n = length(text)
    i = 1
    if (single) { # a single-quoted text that began on an earlier line
        k = index(text, "'")
        if (k == 0) return
        single = 0; i = k + 1
    }
    for (; i <= n; i++) {
        c = substr(text, i, 1)
        two = substr(text, i, 2)
        if (inside) {
            if (c == "\\") i++
            else if (c == "\"") inside = 0
            else if (two == "$(" && substr(text, i, 3) != "$((") {
                # A command substitution: code of its own.
                j = closing(text, i + 1, "(", ")")
                saved_mode = mode; saved_inside = inside; saved_single = single
                mode = "command"; inside = 0; single = 0; word = ""; plain = 1
                scan(substr(text, i + 2, j - i - 2))
                end_word()
                mode = saved_mode; inside = saved_inside; single = saved_single; plain = 0
                i = j
            }
            continue
        }
        if (c == "\\") { i++; plain = 0; continue }
        if (c == "#" && word == "" && plain) return # a comment
        if (c == "'") {
            k = index(substr(text, i + 1), "'")
            if (k == 0) { single = 1; return }
            i += k; plain = 0; continue
        }
        if (c == "\"") { inside = 1; plain = 0; continue }
        if (mode == "array") {
            # Its first word may be a command that the array runs later ("${as_user[@]}" ...).
            if (c ~ /[ \t)]/ && array_word != "" && array_word != "-") { print "?" array_word; array_word = "-" }
            else if (c !~ /[ \t)]/ && array_word != "-") array_word = array_word c
            if (c == ")") mode = "args"
            continue
        }
        if (c == "(" && word ~ /^[A-Za-z_][A-Za-z0-9_]*\+?=$/) { word = ""; array_word = ""; mode = "array"; continue }
        if (two == "${") { i = closing(text, i + 1, "{", "}"); plain = 0; continue }
        if (substr(text, i, 3) == "$((") { i = closing(text, i + 1, "(", ")"); plain = 0; continue }
        if (two == "((" && word == "") { i = closing(text, i, "(", ")"); continue }
        if (two == "$(") { end_word(); i++; mode = "command"; continue }
        if (c == "$") { plain = 0; continue }
        if (c == " " || c == "\t") { end_word(); continue }
        if (c == "&" && (substr(text, i - 1, 1) ~ /[<>]/ || substr(text, i + 1, 1) == ">")) { word = word c; continue }
        if (c == ";" && mode ~ /^for_/) { end_word(); mode = "command"; continue }
        if (c ~ /[;|&(){}`]/) { separator(); continue }
        word = word c
    }
}
BEGIN { mode = "command"; word = ""; plain = 1; inside = 0; single = 0 }
{
    scan($0)
    if (!inside && !single) end_word()
    # A line ends a command unless it goes on (a trailing backslash or an open pipe).
    if ($0 !~ /\\$/ && $0 !~ /(\||&&) *$/ && mode !~ /^(for_|array)/ && !inside && !single) mode = "command"
}
