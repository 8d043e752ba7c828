#!/bin/bash
# The npm packages of the page's tests (the browsers' drivers, axe-core,
# TypeScript's checker), at the versions browser/package-lock.json locks,
# installed by npm ci into BUILD_FOLDER/browser-test/node_modules, once and
# again when the lock changes; tests started at once take turns at that.
#
# usage: npm_modules.sh BUILD_FOLDER
set -eu
here=$(dirname "$(realpath "$0")")/browser
folder=$1/browser-test
for program in node npm; do
	if ! command -v "$program" >/dev/null; then
		echo "The page's tests need Node.js and npm: as root, apt-get install --no-install-recommends nodejs npm" >&2
		exit 1
	fi
done
mkdir -p "$folder"
(
	flock 9
	if ! cmp -s "$here/package-lock.json" "$folder/package-lock.json" || [ ! -d "$folder/node_modules" ]; then
		cp "$here/package.json" "$here/package-lock.json" "$folder/"
		# The browsers are Debian's: no driver may fetch one of its own.
		if ! (cd "$folder" && PUPPETEER_SKIP_DOWNLOAD=1 PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 \
			npm ci --no-audit --no-fund --loglevel=error); then
			echo "npm could not install the drivers from its registry: check the network; behind a proxy that inspects TLS (SELF_SIGNED_CERT_IN_CHAIN), install its certificate authority in /usr/local/share/ca-certificates and run update-ca-certificates, or run npm config set cafile /path/to/its-ca.pem" >&2
			# The next run tries again.
			rm -f "$folder/package-lock.json"
			exit 1
		fi
	fi
) 9> "$folder/install.lock"
