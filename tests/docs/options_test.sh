#!/usr/bin/env bash
# The pages of docs/ name exactly the options the programs have. For each program with a page
# docs/PROGRAM.md, every option its --help lists is named in the page and every option the page
# names for it is one --help lists. On every page and in the README, an option named for another
# installed program (a span that begins with that program) must be one of its own.
#
# An option is named in an inline code span: the span begins with the option (it belongs to the
# page's program) or with a program's name, possibly with a path (it belongs to that program).
# Other spans and fenced blocks are examples and are left alone; quoted words in a span (such as
# the command of bt-referee's --engine) belong to another program and are skipped.
#   tests/docs/options_test.sh BUILD_DIR SOURCE_DIR PROGRAM...
set -euo pipefail
build=$1
source=$2
shift 2
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The options a program's --help defines: a line that begins, after spaces, with the option
# (CLI11 writes "-h,--help").
for p in "${programs[@]}"; do
  "$build/$p" --help >"$work/$p.help" || { echo "FAIL: $p --help exits with status $?" >&2; exit 1; }
  sed -nE 's/^ +(-[A-Za-z0-9], *)?(--[a-z][a-z0-9-]*).*/\2/p' "$work/$p.help" | sort -u >"$work/$p.options"
  [ -s "$work/$p.options" ] || { echo "FAIL: no options found in $p --help" >&2; exit 1; }
done

# Prints "OWNER OPTION" for each option named in FILE's inline code spans; OWNER is PAGE for
# spans that begin with an option.
named_options() {
  local file=$1
  awk -v programs="${programs[*]}" '
    BEGIN { n = split(programs, list, " "); for (i = 1; i <= n; i++) known[list[i]] = 1 }
    /^ *(```|~~~)/ { fenced = !fenced; next }
    !fenced { text = text $0 "\n" }
    function span(s,    w, count, first, i, owner, base, word) {
      gsub(/"[^"]*"|\047[^\047]*\047/, " ", s)
      count = split(s, w, /[ \t\n]+/)
      first = 1
      while (first <= count && w[first] == "") first++
      if (first > count) return
      base = w[first]
      sub(/^.*\//, "", base)
      if (base in known) owner = base
      else if (w[first] ~ /^--[a-z]/) owner = "PAGE"
      else return
      for (i = first; i <= count; i++) {
        word = w[i]
        sub(/^[[(|]+/, "", word)
        if (match(word, /^--[a-z][a-z0-9-]*/)) print owner, substr(word, RSTART, RLENGTH)
      }
    }
    END {
      # A span opens with a run of backticks and closes with the next run of the same length.
      len = length(text); i = 1
      while (i <= len) {
        if (substr(text, i, 1) != "`") { i++; continue }
        run = 0
        while (substr(text, i + run, 1) == "`") run++
        fence = substr(text, i, run)
        start = i + run; j = start; found = 0
        while (j <= len) {
          if (substr(text, j, 1) != "`") { j++; continue }
          r = 0
          while (substr(text, j + r, 1) == "`") r++
          if (r == run) { found = 1; break }
          j += r
        }
        if (!found) { i = start; continue }
        span(substr(text, start, j - start))
        i = j + run
      }
    }' "$file"
}

failed=0
report() { echo "FAIL: $*" >&2; failed=1; }
pages=("$source/README.md" "$source"/docs/*.md)
for p in "${programs[@]}"; do
  [ -f "$source/docs/$p.md" ] || report "$p has no page docs/$p.md"
done
for page in "${pages[@]}"; do
  name=${page#"$source"/}
  page_program=$(basename "$page" .md)
  [ -f "$work/$page_program.options" ] || page_program=
  named_options "$page" >"$work/named"
  : >"$work/mine"
  while read -r owner option; do
    if [ "$owner" = PAGE ]; then
      [ -n "$page_program" ] || continue
      owner=$page_program
    fi
    [ "$owner" = "$page_program" ] && echo "$option" >>"$work/mine"
    grep -qxF -- "$option" "$work/$owner.options" ||
      report "$name names $option for $owner, whose --help has no such option"
  done <"$work/named"
  if [ -n "$page_program" ]; then
    missing=$(sort -u "$work/mine" | comm -23 "$work/$page_program.options" -)
    [ -z "$missing" ] ||
      report "$name does not name these options of $page_program --help:" $missing
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "docs options: ok (${#programs[@]} programs, ${#pages[@]} pages)"
