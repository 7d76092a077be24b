#!/usr/bin/env bash
# manpage_check.sh PROGRAM PAGE
# The manual page renders without a warning and names every command and
# every option that the built PROGRAM's --help names (each command's too).
set -euo pipefail
program=$1
page=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -s "$page" ] || fail "no manual page at $page"
# Wide lines: an option name is never broken or hyphenated across lines.
rendered=$(MANWIDTH=400 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>warnings.$$) \
  || fail "man -l $page failed: $(cat warnings.$$)"
warnings=$(cat warnings.$$); rm -f warnings.$$
[ -z "$warnings" ] || fail "man -l $page warns: $warnings"
grep -q '^NAME' <<<"$rendered" || fail "no NAME section"
grep -q '^EXAMPLES' <<<"$rendered" || fail "no EXAMPLES section"
grep -q '^EXIT STATUS' <<<"$rendered" || fail "no EXIT STATUS section"

help=$("$program" --help)
commands=$(sed -n '/^Subcommands:/,/^$/p' <<<"$help" | awk 'NR > 1 && NF { print $1 }')
helps=("$help")
for command in $commands; do
  grep -qE "^ +$(basename "$program") $command\$" <<<"$rendered" \
    || fail "the page has no section for the command '$command'"
  helps+=("$("$program" "$command" --help)")
  # An example of each job.
  grep -qE "^ +$(basename "$program") $command( |$).*" <<<"$(sed -n '/^EXAMPLES/,/^SEE ALSO/p' <<<"$rendered")" \
    || fail "no example of '$command' under EXAMPLES"
done
count=0
for text in "${helps[@]}"; do
  for option in $(grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$text" | sed 's/^[ ,]//' | sort -u); do
    grep -qF -- "$option" <<<"$rendered" || fail "the page does not name $option"
    count=$((count + 1))
  done
done
echo "$page: ${count} options and $(wc -w <<<"$commands") commands named"
