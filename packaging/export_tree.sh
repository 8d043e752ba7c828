#!/bin/bash
# Copies the source tree that a release is made of into a new folder: in a
# clone, exactly its last commit (git archive HEAD), and only when no file
# git tracks differs from it: the archives are stamped with that commit's
# time and its files are what anyone who builds the commit again gets, so
# an edit not committed stops the export with a list of them rather than
# being left out unseen. A file git does not track is never taken (a
# document put at the top of the clone, as the README's example does). Elsewhere (an
# unpacked source package) every file but build/. Modes are made the same
# whatever the umask: 644, or 755 for what was executable.
#
# usage: export_tree.sh SOURCE DESTINATION
set -eu
source=$(realpath "$1")
destination=$2
mkdir -p "$destination"
if [ -e "$source/.git" ] && command -v git > /dev/null; then
	dirty=$(git -C "$source" status --porcelain --untracked-files=no)
	if [ -n "$dirty" ]; then
		{
			echo "export_tree.sh: $source differs from its last commit:"
			echo "$dirty"
			echo "Commit or stash these (git stash), or build from a fresh clone: a release is made of a commit."
		} >&2
		exit 2
	fi
	git -C "$source" archive --format=tar HEAD | tar -C "$destination" --no-same-owner -xf -
else
	tar -C "$source" --exclude=./build -cf - . | tar -C "$destination" --no-same-owner -xf -
fi
chmod -R u=rwX,go=rX "$destination"
