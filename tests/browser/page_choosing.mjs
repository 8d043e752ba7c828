// The page's tests in Chromium: files chosen as people choose them, a folder dropped, the keyboard alone,
// and the file and folder inputs of a browser that cannot write files where they lie.
import {work, page, url, screenshot, native_run, load, new_tab, without_pickers, run_ended, shown, write_tree, page_tree} from './chromium.mjs';
import {case_files, differ, fail, lowered_copies, read_tree, write_files} from './common.mjs';
import fs from 'node:fs';
import path from 'node:path';

// A folder of 2,000 DjVu files, in folders and with names in several
// scripts, and files of other kinds, dropped on the page and lowered: what
// the page shows of each file is what the tool says of it, every byte of
// the tree is what the tool leaves, and the other files are not touched.
export async function dropped_folder(cases) {
	const contents = {...case_files(cases), text: Buffer.from('not a DjVu file\n')};
	const folders = ['Latin', 'Кириллица', 'Ελληνικά', '漢字 かな', 'العربية', 'עברית', 'देवनागरी', 'ไทย', 'naïve façade'];
	const words = ['book', 'книга', 'βιβλίο', '本', 'كتاب', 'ספר', 'पुस्तक', 'หนังสือ', 'livre ü'];
	const kinds = ['above', 'above', 'at', 'bundle', 'above', 'bad', 'above', 'at'];
	const files = {};
	for (let i = 0; i < 2000; i++) {
		const f = i % folders.length;
		const extension = i % 10 === 3 ? '.djv' : i % 10 === 7 ? '.DJVU' : '.djvu';
		const sub = i % 4 === 0 ? 'deeper/' : '';
		files[`library/${folders[f]}/${sub}${words[f]} ${i}${extension}`] = kinds[i % kinds.length];
	}
	// Not taken: other kinds of files, whatever they hold.
	files['library/notes.txt'] = 'text';
	files['library/Latin/copy.djvu.bak'] = 'above';
	files['library/Кириллица/page.pdf'] = 'above';
	const native = path.join(work, 'dropped');
	await write_tree(['dropped'], native, files, contents);

	await page.evaluate(async () => test.drop(await test.folder(['dropped', 'library'])));
	await page.waitForFunction(() => document.getElementById('chosen').textContent === '2,000 files chosen.');
	// What a screen reader is told while the run goes on: the status
	// region's changes, against the bar's.
	await page.evaluate(() => {
		window.told = {region: 0, bar: 0, started: performance.now()};
		new MutationObserver((changes) => (told.region += changes.length)).observe(document.getElementById('summary'),
			{childList: true, characterData: true, subtree: true});
		new MutationObserver((changes) => (told.bar += changes.length)).observe(document.getElementById('progress'),
			{attributes: true, attributeFilter: ['value']});
	});
	await page.click('#lower');
	await run_ended();
	// Told as it starts, at most once every ten seconds, and at its end;
	// the bar moved more often than that.
	const told = await page.evaluate(() => ({...told, seconds: (performance.now() - told.started) / 1000}));
	differ('dropped folder: the status region\'s changes', {
		at_most: told.region <= 2 + Math.floor(told.seconds / 10), bar_kept_counting: told.bar > told.region,
	}, {at_most: true, bar_kept_counting: true});
	console.log(`dropped folder: the status region changed ${told.region} times in ${told.seconds.toFixed(1)} s, ` +
		`the bar ${told.bar} times`);

	const taken = Object.keys(files).filter((name) => /\.djvu?$/i.test(name));
	const expected = [];
	let lowered = 0, pages = 0, nothing = 0, failed = 0;
	for (const name of taken.sort()) {
		const run = native_run(native, '22', name);
		expected.push({name, stdout: run.stdout, stderr: run.stderr});
		const lines = run.stdout.split('\n').length - 1;
		pages += lines;
		if (run.status !== 0)
			failed++;
		else if (lines > 0)
			lowered++;
		else
			nothing++;
	}
	const got = await shown();
	const order = (list) => [...list].sort((a, b) => (a.name < b.name ? -1 : 1));
	differ('dropped folder: what the page shows of each file', order(got), expected);
	differ('dropped folder: the files in the order of their folders', got.map((r) => r.name),
		taken.sort((a, b) => (a < b ? -1 : 1)));
	differ('dropped folder: the summary', await page.textContent('#summary'),
		// Counts in English's grouping of digits, as the page writes them.
		[`${lowered} files lowered`, `${pages} pages lowered; ${nothing} files with nothing to do; ${failed} files failed.`]
			.join(', ').replace(/\d{4,}/g, (n) => Number(n).toLocaleString('en')));
	differ('dropped folder: every file', await page_tree(['dropped']), read_tree(native));
	console.log(`dropped folder: ${taken.length} files of ${Object.keys(files).length} taken and compared`);
}

