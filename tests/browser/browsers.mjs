// How the page's tests and its benchmark start each browser: Debian's own
// binaries, headless, with a profile in a folder the caller removes, kept
// from the network (nothing but the page's own server on localhost is ever
// asked for anything). The drivers' versions are locked in package.json
// and package-lock.json beside this file; the browsers are the system's.
//
// Chromium through playwright-core; Firefox through puppeteer-core over
// WebDriver BiDi (playwright-core drives only a Firefox built for it).
import {chromium} from 'playwright-core';
import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import path from 'node:path';

export const chromium_binary = '/usr/bin/chromium';
export const firefox_binary = '/usr/bin/firefox-esr';

// A persistent context of Chromium (a BrowserContext of playwright-core)
// with its profile in profile; options go to launchPersistentContext.
export function launch_chromium(profile, options = {}) {
	return chromium.launchPersistentContext(profile, {
		executablePath: chromium_binary,
		headless: true,
		args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
			'--disable-component-update', '--disable-sync'],
		...options,
	});
}

// Firefox's preferences beyond those puppeteer-core sets (which already
// turn off its updates, health reports, safe browsing, extension updates
// and remote settings): every other service that would call out on its own.
const firefox_preferences = {
	'app.update.auto': false,
	'app.update.enabled': false,
	'app.normandy.enabled': false,
	'app.shield.optoutstudies.enabled': false,
	'browser.aboutHomeSnippets.updateUrl': '',
	'browser.discovery.enabled': false,
	'browser.newtabpage.activity-stream.feeds.telemetry': false,
	'browser.newtabpage.activity-stream.telemetry': false,
	'browser.ping-centre.telemetry': false,
	'browser.region.network.url': '',
	'browser.region.update.enabled': false,
	'browser.safebrowsing.provider.google4.updateURL': '',
	'browser.safebrowsing.provider.mozilla.updateURL': '',
	'browser.search.geoip.url': '',
	'browser.topsites.contile.enabled': false,
	'captivedetect.canonicalURL': '',
	'datareporting.policy.dataSubmissionEnabled': false,
	'dom.push.connection.enabled': false,
	'dom.push.serverURL': '',
	'extensions.blocklist.enabled': false,
	'extensions.getAddons.showPane': false,
	'geo.provider.network.url': '',
	'media.gmp-gmpopenh264.enabled': false,
	'media.gmp-manager.url': '',
	'network.captive-portal-service.enabled': false,
	'network.connectivity-service.enabled': false,
	'network.dns.disablePrefetch': true,
	'network.predictor.enabled': false,
	'network.prefetch-next': false,
	'network.trr.mode': 5,
	'security.OCSP.enabled': 0,
	'security.remote_settings.crlite_filters.enabled': false,
	'security.remote_settings.intermediates.enabled': false,
	'services.sync.enabled': false,
	'toolkit.telemetry.archive.enabled': false,
	'toolkit.telemetry.enabled': false,
	'toolkit.telemetry.server': '',
	'toolkit.telemetry.unified': false,
	'toolkit.telemetry.updatePing.enabled': false,
};

// Firefox (a Browser of puppeteer-core) with its profile in profile. Its
// home and temporary files go there too (it makes a cache, settings and a
// Downloads folder in the home), so that nothing is left behind.
export function launch_firefox(profile) {
	const home = path.join(profile, 'home'), temporary = path.join(profile, 'tmp');
	fs.mkdirSync(home, {recursive: true});
	fs.mkdirSync(temporary, {recursive: true});
	// A release build of Firefox takes the address of its remote settings
	// (services.settings.server, which puppeteer-core points at a name that
	// resolves nowhere) only with this; without it, it asks its makers'
	// servers for them.
	const env = {...process.env, HOME: home, TMPDIR: temporary, MOZ_REMOTE_SETTINGS_DEVTOOLS: '1'};
	for (const name of ['XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_STATE_HOME'])
		delete env[name];
	return puppeteer.launch({
		browser: 'firefox',
		executablePath: firefox_binary,
		headless: true,
		userDataDir: profile,
		extraPrefsFirefox: firefox_preferences,
		env,
	});
}
