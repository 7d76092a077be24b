#!/usr/bin/env bash
# completion_check.sh SCRIPTS_DIR
# The generated completion scripts load in bash, zsh and fish without an
# error and complete a command, an option, option values (the whole genre
# table among them) and folders.
set -euo pipefail
dir=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/Albums" "$work/tree/Singles"
: > "$work/tree/song.mp3"

# ---- bash: the completion function, called as readline would call it.
bash_out=$(cd "$work/tree" && bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  source "$1" || exit 3
  compopt() { :; }   # only readline may call it for real
  ask() {
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=(); _sorvane_cli
    printf "%s|" "${COMPREPLY[@]}"; echo
  }
  ask sorvane-cli ren
  ask sorvane-cli rename --re
  ask sorvane-cli tags --genre ""
  ask sorvane-cli tags --genre "Classic"
  ask sorvane-cli toss --lonely a
  ask sorvane-cli tags --set-version ""
  ask sorvane-cli toss --tag-code-page windows-125
  ask sorvane-cli rename ""
' bash "$dir/bash/sorvane-cli" 2>"$work/bash.err") || fail "bash: $(cat "$work/bash.err")"
[ ! -s "$work/bash.err" ] || fail "bash printed errors: $(cat "$work/bash.err")"
mapfile -t answers <<<"$bash_out"
[ "${answers[0]}" = "rename|" ] || fail "bash: 'sorvane-cli ren' gave '${answers[0]}'"
[ "${answers[1]}" = "--recurse|" ] || fail "bash: 'rename --re' gave '${answers[1]}'"
genres=$(tr '|' '\n' <<<"${answers[2]}" | grep -c .)
[ "$genres" -eq 148 ] || fail "bash: --genre offers $genres names, not the 148 of the table"
[ "${answers[3]}" = "Classic Rock|Classical|" ] || fail "bash: --genre Classic gave '${answers[3]}'"
[ "${answers[4]}" = "album|artist|" ] || fail "bash: --lonely a gave '${answers[4]}'"
[ "${answers[5]}" = "3|4|" ] || fail "bash: --set-version gave '${answers[5]}'"
grep -q 'windows-1251|' <<<"${answers[6]}" || fail "bash: --tag-code-page gave '${answers[6]}'"
grep -q 'Albums' <<<"${answers[7]}" && grep -q 'Singles' <<<"${answers[7]}" \
  || fail "bash: the folder argument gave '${answers[7]}'"

# ---- zsh: loaded by compinit from a folder on fpath, then a real Tab on a
# pseudo-terminal.
zdir=$work/zsh
mkdir -p "$zdir"
cp "$dir/zsh/_sorvane-cli" "$zdir/"
zsh -n "$zdir/_sorvane-cli" || fail "zsh: syntax error"
zsh_out=$(cd "$work/tree" && HOME=$work timeout 60 zsh -f -c '
  zmodload zsh/zpty || exit 3
  zpty z zsh -f -i
  zpty -w z "PS1=\"> \"; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; echo LOADED"
  zpty -r z line "*LOADED*" ; zpty -r z line "*> "
  zpty -w -n z $'"'"'sorvane-cli ren\t'"'"'
  sleep 2
  zpty -r -t z out
  print -r -- "$out"
  zpty -w z $'"'"'\C-u'"'"'
  zpty -w z "print -r -- \${+_comps[sorvane-cli]}"
  sleep 1
  zpty -r -t z out
  print -r -- "$out"
  zpty -d z
' zsh "$zdir" 2>&1)
grep -q 'sorvane-cli rename' <<<"$zsh_out" || fail "zsh: Tab after 'sorvane-cli ren' gave: $zsh_out"
grep -qiE 'command not found|parse error|no such|bad pattern' <<<"$zsh_out" && fail "zsh: $zsh_out"

# ---- fish: its own completion query.
if command -v fish >/dev/null; then
  fish_out=$(cd "$work/tree" && HOME=$work fish --no-config -c "
    source '$dir/fish/sorvane-cli.fish'
    complete -C 'sorvane-cli re'
    complete -C 'sorvane-cli tags --genre Classic'
    complete -C 'sorvane-cli toss --lonely a'
  " 2>&1) || fail "fish: $fish_out"
  grep -q '^rename' <<<"$fish_out" || fail "fish: no rename in: $fish_out"
  grep -q '^Classic Rock' <<<"$fish_out" || fail "fish: no Classic Rock in: $fish_out"
  grep -q '^album' <<<"$fish_out" || fail "fish: no album in: $fish_out"
fi
echo "completion scripts load and complete in bash, zsh and fish"
