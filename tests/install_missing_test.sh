#!/bin/bash
# tests/install_missing.sh run by an ordinary user: nothing to do when every
# package is installed; when some are missing, their names and the line
# that installs them, and status 3, never apt's own error. As root the test
# runs it as nobody, from a copy in a folder that user may enter.
#
# usage: install_missing_test.sh SOURCE_FOLDER
set -eu
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/tests/install_missing.sh" "$work/"
chmod -R a+rX "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# as_user COMMAND...: the command as this user, or as nobody for root.
as_user() {
	if [ "$(id -u)" = 0 ]; then
		setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
	else
		"$@"
	fi
}

status=0
as_user bash "$work/install_missing.sh" bash coreutils > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] ||
	fail "everything installed: status $status, $(cat "$work/out" "$work/err")"

status=0
as_user bash "$work/install_missing.sh" bash levelcap-no-such-package coreutils levelcap-nor-this > "$work/out" 2> "$work/err" ||
	status=$?
cat > "$work/err.expected" << 'TEXT'
These Debian packages are missing: levelcap-no-such-package levelcap-nor-this
Install them as root (or with sudo), then run this again:
  apt-get update && apt-get install --no-install-recommends levelcap-no-such-package levelcap-nor-this
TEXT
[ "$status" = 3 ] && [ ! -s "$work/out" ] && cmp -s "$work/err" "$work/err.expected" ||
	fail "packages missing: status $status, $(cat "$work/out" "$work/err")"
echo "ok: an ordinary user is told which packages are missing and how root installs them"
