#!/usr/bin/env bash
# deps/check.sh: present packages pass quietly; a missing one, for a user who is not root,
# stops with status 1 and the exact install command, naming only what is missing.
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# A copy the unprivileged user can read wherever the source tree lives.
script="$dir/check.sh"
cp "$(dirname "$0")/../../deps/check.sh" "$script"
chmod 644 "$script"
fail() { echo "FAIL: $*"; exit 1; }

# Runs the check as an unprivileged user when we are root, so nothing is installed.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env DEPS_LIST="$DEPS_LIST" DEPS_NPM_DIR="$dir" \
      bash "$script" "$@"
  else
    DEPS_NPM_DIR="$dir" bash "$script" "$@"
  fi
}

cat >"$dir/present.txt" <<'LIST'
# comment lines and blank lines are skipped

bash     build
coreutils test  ls
LIST
DEPS_LIST="$dir/present.txt" as_user test >"$dir/out" 2>&1 || fail "present packages: $(cat "$dir/out")"
[ -s "$dir/out" ] && fail "present packages printed: $(cat "$dir/out")"

cat >"$dir/missing.txt" <<'LIST'
bash                      build
no-such-package-bt-one    build
no-such-package-bt-two    test
no-such-package-bt-three  build  /no/such/file
LIST
DEPS_LIST="$dir/missing.txt" as_user build >"$dir/out" 2>&1
status=$?
[ $status -eq 1 ] || fail "missing packages: status $status, $(cat "$dir/out")"
grep -qx "deps: install them with: sudo apt-get update && sudo apt-get install -y no-such-package-bt-one no-such-package-bt-three" "$dir/out" ||
  fail "no install command for the build group: $(cat "$dir/out")"

DEPS_LIST="$dir/missing.txt" as_user test >"$dir/out" 2>&1
grep -q "apt-get install -y no-such-package-bt-one no-such-package-bt-two no-such-package-bt-three$" "$dir/out" ||
  fail "the test group does not add its packages: $(cat "$dir/out")"
echo "deps check: ok"
