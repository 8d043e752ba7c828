#!/bin/bash
# Installs those of the named Debian packages that are not installed yet, so
# that a machine that has them all is not asked to reach the archive. Only
# what they depend on comes with them, not what they recommend, and the
# downloaded archives are not kept. An install waits for one already under
# way (unattended upgrades, say).
#
# Installing takes root. Run by anyone else with packages missing, it names
# them and the command that installs them, and ends with status 3.
#
# usage: install_missing.sh PACKAGE...
set -eu
missing=()
for p in "$@"; do
	dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

install=(apt-get install -y --no-install-recommends -o APT::Keep-Downloaded-Packages=false -o DPkg::Lock::Timeout=600)
if [ "$(id -u)" != 0 ]; then
	{
		echo "These Debian packages are missing: ${missing[*]}"
		echo "Install them as root (or with sudo), then run this again:"
		echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
	} >&2
	exit 3
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${install[@]}" -qq "${missing[@]}"
