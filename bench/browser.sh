#!/bin/bash
# The page levelcap.html against the native tool in Debian's Chromium,
# headless (browser.mjs): the book and the wide book in place and as copies,
# 2,000 one-page files, the renderer's memory, the page's size and load
# time. With BROWSER=firefox, in Debian's Firefox ESR: the load and the
# copies alone. With BROWSER=webkit, the copies in Debian's WebKitGTK, from
# localhost and from disk, paired with Firefox's (browser_webkit.mjs,
# under xvfb-run). Not part of the tests. It needs the documents that
# bench/run.sh makes (book.djvu, book10.djvu, pages/) and a native build
# with the page.
#
# usage: [BROWSER=firefox|webkit] bench/browser.sh [BUILD [DOCUMENTS [REPEATS]]]
#        (defaults: build/release, build/bench/documents, 5)
set -eu
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
documents=$(realpath "${2:-build/bench/documents}")
repeats=${3:-5}
for file in "$build/levelcap" "$build/levelcap.html" "$documents/book.djvu" "$documents/book10.djvu" "$documents/pages"; do
	if [ ! -e "$file" ]; then
		echo "$file is missing: build the tool and its page (cmake --build $build), and make the documents with bench/run.sh" >&2
		exit 1
	fi
done
# The tests' drivers, their way of starting the browsers
# (tests/browser/browsers.mjs) and of finding their renderers
# (tests/browser/renderers.mjs), installed as tests/browser_page.sh installs
# them.
folder=$build/browser-test
mkdir -p "$folder"
(
	flock 9
	if ! cmp -s tests/browser/package-lock.json "$folder/package-lock.json" || [ ! -d "$folder/node_modules" ]; then
		cp tests/browser/package.json tests/browser/package-lock.json "$folder/"
		(cd "$folder" && PUPPETEER_SKIP_DOWNLOAD=1 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
			npm ci --no-audit --no-fund --loglevel=error)
	fi
) 9> "$folder/install.lock"
mkdir -p "$folder/bench"
cp bench/browser.mjs bench/browser_webkit.mjs tests/browser/browsers.mjs tests/browser/renderers.mjs "$folder/bench/"
if [ "${BROWSER:-}" = webkit ]; then
	exec xvfb-run -a node "$folder/bench/browser_webkit.mjs" "$build/levelcap" "$build/levelcap.html" "$documents" "$repeats"
fi
exec node "$folder/bench/browser.mjs" "$build/levelcap" "$build/levelcap.html" "$documents" "$repeats"
