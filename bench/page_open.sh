#!/bin/bash
# Two builds of the page opened in turn in Debian's Chromium and Firefox
# ESR (page_open.mjs), to see whether a change opens it more slowly. Not
# part of the tests.
#
# usage: bench/page_open.sh PAGE_A PAGE_B [PAIRS] [BUILD]
#        (BUILD, where the tests' drivers are installed: build/release)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${4:-$top/build/release}")
folder=$build/browser-test
bash "$top/tests/npm_modules.sh" "$build"
mkdir -p "$folder/bench"
cp "$top/bench/page_open.mjs" "$top/tests/browser/browsers.mjs" "$folder/bench/"
for engine in chromium firefox; do
	node "$folder/bench/page_open.mjs" "$engine" "$(realpath "$1")" "$(realpath "$2")" "${3:-20}"
done
