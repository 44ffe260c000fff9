#!/usr/bin/env bash
# deps/check.sh: present packages pass quietly; a missing one, for a user who is not root,
# stops with status 1 and the exact install command, naming only what is missing. Without
# dpkg-query, apt-get or any PATH at all it says so and stops with status 1, never 127.
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# A copy the unprivileged user can read wherever the source tree lives.
script="$dir/check.sh"
cp "$(dirname "$0")/../../deps/check.sh" "$script"
chmod 644 "$script"
bash=$(command -v bash)
fail() { echo "FAIL: $*"; exit 1; }

# A PATH with only ls and the tools any shell script may expect: no dpkg-query, no apt-get.
mkdir "$dir/bin"
for tool in ls dirname id; do ln -s "$(command -v "$tool")" "$dir/bin/$tool"; done
chmod 755 "$dir/bin"

# Runs the check with PATH=$1 as an unprivileged user when we are root, so nothing is
# installed.
as_user() {
  local path=$1
  shift
  local run=(env PATH="$path" DEPS_LIST="$DEPS_LIST" DEPS_NPM_DIR="$dir" "$bash" "$script" "$@")
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}"
  else
    "${run[@]}"
  fi
}

# Runs the check as root, or as root of a user namespace, with PATH=$1: never a PATH that
# holds apt-get, so nothing can be installed. Status 77 when no root can be had.
as_root() {
  local path=$1
  shift
  local run=(env PATH="$path" DEPS_LIST="$DEPS_LIST" DEPS_NPM_DIR="$dir" "$bash" "$script" "$@")
  if [ "$(id -u)" -eq 0 ]; then
    "${run[@]}"
  elif unshare -r true 2>/dev/null; then
    unshare -r "${run[@]}"
  else
    return 77
  fi
}

cat >"$dir/present.txt" <<'LIST'
# comment lines and blank lines are skipped

bash     build
coreutils test  ls
LIST
DEPS_LIST="$dir/present.txt" as_user "$PATH" test >"$dir/out" 2>&1 ||
  fail "present packages: $(cat "$dir/out")"
[ -s "$dir/out" ] && fail "present packages printed: $(cat "$dir/out")"

cat >"$dir/missing.txt" <<'LIST'
bash                      build
no-such-package-bt-one    build
no-such-package-bt-two    test
no-such-package-bt-three  build  /no/such/file
LIST
DEPS_LIST="$dir/missing.txt" as_user "$PATH" build >"$dir/out" 2>&1
status=$?
[ $status -eq 1 ] || fail "missing packages: status $status, $(cat "$dir/out")"
install="apt-get update && apt-get install -y no-such-package-bt-one no-such-package-bt-three"
grep -qxF "deps: install them as root with: $install" "$dir/out" ||
  fail "no install command for the build group: $(cat "$dir/out")"
grep -q sudo "$dir/out" && fail "sudo, which may not be there: $(cat "$dir/out")"

DEPS_LIST="$dir/missing.txt" as_user "$PATH" test >"$dir/out" 2>&1
all="no-such-package-bt-one no-such-package-bt-two no-such-package-bt-three"
grep -q "apt-get install -y $all\$" "$dir/out" ||
  fail "the test group does not add its packages: $(cat "$dir/out")"

# Odd machines, one row each: who runs, the PATH, and two lines expected on stderr. bash
# has no check of its own, so only dpkg-query could tell; coreutils is seen by its ls, but
# with no PATH at all ls is not found either. The list lies beside the script, where the
# check finds it without DEPS_LIST.
cat >"$dir/debian-packages.txt" <<'LIST'
bash       build
coreutils  build  ls
LIST
no_dpkg="deps: dpkg-query is not on PATH, so these cannot be checked:"
no_apt="deps: apt-get is not on PATH: install them with this system's package manager,"
no_apt+=" or put apt-get on PATH and run as root: apt-get update && apt-get install -y"
odd_cases=(
  "as_user|$dir/bin|$no_dpkg bash|$no_apt bash"
  "as_root|$dir/bin|$no_dpkg bash|$no_apt bash"
  "as_user||$no_dpkg bash coreutils|$no_apt bash coreutils"
  "as_root||$no_dpkg bash coreutils|$no_apt bash coreutils"
)
for row in "${odd_cases[@]}"; do
  IFS='|' read -r who path first second <<<"$row"
  DEPS_LIST='' "$who" "$path" build >"$dir/out" 2>&1
  status=$?
  [ $status -eq 77 ] && { echo "skipped without root: $row"; continue; }
  [ $status -eq 1 ] || fail "$who with PATH '$path': status $status, $(cat "$dir/out")"
  grep -qxF "$first" "$dir/out" || fail "$who with PATH '$path': $(cat "$dir/out")"
  grep -qxF "$second" "$dir/out" || fail "$who with PATH '$path': $(cat "$dir/out")"
done
echo "deps check: ok"
