#!/bin/bash
# Installs those of the named Debian packages that are not installed yet, so
# that a machine that has them all is not asked to reach the archive. An
# install waits for one already under way (unattended upgrades, say).
# --no-install-recommends leaves out the packages they recommend.
#
# usage: install_missing.sh [--no-install-recommends] PACKAGE...
set -eu
options=()
if [ "${1:-}" = --no-install-recommends ]; then
	options+=("$1")
	shift
fi
missing=()
for p in "$@"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${options[@]}" "${missing[@]}"
fi
