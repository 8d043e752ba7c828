#!/bin/bash
# The page's tests in one of Debian's browsers: browser/page_test.mjs in
# Chromium, browser/firefox_test.mjs in Firefox ESR, browser/webkit_test.mjs
# in WebKitGTK (under an X server of its own, xvfb-run), and
# browser/languages_test.mjs, the page in each of its languages, in any of
# the three; each browser started as
# browser/browsers.mjs starts it. Their drivers (playwright-core,
# puppeteer-core) are at the versions browser/package-lock.json locks,
# installed by npm_modules.sh into a folder of the build.
#
# usage: browser_page.sh BUILD_FOLDER chromium TOOL CASES_TOOL PAGE SCREENSHOT
#        browser_page.sh BUILD_FOLDER firefox TOOL CASES_TOOL PAGE
#        browser_page.sh BUILD_FOLDER webkit TOOL CASES_TOOL PAGE
#        browser_page.sh BUILD_FOLDER languages-ENGINE TOOL CASES_TOOL PAGE PSEUDO_PAGE
set -eu
here=$(dirname "$(realpath "$0")")/browser
build=$1
folder=$build/browser-test
browser=$2
shift 2
case $browser in
chromium) binary=/usr/bin/chromium test=page_test.mjs package=chromium ;;
firefox) binary=/usr/bin/firefox-esr test=firefox_test.mjs package=firefox-esr ;;
webkit) binary=xvfb-run test=webkit_test.mjs package="webkit2gtk-driver xvfb xauth" ;;
languages-chromium) binary=/usr/bin/chromium test=languages_test.mjs package=chromium ;;
languages-firefox) binary=/usr/bin/firefox-esr test=languages_test.mjs package=firefox-esr ;;
languages-webkit) binary=xvfb-run test=languages_test.mjs package="webkit2gtk-driver xvfb xauth locales" ;;
*) echo "No test for the browser $browser" >&2; exit 1 ;;
esac
for program in node npm "$binary"; do
	if ! command -v "$program" >/dev/null; then
		echo "The page's tests need Node.js, npm and $package: as root, apt-get install --no-install-recommends nodejs npm $package" >&2
		exit 1
	fi
done
bash "$(dirname "$(realpath "$0")")/npm_modules.sh" "$build"
# Each test runs its own copy of the modules, in a folder of its own below
# the one holding node_modules, where node finds the drivers.
mkdir -p "$folder/$browser"
cp "$here"/*.mjs "$here"/*.py "$folder/$browser/"
# The languages' test takes its engine first.
case $browser in
languages-*) set -- "${browser#languages-}" "$@" ;;
esac
if [ "$browser" = webkit ] || [ "$browser" = languages-webkit ]; then
	if [ ! -x /usr/bin/WebKitWebDriver ] || ! command -v xauth >/dev/null; then
		echo "The page's tests in WebKitGTK need: as root, apt-get install --no-install-recommends $package" >&2
		exit 1
	fi
	exec xvfb-run -a node "$folder/$browser/$test" "$@"
fi
exec node "$folder/$browser/$test" "$@"
