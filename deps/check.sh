#!/usr/bin/env bash
# Checks the Debian packages of debian-packages.txt for a group (build, or test: build and
# test) and installs the missing ones when run as root; otherwise prints the command to run.
# The test group also installs the browser test's npm packages (tests/browser).
set -euo pipefail
group=${1:-build}
# Builtins only until a tool is known to be there: PATH may be empty or odd.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
list=${DEPS_LIST:-"$here/debian-packages.txt"}

have() { command -v "$1" >/dev/null 2>&1; }

# Status 0 when there, 1 when missing, 2 when only dpkg-query could tell and it is not there.
present() {
  local package=$1 check=$2
  if [ -n "$check" ]; then
    if [[ $check == /* ]]; then [ -e "$check" ] && return 0; else have "$check" && return 0; fi
  fi
  have dpkg-query || return 2
  [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ]
}

missing=()
unknown=()
while read -r package pgroup check _; do
  case $package in '' | '#'*) continue ;; esac
  [ "$pgroup" = build ] || [ "$group" = test ] || continue
  status=0
  present "$package" "${check:-}" || status=$?
  case $status in 1) missing+=("$package") ;; 2) unknown+=("$package") ;; esac
done <"$list"

# The browser test's npm packages, pinned by the committed lock file; no root needed.
npm_packages() {
  [ "$group" = test ] || return 0
  local dir=${DEPS_NPM_DIR:-"$(cd "$here/.." && pwd)/tests/browser"}
  [ -e "$dir/package.json" ] || return 0
  if [ ! -e "$dir/node_modules/.package-lock.json" ] ||
    [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "deps: installing the npm packages of $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

if [ ${#unknown[@]} -ne 0 ]; then
  echo "deps: dpkg-query is not on PATH, so these cannot be checked: ${unknown[*]}" >&2
  missing+=("${unknown[@]}")
fi
if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi
command="apt-get update && apt-get install -y ${missing[*]}"
if ! have apt-get; then
  echo "deps: missing Debian packages: ${missing[*]}" >&2
  echo "deps: apt-get is not on PATH: install them with this system's package manager," \
    "or put apt-get on PATH and run as root: $command" >&2
  exit 1
fi
if [ "$EUID" -ne 0 ]; then
  echo "deps: missing Debian packages: ${missing[*]}" >&2
  echo "deps: install them as root with: $command" >&2
  exit 1
fi
echo "deps: installing ${missing[*]}"
# Another installer may hold the package lock for a while: wait for it rather than fail.
apt-get -o DPkg::Lock::Timeout=600 update
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y \
  --no-install-recommends "${missing[@]}"
npm_packages
