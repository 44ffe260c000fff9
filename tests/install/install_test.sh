#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a staging directory with cmake --install, checks what
# lands where, and plays a short match with the installed programs only (PATH holds nothing
# else of the project); then builds the Debian package and checks its contents.
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
programs="vodovorev bt-referee bt-baseline bt-report bt-selfplay bt-analyze bt-perft bt-openings
  bt-tune"

cmake --install "$build" --prefix "$stage/usr" >"$stage/install.log" || fail "$(cat "$stage/install.log")"
for p in $programs; do
  [ -x "$stage/usr/bin/$p" ] || fail "no $p in bin/"
done
[ -f "$stage/usr/share/doc/vodovorev/README.md" ] || fail "no README under share/doc/vodovorev"
for p in $programs; do
  [ -f "$stage/usr/share/doc/vodovorev/docs/$p.md" ] || fail "no page of $p under share/doc/vodovorev/docs"
done
# The shipped openings, as the sources hold them.
cmp -s "$stage/usr/share/vodovorev/openings.txt" "$source/tools/openings/openings.txt" ||
  fail "share/vodovorev/openings.txt is not the shipped openings file"

# A man page of each program, gzip-compressed, that man finds by name under the prefix as it
# does under /usr once the package is installed, and that opens with man -l. Its NAME line is
# the page's prose, its options come from the program's --help.
command -v man >/dev/null || fail "man is not installed (the test packages hold man-db)"
# The text man prints, in plain ASCII whatever the locale.
man_text() { LC_ALL=C MANWIDTH=80 man "$@" 2>/dev/null; }
man_page_ok() {
  local program=$1 text=$2
  grep -q "^ *$program  *- " <<<"$text" && grep -q -- "--version" <<<"$text"
}
for p in $programs; do
  page=$stage/usr/share/man/man1/$p.1.gz
  [ -f "$page" ] || fail "no man page $p.1.gz in share/man/man1"
  gzip -t "$page" || fail "$p.1.gz is not gzip-compressed"
  man_page_ok "$p" "$(man_text -l "$page")" || fail "man -l $page: $(man -l "$page" 2>&1 | head -20)"
  man_page_ok "$p" "$(man_text -M "$stage/usr/share/man" "$p")" || fail "man $p does not find the page"
done

cd "$stage"
export PATH="$stage/usr/bin:/usr/bin:/bin"
bt-referee --version | grep -q '^bt-referee [0-9.]* (commit ' || fail "bt-referee --version"
bt-referee --games 2 --engine name=Vodovorev cmd="vodovorev {name}" \
  --engine name=Greedy cmd="bt-baseline {name} --policy greedy --seed 1" \
  --results match.jsonl --report match.html --stderr-dir logs >match.out 2>&1 ||
  fail "the installed referee: $(cat match.out)"
[ "$(grep -c '"game"' match.jsonl)" -eq 2 ] || fail "two records expected: $(cat match.jsonl)"
grep -q "^Games finished: 2, without result: 0$" match.out || fail "$(cat match.out)"
# The engines the records name are the installed ones, found on PATH.
grep -q '"command":"vodovorev Vodovorev"' match.jsonl || fail "engine command: $(head -c 400 match.jsonl)"
bt-report match.jsonl >report.out || fail "bt-report: $(cat report.out)"
sed -n '/^Summary:$/,$p' match.out | cmp -s - report.out || fail "bt-report differs from the referee"
[ -s match.html ] || fail "no report"

# The package holds the same files under /usr.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$stage/package" >"$stage/cpack.log" 2>&1) || fail "$(cat "$stage/cpack.log")"
  deb=$(ls "$stage"/package/*.deb)
  contents=$(dpkg-deb -c "$deb")
  for p in $programs; do
    grep -q " ./usr/bin/$p\$" <<<"$contents" || fail "$p missing from $deb"
  done
  grep -q " ./usr/share/doc/vodovorev/README.md\$" <<<"$contents" || fail "README missing from $deb"
  grep -q " ./usr/share/vodovorev/openings.txt\$" <<<"$contents" || fail "openings missing from $deb"
  # The man pages as the package installs them, opened from the unpacked package.
  dpkg-deb -x "$deb" "$stage/unpacked"
  for p in $programs; do
    grep -q " ./usr/share/man/man1/$p.1.gz\$" <<<"$contents" || fail "man page of $p missing from $deb"
    grep -q " ./usr/share/doc/vodovorev/docs/$p.md\$" <<<"$contents" || fail "page of $p missing from $deb"
    page=$stage/unpacked/usr/share/man/man1/$p.1.gz
    man_page_ok "$p" "$(man_text -l "$page")" || fail "man -l of $p from $deb"
  done
  dpkg-deb -f "$deb" Package | grep -qx vodovorev || fail "package name"
fi
echo "install test: ok"
