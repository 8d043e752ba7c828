#!/bin/bash
# TypeScript's checker over the page's modules under web/ (JSDoc types,
# no build language), at the version browser/package-lock.json locks:
# the page's own thread with the DOM's library, strict over what handles
# bytes (the queue of requests, the CRC-32 and the ZIP writer), and the
# worker, strict, with the worker's library. Any error fails the test.
#
# usage: page_types.sh BUILD_FOLDER
set -eu
here=$(dirname "$(realpath "$0")")
bash "$here/npm_modules.sh" "$1"
status=0
for project in page bytes worker; do
	if node "$1/browser-test/node_modules/typescript/bin/tsc" -p "$here/page/tsconfig.$project.json" --pretty false; then
		echo "$project: no errors"
	else
		status=1
	fi
done
exit $status
