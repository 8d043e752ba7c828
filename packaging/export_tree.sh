#!/bin/bash
# Copies the files of the source tree that a release is made of into a new
# folder: in a clone, the files git tracks and those it would (a fresh clone's
# are its last commit's); elsewhere (an unpacked source package) every file
# but build/. Modes are made the same whatever the umask the clone was made
# with: 644, or 755 for what was executable.
#
# usage: export_tree.sh SOURCE DESTINATION
set -eu
source=$(realpath "$1")
destination=$2
mkdir -p "$destination"
if [ -e "$source/.git" ] && command -v git > /dev/null; then
	git -C "$source" ls-files -z --cached --others --exclude-standard | tar -C "$source" --null -T - -cf - | tar -C "$destination" --no-same-owner -xf -
else
	tar -C "$source" --exclude=./build -cf - . | tar -C "$destination" --no-same-owner -xf -
fi
chmod -R u=rwX,go=rX "$destination"
