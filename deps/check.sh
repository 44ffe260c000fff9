#!/usr/bin/env bash
# Checks the Debian packages of debian-packages.txt for a group (build, or test: build and
# test) and installs the missing ones when run as root; otherwise prints the command to run.
# The test group also installs the browser test's npm packages (tests/browser).
set -euo pipefail
group=${1:-build}
list=${DEPS_LIST:-"$(dirname "$0")/debian-packages.txt"}

present() {
  local package=$1 check=$2
  if [ -n "$check" ]; then
    if [[ $check == /* ]]; then [ -e "$check" ] && return 0; else command -v "$check" >/dev/null 2>&1 && return 0; fi
  fi
  [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ]
}

missing=()
while read -r package pgroup check _; do
  case $package in '' | '#'*) continue ;; esac
  [ "$pgroup" = build ] || [ "$group" = test ] || continue
  present "$package" "${check:-}" || missing+=("$package")
done <"$list"

# The browser test's npm packages, pinned by the committed lock file; no root needed.
npm_packages() {
  [ "$group" = test ] || return 0
  local dir=${DEPS_NPM_DIR:-"$(cd "$(dirname "$0")/.." && pwd)/tests/browser"}
  [ -e "$dir/package.json" ] || return 0
  if [ ! -e "$dir/node_modules/.package-lock.json" ] ||
    [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "deps: installing the npm packages of $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi
command="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: missing Debian packages: ${missing[*]}" >&2
  echo "deps: install them with: sudo apt-get update && sudo $command" >&2
  exit 1
fi
echo "deps: installing ${missing[*]}"
# Another installer may hold the package lock for a while: wait for it rather than fail.
apt-get -o DPkg::Lock::Timeout=600 update
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
npm_packages
