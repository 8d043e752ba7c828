#!/bin/bash
# Runs levelcap-check over every seed and regression file, at the default
# target and at targets that write a high byte of 0, 1 and 0xFF.
#
# usage: check_files.sh LEVELCAP-CHECK LEVELCAP
set -eu
folder=$(dirname "$0")
for file in "$folder"/seeds/* "$folder"/regressions/*; do
	for target in 22 19 300 65534; do
		"$1" "$2" "$file" "$target" || { echo "FAIL: $file at target $target" >&2; exit 1; }
	done
	echo "ok: $file"
done
