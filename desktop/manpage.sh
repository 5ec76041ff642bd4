#!/bin/sh
# Writes a manual page (troff) built from a program's own help, so the page says
# what the program says:
#   manpage.sh VERSION SUMMARY PROGRAM
# The program's --help gives the synopsis (its "usage:" lines) and the description.
# A program with commands lists them in its help under "commands:", one a line
# ("  NAME  what it does"); each adds a section from "PROGRAM help COMMAND".
set -eu
version=$1 summary=$2 program=$3
shift 3
name=$(basename "$program")

# Help text as troff: backslashes and hyphens escaped, no line read as a request.
# (Texts go through printf, not echo: some shells' echo reads backslashes itself.)
escape() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\([.']\)/\\\\\&\1/"
}
# The lines of a help text up to its first blank line (the usage), without "usage: ".
usage() {
    sed -n '/^$/q;s/^usage: //;p' | escape
}
# The lines after its first blank line.
body() {
    sed '1,/^$/d' | escape
}

help=$("$program" --help)
# The first word of each indented line after "commands:", up to the next blank line.
set -- $(printf '%s\n' "$help" | sed -n '/^commands:$/,/^$/{/^  /s/^  *\([^ ]*\).*/\1/p}')
upper=$(echo "$name" | tr 'a-z' 'A-Z')
echo ".TH $upper 1 \"\" \"fernwick $version\" \"User Commands\""
echo ".SH NAME"
printf '%s \\- %s\n' "$name" "$summary"
echo ".SH SYNOPSIS"
echo ".nf"
printf '%s\n' "$help" | usage
echo ".fi"
echo ".SH DESCRIPTION"
echo ".nf"
printf '%s\n' "$help" | body
echo ".fi"
if [ $# -gt 0 ]; then
    # The paragraph every command's help ends with is said once, after the description.
    common="Options take their value"
    echo ".PP"
    echo ".nf"
    "$program" help "$1" | sed -n "/^$common/,\$p" | escape
    echo ".fi"
    echo ".SH COMMANDS"
    for command in "$@"; do
        text=$("$program" help "$command")
        echo ".SS $command"
        echo ".nf"
        printf '%s\n' "$text" | usage
        echo ""
        printf '%s\n' "$text" | body | sed "/^$common/,\$d"
        echo ".fi"
    done
fi
echo ".SH SEE ALSO"
for other in fernwick fernwick-tool fernwick-sim; do
    [ "$other" = "$name" ] || echo ".BR $other (1)"
done
