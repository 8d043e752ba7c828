// levelcap.html in each of its languages, in one engine: Debian's Chromium,
// Firefox ESR or WebKitGTK, headless.
//
// The page opens in the language the browser is set to (the first of its
// languages that the page has), with the page's lang and dir; in English
// when it has none of them. Then, in one browser, the language switched on
// the page itself, kept when the page is opened again, and in every
// language a whole run by the buttons: files chosen, Check and Lower. In
// each: the tool's lines and the copies offered are the tool's whatever
// the language (the marks that steer the direction of text shown, as the
// page shows them); no word of the page's own is left in
// English; nothing is cut off, overflows the page or overlaps at 360 px
// and 1280 px wide; axe-core finds no violation. The same run with the
// tests' pseudo-language (every message marked ⟦ ⟧ and 40% longer) finds
// any text of the page's own that escapes its catalogs, and any box too
// small for longer words.
//
// usage: node languages_test.mjs ENGINE TOOL CASES_TOOL PAGE PSEUDO_PAGE
import {chromium_options, launch_firefox, launch_webkit} from './browsers.mjs';
import * as common from './common.mjs';
import {case_files, differ, failures, serve, write_files} from './common.mjs';
import {chromium} from 'playwright-core';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [engine, ...files] = process.argv.slice(2);
const [tool, cases_tool, page_file, pseudo_file] = files.map((arg) => path.resolve(arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-languages-'));
const axe_source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js')).toString();

// Each language of the page, by its code, as a browser set to it names it,
// its direction, and its own name in the switch.
const languages = {
	'en': {tag: 'en-US', name: 'English'},
	'ru': {tag: 'ru-RU', name: 'Русский'},
	'uk': {tag: 'uk-UA', name: 'Українська'},
	'zh-CN': {tag: 'zh-CN', name: '简体中文'},
	'de': {tag: 'de-DE', name: 'Deutsch'},
	'fr': {tag: 'fr-FR', name: 'Français'},
	'es': {tag: 'es-ES', name: 'Español'},
	'pt-BR': {tag: 'pt-BR', name: 'Português (Brasil)'},
	'fa': {tag: 'fa-IR', name: 'فارسی', dir: 'rtl'},
};

// A browser of the engine whose languages are tags, and its one tab: goto,
// evaluate, choose (files for "Choose files…", by their paths), click,
// resize (the width the page is laid out in) and close.
async function open_browser(tags, profile) {
	if (engine === 'chromium') {
		const browser = await chromium.launch(chromium_options);
		const context = await browser.newContext({locale: tags[0], viewport: {width: 1280, height: 900}});
		const tab = await context.newPage();
		return {
			goto: (url) => tab.goto(url, {waitUntil: 'load'}),
			evaluate: (work, arg) => tab.evaluate(work, arg),
			choose: (paths) => tab.setInputFiles('#file-input', paths),
			click: (selector) => tab.click(selector),
			resize: (width) => tab.setViewportSize({width, height: 900}),
			close: () => browser.close(),
		};
	}
	if (engine === 'firefox') {
		const browser = await launch_firefox(profile, tags);
		const tab = await browser.newPage();
		await tab.setViewport({width: 1280, height: 900});
		return {
			goto: (url) => tab.goto(url, {waitUntil: 'load'}),
			evaluate: (work, arg) => tab.evaluate(work, arg),
			// Its WebDriver BiDi gives files to the picker a click opens.
			choose: async (paths) => {
				const [picker] = await Promise.all([tab.waitForFileChooser({timeout: 10000}), tab.click('#choose-files')]);
				await picker.accept(paths);
			},
			click: (selector) => tab.click(selector),
			resize: (width) => tab.setViewport({width, height: 900}),
			close: () => browser.close(),
		};
	}
	const browser = await launch_webkit(profile, tags);
	return {
		...browser.page,
		choose: (paths) => browser.page.set_files('#file-input', paths),
		resize: (width) => browser.page.resize(width, 900),
		close: () => browser.close(),
	};
}

let profiles = 0;
const profile = () => path.join(work, 'profile-' + profiles++);

// What the page says of its language as it opens.
const opened = () => ({lang: document.documentElement.lang, dir: document.documentElement.dir,
	switch: document.getElementById('language').value});

// A browser set to each language opens the page in it; one set to
// languages the page lacks (Traditional Chinese among them), in English;
// one set to several, in the first the page has. Chromium is set to one
// language here (playwright-core's locale), WebKitGTK takes one, its
// locale's.
async function from_the_browser(url) {
	const settings = Object.entries(languages).map(([code, {tag}]) => [[tag], code]);
	settings.push([['zh-TW'], 'en'], [['ja-JP'], 'en']);
	// Firefox alone is set to a list of languages here.
	if (engine === 'firefox')
		settings.push([['zh-TW', 'ja', 'fr-CA'], 'fr']);
	const got = [], expected = [];
	for (const [tags, code] of settings) {
		const browser = await open_browser(tags, profile());
		try {
			await browser.goto(url);
			got.push({tags, ...await browser.evaluate(opened)});
		} finally {
			await browser.close();
		}
		expected.push({tags, lang: code, dir: languages[code].dir || 'ltr', switch: code});
	}
	differ(`${engine}: the page opens in the browser's language`, got, expected);
}

// Inside the page: its own words as they stand, each with where it is:
// every element's own text (the tool's lines, the files' names, the name
// levelcap, the language switch, which names each language in its own
// words, left out), the labels it gives assistive technology, and its
// title. Names are marked; a text is the whole text of its element, names
// and all.
const page_words = () => {
	const skip = (element) => element.closest('pre, h1, #language, bdi');
	const words = [];
	const where = (element) => {
		const file = element.closest('.file');
		const place = element.id ? '#' + element.id : element.tagName.toLowerCase() + (element.className ? '.' +
			element.className.replace(/ /g, '.') : '');
		return file ? `file ${[...file.parentNode.children].indexOf(file)} ${place}` : place;
	};
	for (const element of document.body.querySelectorAll('*')) {
		if (skip(element) || getComputedStyle(element).display === 'none')
			continue;
		const own = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.data.trim());
		if (own) {
			const text = [...element.childNodes].map((node) => node.nodeName === 'BDI' ? '{name}' : node.textContent)
				.join('').trim();
			words.push([where(element), text]);
		}
		for (const attribute of ['aria-label', 'title', 'placeholder', 'alt'])
			if (element.hasAttribute(attribute))
				words.push([where(element) + '@' + attribute, element.getAttribute(attribute)]);
	}
	words.push(['title', document.title]);
	return words;
};

// Inside the page: what is cut off, overflows or overlaps at the width it
// is laid out in. A text whose box is narrower than its content is cut (a
// list's closed box shows the chosen reader's start alone, as every
// browser does with a long choice: the list shows each whole when open);
// the page may not be wider than the window; no two of the boxes it lays
// out one after another overlap.
const layout_faults = () => {
	const faults = [];
	const root = document.documentElement;
	if (root.scrollWidth > root.clientWidth)
		faults.push(`the page is ${root.scrollWidth} px wide in a window of ${root.clientWidth} px`);
	for (const element of document.body.querySelectorAll('*')) {
		const style = getComputedStyle(element);
		if (style.display === 'none' || element.closest('select') || element.matches('select, progress, input'))
			continue;
		if (element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0)
			faults.push(`${element.tagName.toLowerCase()}#${element.id}.${element.className}: ` +
				`${element.scrollWidth} px of content in ${element.clientWidth} px`);
	}
	for (const parent of [document.querySelector('main'), document.querySelector('header'), ...document.querySelectorAll(
		'#results .file, fieldset, #drop')]) {
		const boxes = [...parent.children].filter((child) => getComputedStyle(child).display !== 'none')
			.map((child) => [child, child.getBoundingClientRect()]).filter(([, box]) => box.width > 0 && box.height > 0);
		for (let i = 0; i < boxes.length; i++)
			for (let j = i + 1; j < boxes.length; j++) {
				const [a, p] = boxes[i], [b, q] = boxes[j];
				if (p.left < q.right - 1 && q.left < p.right - 1 && p.top < q.bottom - 1 && q.top < p.bottom - 1)
					faults.push(`${a.tagName.toLowerCase()}#${a.id} overlaps ${b.tagName.toLowerCase()}#${b.id}`);
			}
	}
	return faults;
};

// Inside the page: what each file's block shows of the tool (its name, its
// lines) and the names its copies are saved under. (The copies' bytes are
// the worker's, whatever the page's language, and the engines' own tests
// compare them.)
const results = () => ({
	files: Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre:not(.err)')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || ''})),
	copies: Array.from(document.querySelectorAll('a.save'), (link) => link.download),
});

// Presses a button and waits until the run it starts has ended: the
// buttons are disabled while it runs and the summary is set at its end.
async function run(browser, id) {
	await browser.click('#' + id);
	for (let waited = 0; ; waited += 100) {
		if (await browser.evaluate(() => !document.getElementById('check').disabled &&
			document.getElementById('summary').textContent !== ''))
			return;
		if (waited > 300000)
			throw new Error(`${id}: the run did not end`);
		await new Promise((resolve) => setTimeout(resolve, 100));
	}
}

async function axe(browser) {
	if (!await browser.evaluate(() => typeof axe === 'object'))
		await browser.evaluate(engine === 'webkit' ? axe_source + '\nreturn null;' : axe_source);
	return browser.evaluate(async () => (await axe.run(document)).violations.map((v) => v.id + ': ' +
		v.nodes.map((node) => node.target.join(' ')).join(', ')));
}

// Switches the page's language by its switch, as a person does.
const switch_to = (browser, code) => browser.evaluate((code) => {
	const choice = document.getElementById('language');
	choice.value = code;
	choice.dispatchEvent(new Event('change'));
}, code);

// One whole run in the language shown: Check, then Lower, on the files
// chosen; what the page shows after each, at both widths.
async function round(browser) {
	const seen = {};
	for (const [action, id] of [['Check', 'check'], ['Lower', 'lower']]) {
		await run(browser, id);
		const at = {words: await browser.evaluate(page_words), results: await browser.evaluate(results)};
		for (const width of [360, 1280]) {
			await browser.resize(width);
			at['layout at ' + width] = await browser.evaluate(layout_faults);
		}
		at.axe = await axe(browser);
		seen[action] = at;
	}
	return seen;
}

try {
	const cases = common.write_cases(cases_tool, work);
	const contents = case_files(cases);
	// A bundle, a page above the target, one at it, a file that fails with
	// a cause the page explains, a name written right to left, one holding
	// a right-to-left override, and one of 197 bytes with no space to
	// break it at.
	const names = {'Атлас.djvu': 'bundle', 'letters.djv': 'above', 'map.djvu': 'at', 'torn.djvu': 'bad',
		'کتاب.djvu': 'above', 'evil\u202eudjv.djvu': 'above', ['Collected_works_'.repeat(12) + '.djvu']: 'above'};
	const chosen = path.join(work, 'chosen'), native = path.join(work, 'native');
	write_files([chosen, native], names, contents);
	const taken = Object.keys(names).sort((a, b) => (a < b ? -1 : 1));
	const ran = taken.map((name) => ({name, ...common.native_run(tool, native, '22', name)}));
	const tool_results = {
		files: ran.map((run) => Object.fromEntries(['name', 'stdout', 'stderr'].map((stream) =>
			[stream, run[stream].replaceAll('\u202e', '<U+202E>')]))),
		copies: ran.filter((run) => run.stdout && run.status === 0).map((run) => run.name),
	};
	const checked = {files: tool_results.files, copies: []};

	const pages = {'/levelcap.html': fs.readFileSync(page_file), '/pseudo/levelcap.html': fs.readFileSync(pseudo_file)};
	const {server, url} = await serve(pages);
	try {
		await common.timed('from the browser\'s language', () => from_the_browser(url));

		const browser = await open_browser(['en-US'], profile());
		try {
			// The language chosen on the page is kept for the next time it
			// opens, from the same place.
			const kept = {};
			for (const address of [url, pathToFileURL(page_file).href]) {
				await browser.goto(address);
				await switch_to(browser, 'de');
				await browser.goto(address);
				kept[address.startsWith('file:') ? 'from a file' : 'from localhost'] = (await browser.evaluate(opened)).lang;
				await switch_to(browser, 'en');
			}
			console.log(`${engine}: the language chosen, opened again: ${JSON.stringify(kept)}`);
			differ(`${engine}: the language chosen is kept from localhost`, kept['from localhost'], 'de');

			await browser.goto(url);
			await browser.choose(taken.map((name) => path.join(chosen, name)));
			const english = await round(browser);
			const expected_at = () => ({Check: checked, Lower: tool_results, layout: [], axe: []});
			const got_at = (seen) => ({Check: seen.Check.results, Lower: seen.Lower.results,
				layout: [...seen.Check['layout at 360'], ...seen.Check['layout at 1280'], ...seen.Lower['layout at 360'],
					...seen.Lower['layout at 1280']], axe: [...seen.Check.axe, ...seen.Lower.axe]});
			differ(`${engine}: English`, got_at(english), expected_at());

			// Each language: the same run, the tool's results, and no text of
			// the page's own as it was in English (numbers and punctuation
			// alone are the same in every language).
			for (const code of Object.keys(languages).filter((code) => code !== 'en')) {
				await switch_to(browser, code);
				const seen = await round(browser);
				const same = [];
				for (const action of ['Check', 'Lower']) {
					const before = new Map(english[action].words);
					for (const [place, text] of seen[action].words)
						if (before.get(place) === text && /\p{L}/u.test(text.replace(/\{name\}/g, '')))
							same.push(`${action}: ${place}: ${text}`);
				}
				const lang = await browser.evaluate(opened);
				differ(`${engine}: ${code}`, {...got_at(seen), english: same, lang},
					{...expected_at(), english: [], lang: {lang: code, dir: languages[code].dir || 'ltr', switch: code}});
			}

			// The pseudo-language: every text of the page's own within ⟦ ⟧.
			await browser.goto(new URL('/pseudo/levelcap.html', url).href);
			await switch_to(browser, 'en-XA');
			await browser.choose(taken.map((name) => path.join(chosen, name)));
			const pseudo = await round(browser);
			const escaped = [];
			for (const action of ['Check', 'Lower'])
				for (const [place, text] of pseudo[action].words) {
					let rest = text.replace(/\{name\}/g, '');
					for (let before = ''; before !== rest;) {
						before = rest;
						rest = rest.replace(/⟦[^⟦⟧]*⟧/g, '');
					}
					if (/\p{L}/u.test(rest))
						escaped.push(`${action}: ${place}: ${text}`);
				}
			differ(`${engine}: the pseudo-language`, {...got_at(pseudo), escaped},
				{...expected_at(), escaped: []});
		} finally {
			await browser.close();
		}
	} finally {
		server.close();
	}
} finally {
	fs.rmSync(work, {recursive: true, force: true});
}
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
