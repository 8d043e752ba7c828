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
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

export const chromium_binary = '/usr/bin/chromium';
export const firefox_binary = '/usr/bin/firefox-esr';

// A persistent context of Chromium (a BrowserContext of playwright-core)
// with its profile in profile; options go to launchPersistentContext.
export const chromium_options = {
	executablePath: chromium_binary,
	headless: true,
	args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
		'--disable-component-update', '--disable-sync'],
};
export function launch_chromium(profile, options = {}) {
	return chromium.launchPersistentContext(profile, {...chromium_options, ...options});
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
// Downloads folder in the home), so that nothing is left behind. languages,
// when given, are the languages it asks pages in, in its settings' order.
export function launch_firefox(profile, languages) {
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
		extraPrefsFirefox: languages ? {...firefox_preferences, 'intl.accept_languages': languages.join(', ')}
			: firefox_preferences,
		env,
	});
}

// WebKitGTK, the engine of Safari, through WebKitWebDriver and the plain
// W3C WebDriver protocol, spoken with Node's fetch (no driver package
// needed). It drives Debian's MiniBrowser, which needs an X display:
// the caller runs under xvfb-run. Its home, settings and caches go to
// profile; downloads to profile/downloads. Returns a session whose page
// has goto and evaluate (a function and one argument, or a script's text)
// as playwright-core's and puppeteer-core's have (common.mjs takes it as
// theirs), and the few other calls the tests make. languages, when given
// (tags with a region, ru-RU), are the user's: WebKitGTK takes the first
// alone, from the locale, which is compiled for it into the profile.
export const webkit_driver = '/usr/bin/WebKitWebDriver';
export const webkit_binary = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export async function launch_webkit(profile, languages) {
	const downloads = path.join(profile, 'downloads'), config = path.join(profile, 'config');
	for (const folder of [downloads, config, path.join(profile, 'tmp')])
		fs.mkdirSync(folder, {recursive: true});
	// GLib takes the downloads folder from here; without it, the home.
	fs.writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
	const env = {...process.env, HOME: profile, TMPDIR: path.join(profile, 'tmp'), XDG_CONFIG_HOME: config,
		XDG_CACHE_HOME: path.join(profile, 'cache'), XDG_DATA_HOME: path.join(profile, 'data')};
	delete env.XDG_STATE_HOME;
	if (languages) {
		const locale = languages[0].replace('-', '_');
		env.LOCPATH = path.join(profile, 'locale');
		fs.mkdirSync(env.LOCPATH, {recursive: true});
		const made = spawnSync('localedef', ['-i', locale, '-f', 'UTF-8', path.join(env.LOCPATH, locale + '.UTF-8')],
			{encoding: 'utf8'});
		if (made.status !== 0)
			throw new Error(`localedef ${locale}: ${made.stderr}`);
		env.LANG = locale + '.UTF-8';
		delete env.LC_ALL;
		delete env.LANGUAGE;
	}
	// A port free a moment ago: the driver takes none of its own choosing.
	const port = await new Promise((resolve) => {
		const probe = net.createServer().listen(0, '127.0.0.1', () => {
			const {port} = probe.address();
			probe.close(() => resolve(port));
		});
	});
	const driver = spawn(webkit_driver, ['--port=' + port], {env, stdio: ['ignore', 'inherit', 'inherit']});
	const ended = new Promise((resolve) => driver.on('exit', resolve));
	for (let waited = 0; ; waited += 50) {
		if (waited > 10000 || driver.exitCode !== null)
			throw new Error('WebKitWebDriver did not start');
		if (await fetch(`http://127.0.0.1:${port}/status`).then(() => true, () => false))
			break;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	const base = `http://127.0.0.1:${port}`;
	async function call(method, where, body) {
		const response = await fetch(base + where, {method, headers: {'Content-Type': 'application/json'},
			body: body === undefined ? undefined : JSON.stringify(body)});
		const {value} = await response.json();
		if (value && value.error)
			throw new Error(`WebDriver ${where}: ${value.error}: ${value.message}`);
		return value;
	}
	const {sessionId, capabilities} = await call('POST', '/session', {capabilities: {alwaysMatch: {
		'webkitgtk:browserOptions': {binary: webkit_binary, args: ['--automation', '--enable-dns-prefetching=false']},
	}}});
	const session = (where, body, method = 'POST') => call(method, `/session/${sessionId}${where}`, body);
	await session('/timeouts', {script: 600000, pageLoad: 60000});
	const element = async (selector) => Object.values(await session('/element', {using: 'css selector', value: selector}))[0];
	const page = {
		goto: (url) => session('/url', {url}),
		// What the function returns, or the error it throws, thrown here.
		evaluate: async (work, arg) => {
			if (typeof work === 'string')
				return session('/execute/sync', {script: work, args: []});
			// As JSON's text: WebDriver's own form of a value does not keep
			// the order of an object's keys.
			const {returned, thrown} = JSON.parse(await session('/execute/async', {script: 'const done = arguments[1];\n' +
				`Promise.resolve().then(() => (${work})(arguments[0])).then((returned) => done(JSON.stringify({returned})), ` +
				'(error) => done(JSON.stringify({thrown: String(error) + "\\n" + (error && error.stack)})));',
			args: [arg === undefined ? null : arg]}));
			if (thrown !== undefined)
				throw new Error('in the page: ' + thrown);
			return returned;
		},
		click: async (selector) => session(`/element/${await element(selector)}/click`, {}),
		// Files for a file input, by their paths.
		set_files: async (selector, paths) => session(`/element/${await element(selector)}/value`,
			{text: paths.join('\n')}),
		// The window's size, which the page lays itself out in.
		resize: (width, height) => session('/window/rect', {width, height}),
		fill: async (selector, text) => {
			const field = await element(selector);
			await session(`/element/${field}/clear`, {});
			await session(`/element/${field}/value`, {text});
		},
	};
	return {
		version: `${capabilities.browserName} ${capabilities.browserVersion}`,
		downloads,
		page,
		close: async () => {
			await session('', undefined, 'DELETE').catch(() => {});
			driver.kill();
			await ended;
		},
	};
}