// One pass through the page by keyboard alone: the target, the files (the
// picker answered by three files of the origin-private file system), Check,
// then Lower. Its screenshot is the README's.
export async function keyboard(cases) {
	await load(url);
	const contents = case_files(cases);
	const files = {'Book of hours.djvu': 'bundle', 'Letters 1911.djvu': 'above', 'Map of the county.djvu': 'at',
		'Torn scan.djvu': 'bad'};
	const native = path.join(work, 'keyboard');
	await write_tree(['keyboard'], native, files, contents);
	await page.evaluate(async () => {
		const folder = await test.folder(['keyboard']);
		const handles = [];
		for await (const handle of folder.values())
			handles.push(handle);
		handles.sort((a, b) => (a.name < b.name ? -1 : 1));
		window.showOpenFilePicker = async () => handles;
	});
	const focused = () => page.evaluate(() => document.activeElement.id);
	const steps = [];
	const tab = async (expected) => {
		await page.keyboard.press('Tab');
		steps.push(await focused() === expected ? expected : `${expected} (focus on "${await focused()}")`);
	};
	// The language first, left as it is; then the reader of the DjVu 2
	// family, the next in the list, which sets 21.
	await tab('language');
	await tab('reader');
	await page.keyboard.press('ArrowDown');
	await tab('version');
	await tab('choose-files');
	await page.keyboard.press('Enter');
	await page.waitForFunction(() => document.getElementById('chosen').textContent === '4 files chosen.');
	await tab('choose-folder');
	await tab('check');
	await page.keyboard.press('Enter');
	await run_ended();
	const checked = await shown();
	steps.push(await focused() === 'check' ? 'check' : 'focus kept on check');
	await tab('lower');
	await page.keyboard.press('Enter');
	await run_ended();
	const lowered = await shown();
	differ('keyboard: the way through the page', steps,
		['language', 'reader', 'version', 'choose-files', 'choose-folder', 'check', 'check', 'lower']);

	const expected = Object.keys(files).sort().map((name) => ({name, ...native_run(native, '21', name)}));
	const bare = expected.map(({name, stdout, stderr}) => ({name, stdout, stderr}));
	differ('keyboard: Check shows what the tool would print', checked, bare);
	differ('keyboard: Lower shows what the tool prints', lowered, bare);
	differ('keyboard: the files', await page_tree(['keyboard']), read_tree(native));
	await page.screenshot({path: screenshot, fullPage: true});
	console.log('keyboard: one pass, screenshot in ' + screenshot);
}

// The page in a browser that cannot write files where they lie (Firefox,
// Safari): the page says so, files come from the file and folder inputs,
// and each lowered copy is saved under its name; the chosen files stay as
// they were.
export async function without_file_system_access(cases) {
	const other = await new_tab(without_pickers);
	const mode = await other.textContent('#mode');
	if (!mode.startsWith('This browser cannot change files where they lie.'))
		fail('without the file system access: the page says ' + mode);

	const contents = case_files(cases);
	const files = {'shelf/Атлас.djvu': 'bundle', 'shelf/letters.djv': 'above', 'shelf/map.djvu': 'at',
		'shelf/torn.djvu': 'bad', 'shelf/inner/書.djvu': 'above', 'shelf/notes.txt': 'above'};
	const chosen = path.join(work, 'chosen');
	const native = path.join(work, 'chosen-native');
	write_files([chosen, native], files, contents);
	const before = read_tree(chosen);

	// The folder input, as a folder chosen in such a browser.
	await other.setInputFiles('#folder-input', path.join(chosen, 'shelf'));
	await other.waitForFunction(() => document.getElementById('chosen').textContent === '5 files chosen.');
	// A refused target: the command line's own words, once, and no file done.
	await other.fill('#version', '18');
	await other.click('#lower');
	await other.waitForFunction(() => document.getElementById('summary').textContent !== '');
	differ('without file system access: a refused target',
		{summary: await other.textContent('#summary'), files: await other.$$eval('#results .file', (all) => all.length)},
		{summary: 'levelcap: Version argument should be greater than 18.', files: 0});
	await other.fill('#version', '22');
	await other.click('#lower');
	await other.waitForFunction(() => / failed\.$/.test(document.getElementById('summary').textContent));

	const taken = Object.keys(files).filter((name) => /\.djvu?$/i.test(name)).sort((a, b) => (a < b ? -1 : 1));
	const expected = taken.map((name) => ({name, ...native_run(native, '22', name)}));
	const got = await other.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre:not(.err)')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
	})));
	differ('without file system access: what the page shows', got,
		expected.map(({name, stdout, stderr}) => ({name, stdout, stderr})));

	// Each lowered copy, saved: its name and every byte.
	const saved = {};
	for (const link of await other.$$('a.save')) {
		const [download] = await Promise.all([other.waitForEvent('download'), link.click()]);
		saved[download.suggestedFilename()] = fs.readFileSync(await download.path()).toString('base64');
	}
	differ('without file system access: the saved copies', saved, lowered_copies(expected, native));
	differ('without file system access: the chosen files', read_tree(chosen), before);
	await other.close();
	console.log(`without file system access: ${taken.length} files chosen, ${Object.keys(saved).length} copies saved`);
}
