#!/usr/bin/env bash
# Checks the Debian packages of debian-packages.txt for a group (build, or test: build and
# test) and installs the missing ones when run as root; otherwise prints the command to run.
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

[ ${#missing[@]} -eq 0 ] && exit 0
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
