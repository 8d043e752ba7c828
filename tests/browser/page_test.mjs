// levelcap.html in Debian's Chromium, headless, beside the command-line tool.
//
// Every case of the shared table (levelcap_cases writes them out) runs file
// by file, as `levelcap --version=N NAME` runs it: through the native tool
// on a copy of the case's folder, and through window.levelcap on files in
// the origin-private file system (lowered in place, as files the user
// chose are) and on Files (lowered into copies). Status, standard output,
// standard error and every byte of every file must be the same. Check must
// give the same runs and write nothing.
//
// The same again in a browser whose runs cannot wait for a read (no
// WebAssembly promise integration). Then: a file the browser will not let
// the page write, a folder of 2,000 files in several scripts dropped on the
// page, one pass through the page by keyboard alone (whose screenshot the
// README shows), a wide book and a close one in place and as a copy with
// the renderer's memory (printed, not judged), the close one again with
// streams that stop answering, the page without the browser's file system
// access, pages beyond 4 GiB as a copy, the shared cases again from disk,
// and the page's requests (none after it has loaded) and errors (none, a
// refusal of its policy included). Its policy refuses scripts slipped into
// the page, and its own still runs.
//
// usage: node page_test.mjs TOOL CASES_TOOL PAGE SCREENSHOT
import {launch_chromium} from './browsers.mjs';
import * as common from './common.mjs';
import {blocked_injections, case_file, case_runs, differ, fail, failures, groups, in_page, injected, read_folder,
	read_tree, serve, without_waits} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [tool, cases_tool, page_file, screenshot] = process.argv.slice(2).map((arg) => path.resolve(arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-page-'));
const native_run = (folder, version, name) => common.native_run(tool, folder, version, name);
const write_cases = () => common.write_cases(cases_tool, work);

// The page, served as a static host serves it. Under /without-waits/ it is
// the page as a browser without WebAssembly's promise integration runs it.
// Under /stalling/, every read of a stream into the page's own buffer
// stops answering, as Chromium's now and then do. Under /injected/, with
// scripts slipped in that its policy must refuse.
const page_bytes = fs.readFileSync(page_file);
const in_worker = (code) => common.in_worker(page_bytes, code);
const pages = {
	'/levelcap.html': page_bytes,
	'/without-waits/levelcap.html': in_worker(without_waits),
	'/stalling/levelcap.html': in_worker('\tReadableStreamBYOBReader.prototype.read = () => new Promise(() => {});\n'),
	'/injected/levelcap.html': injected(page_bytes),
};
const {server, url} = await serve(pages);

const context = await launch_chromium(path.join(work, 'profile'), {
	viewport: {width: 900, height: 1000},
	acceptDownloads: true,
});

// Anything the page asks for once loaded, and anything its policy blocks.
const page = context.pages()[0] || await context.newPage();
const after_load = [];
let loaded = false;
context.on('request', (request) => {
	if (loaded && !request.url().startsWith('blob:'))
		after_load.push(request.url());
});
page.on('console', (message) => {
	if (message.type() === 'error')
		fail('the page logged an error: ' + message.text());
});
page.on('pageerror', (error) => fail('the page threw: ' + error.message));

async function open_page(address) {
	loaded = false;
	await page.goto(address, {waitUntil: 'load'});
	loaded = true;
}

async function load(address) {
	await open_page(address);
	await page.evaluate(in_page);
}

// Waits for the page's run to end: its summary names the failed files.
async function run_ended() {
	await page.waitForFunction(() => / failed\.$/.test(document.getElementById('summary').textContent) ||
		/refused|greater/.test(document.getElementById('summary').textContent), null, {timeout: 300000});
}

// What the page shows of each file: its name, output and report.
function shown() {
	return page.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h3').textContent,
		stdout: block.querySelector('pre:not(.err)')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
	})));
}

// Writes a tree of files in the origin-private file system under top and on
// disk under native: files maps each path to the name of a content.
async function write_tree(top, native, files, contents) {
	for (const [file, content] of Object.entries(files)) {
		fs.mkdirSync(path.join(native, path.dirname(file)), {recursive: true});
		fs.writeFileSync(path.join(native, file), contents[content]);
	}
	const b64 = Object.fromEntries(Object.entries(contents).map(([name, bytes]) => [name, bytes.toString('base64')]));
	await page.evaluate(async ({top, files, b64}) => {
		for (const [file, content] of Object.entries(files)) {
			const parts = file.split('/');
			await test.put(await test.folder([...top, ...parts.slice(0, -1)]), parts[parts.length - 1], b64[content]);
		}
	}, {top, files, b64});
}

function page_tree(top) {
	return page.evaluate(async (top) => {
		const files = {};
		async function walk(folder, prefix) {
			const handles = [];
			for await (const handle of folder.values())
				handles.push(handle);
			for (const handle of handles)
				if (handle.kind === 'directory')
					await walk(handle, prefix + handle.name + '/');
				else
					files[prefix + handle.name] = await test.b64(await handle.getFile());
		}
		await walk(await test.folder(top), '');
		return Object.fromEntries(Object.entries(files).sort(([a], [b]) => (a < b ? -1 : 1)));
	}, top);
}

// A folder of 2,000 DjVu files, in folders and with names in several
// scripts, and files of other kinds, dropped on the page and lowered: what
// the page shows of each file is what the tool says of it, every byte of
// the tree is what the tool leaves, and the other files are not touched.
async function dropped_folder(cases) {
	const contents = {
		above: case_file(cases, 'walk: one page above the target: version bytes at 28 and 29', 'book.djvu'),
		at: case_file(cases, 'walk: a version equal to the target is left alone', 'book.djvu'),
		bundle: case_file(cases, 'walk: three pages of a bundle, in file order', 'book.djvu'),
		bad: case_file(cases, 'walk: a file of three bytes', 'book.djvu'),
		text: Buffer.from('not a DjVu file\n'),
	};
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

	await page.evaluate(async () => {
		const folder = await test.folder(['dropped', 'library']);
		const drop = new Event('drop', {bubbles: true, cancelable: true});
		Object.defineProperty(drop, 'dataTransfer', {value: {
			items: [{kind: 'file', getAsFileSystemHandle: async () => folder}], files: []}});
		document.getElementById('drop').dispatchEvent(drop);
	});
	await page.waitForFunction(() => document.getElementById('chosen').textContent === '2000 files chosen.');
	await page.click('#lower');
	await run_ended();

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
		`${lowered} files lowered, ${pages} pages lowered; ${nothing} files with nothing to do; ${failed} files failed.`);
	differ('dropped folder: every file', await page_tree(['dropped']), read_tree(native));
	console.log(`dropped folder: ${taken.length} files of ${Object.keys(files).length} taken and compared`);
}

// One pass through the page by keyboard alone: the target, the files (the
// picker answered by three files of the origin-private file system), Check,
// then Lower. Its screenshot is the README's.
async function keyboard(cases) {
	await load(url);
	const contents = {
		above: case_file(cases, 'walk: one page above the target: version bytes at 28 and 29', 'book.djvu'),
		bundle: case_file(cases, 'walk: three pages of a bundle, in file order', 'book.djvu'),
		at: case_file(cases, 'walk: a version equal to the target is left alone', 'book.djvu'),
		bad: case_file(cases, 'walk: a file of three bytes', 'book.djvu'),
	};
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
	await tab('version');
	await page.keyboard.press('Control+A');
	await page.keyboard.type('21');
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
		['version', 'choose-files', 'choose-folder', 'check', 'check', 'lower']);

	const expected = Object.keys(files).sort().map((name) => ({name, ...native_run(native, '21', name)}));
	const bare = expected.map(({name, stdout, stderr}) => ({name, stdout, stderr}));
	differ('keyboard: Check shows what the tool would print', checked, bare);
	differ('keyboard: Lower shows what the tool prints', lowered, bare);
	differ('keyboard: the files', await page_tree(['keyboard']), read_tree(native));
	await page.screenshot({path: screenshot, fullPage: true});
	console.log('keyboard: one pass, screenshot in ' + screenshot);
}

// The renderer processes of this test's browser: those started by the
// browser whose profile is the test's.
function renderers() {
	const command = (pid) => {
		try {
			return fs.readFileSync(`/proc/${pid}/cmdline`).toString();
		} catch {
			return '';
		}
	};
	const parent = (pid) => {
		try {
			return fs.readFileSync(`/proc/${pid}/stat`).toString().replace(/^.*\) /, '').split(' ')[1];
		} catch {
			return '1';
		}
	};
	const ours = (pid) => {
		for (let up = parent(pid); up !== '1' && up !== '0'; up = parent(up))
			if (command(up).includes(work))
				return true;
		return false;
	};
	return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name) && command(name).includes('--type=renderer') &&
		ours(name));
}

// The largest resident size of the renderers, in MiB, while work runs,
// looked at every 20 ms, and the size before it.
async function peak_memory(work_to_do) {
	const resident = () => renderers().reduce((total, pid) => {
		try {
			const status = fs.readFileSync(`/proc/${pid}/status`).toString();
			return total + Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
		} catch {
			return total;
		}
	}, 0);
	const before = resident();
	let peak = before;
	const timer = setInterval(() => {
		peak = Math.max(peak, resident());
	}, 20);
	const result = await work_to_do();
	clearInterval(timer);
	return {before, peak: Math.max(peak, resident()), result};
}

// A book of 2,000 pages, lowered in place and as a copy: what the tool
// prints and the bytes it leaves must be the native tool's. The wide book's
// pages are 120 kB apart (240 MB), as scanned books with large payloads are:
// the page reads through the gaps and writes each page alone. The close
// book's pages are 12 kB apart (24 MB), as most scanned books are: the page
// writes pieces of megabytes, the file's own bytes between its pages. The
// renderer's memory meanwhile is printed, not judged (the benchmark does
// that).
async function book(title, payloads) {
	const chunk = (id, size) => {
		const header = Buffer.alloc(8);
		header.write(id, 0, 'latin1');
		header.writeUInt32BE(size, 4);
		const data = Buffer.alloc(size + (size & 1), 0x55);
		return Buffer.concat([header, data]);
	};
	const info = Buffer.from('INFO\0\0\0\x0a\x09\xf0\x0c\xe4\x18\x00\x2c\x01\x16\x00', 'latin1');
	const page_body = Buffer.concat([Buffer.from('DJVU'), info, ...Object.entries(payloads).map(([id, size]) => chunk(id, size))]);
	const one_page = Buffer.concat([Buffer.from('FORM'), Buffer.alloc(4), page_body]);
	one_page.writeUInt32BE(page_body.length, 4);
	const pages = 2000;
	const body_length = 4 + 10 + pages * one_page.length;
	const head = Buffer.concat([Buffer.from('AT&TFORM'), Buffer.alloc(4), Buffer.from('DJVMDIRM\0\0\0\x02\x01\x00', 'latin1')]);
	head.writeUInt32BE(body_length, 8);
	const native = path.join(work, title);
	fs.mkdirSync(native);
	const name = title + '.djvu';
	const book = path.join(native, name);
	const out = fs.openSync(book, 'w');
	fs.writeSync(out, head);
	for (let i = 0; i < pages; i++)
		fs.writeSync(out, one_page);
	fs.closeSync(out);
	const size = fs.statSync(book).size;

	await page.evaluate(async ({name, head, one_page, pages}) => {
		const folder = await test.folder(['books']);
		const handle = await folder.getFileHandle(name, {create: true});
		const stream = await handle.createWritable();
		await stream.write(test.bytes(head));
		const bytes = test.bytes(one_page);
		for (let i = 0; i < pages; i++)
			await stream.write(bytes);
		await stream.close();
	}, {name, head: head.toString('base64'), one_page: one_page.toString('base64'), pages});

	const lower = (in_place) => page.evaluate(async ({name, in_place}) => {
		const handle = await (await test.folder(['books'])).getFileHandle(name);
		const item = in_place ? handle : await handle.getFile();
		const started = performance.now();
		const [result] = await levelcap.lower([item], 22);
		const seconds = (performance.now() - started) / 1000;
		test.lowered = in_place ? await handle.getFile() : result.file;
		return {seconds, status: result.status, stdout: result.stdout, stderr: result.stderr};
	}, {name, in_place});
	// The bytes, once the memory is measured.
	const digest = () => page.evaluate(async () => {
		const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await test.lowered.arrayBuffer()));
		const size = test.lowered.size;
		test.lowered = null;
		return {size, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('')};
	});
	// The copy first: it is made from the book as it was.
	const copy = await peak_memory(() => lower(false));
	Object.assign(copy.result, await digest());
	const in_place = await peak_memory(() => lower(true));
	Object.assign(in_place.result, await digest());

	const run = native_run(native, '22', name);
	const {createHash} = await import('node:crypto');
	const expected = {status: run.status, stdout: run.stdout, stderr: run.stderr, size,
		sha256: createHash('sha256').update(fs.readFileSync(book)).digest('hex')};
	const bare = ({status, stdout, stderr, size, sha256}) => ({status, stdout, stderr, size, sha256});
	differ(title + ': in place', bare(in_place.result), expected);
	differ(title + ': as a copy', bare(copy.result), expected);
	const mib = (n) => n.toFixed(0) + ' MiB';
	console.log(`${title}: ${(size / 1e6).toFixed(0)} MB lowered in place in ${in_place.result.seconds.toFixed(2)} s, ` +
		`the renderer at ${mib(in_place.peak)} at most (${mib(in_place.before)} before); as a copy in ` +
		`${copy.result.seconds.toFixed(2)} s, at most ${mib(copy.peak)}`);
}

// The page in a browser that cannot write files where they lie (Firefox,
// Safari): the page says so, files come from the file and folder inputs,
// and each lowered copy is saved under its name; the chosen files stay as
// they were.
async function without_file_system_access(cases) {
	const other = await context.newPage();
	await other.addInitScript(() => {
		delete window.showOpenFilePicker;
		delete window.showDirectoryPicker;
		delete window.showSaveFilePicker;
	});
	other.on('pageerror', (error) => fail('the page threw: ' + error.message));
	loaded = false;
	await other.goto(url);
	loaded = true;
	const mode = await other.textContent('#mode');
	if (!mode.startsWith('This browser cannot change files where they lie.'))
		fail('without the file system access: the page says ' + mode);

	const contents = {
		above: case_file(cases, 'walk: one page above the target: version bytes at 28 and 29', 'book.djvu'),
		bundle: case_file(cases, 'walk: three pages of a bundle, in file order', 'book.djvu'),
		at: case_file(cases, 'walk: a version equal to the target is left alone', 'book.djvu'),
		bad: case_file(cases, 'walk: a file of three bytes', 'book.djvu'),
	};
	const files = {'shelf/Атлас.djvu': 'bundle', 'shelf/letters.djv': 'above', 'shelf/map.djvu': 'at',
		'shelf/torn.djvu': 'bad', 'shelf/inner/書.djvu': 'above', 'shelf/notes.txt': 'above'};
	const chosen = path.join(work, 'chosen');
	const native = path.join(work, 'chosen-native');
	for (const [file, content] of Object.entries(files))
		for (const top of [chosen, native]) {
			fs.mkdirSync(path.join(top, path.dirname(file)), {recursive: true});
			fs.writeFileSync(path.join(top, file), contents[content]);
		}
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
		name: block.querySelector('h3').textContent,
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
	const lowered = {};
	for (const {name, stdout} of expected)
		if (stdout)
			lowered[path.basename(name)] = fs.readFileSync(path.join(native, name)).toString('base64');
	differ('without file system access: the saved copies', saved, lowered);
	differ('without file system access: the chosen files', read_tree(chosen), before);
	await other.close();
	console.log(`without file system access: ${taken.length} files chosen, ${Object.keys(saved).length} copies saved`);
}

// Pages beyond 2 and 4 GiB in a sparse file, as a File read from disk: the
// whole copy would be 4 GiB to read back, so what the run says, the copy's
// length and the bytes around each page are compared.
async function far_pages(cases) {
	let folder = null;
	for (const number of fs.readdirSync(cases))
		if (fs.readFileSync(path.join(cases, number, 'title')).toString().includes('beyond 2 and 4 GiB'))
			folder = path.join(cases, number);
	const original = path.join(folder, 'before', 'large.djvu');
	const native = path.join(work, 'far');
	fs.mkdirSync(native);
	spawnSync('cp', ['--sparse=always', original, native]);
	const expected = native_run(native, '22', 'large.djvu');
	const lowered = path.join(native, 'large.djvu');
	const second = 4 + 38 + 2 ** 31, third = second + 38 + 2 ** 31;
	const ranges = [[0, 64], [second - 16, second + 64], [third - 16, third + 30]];
	const expected_bytes = ranges.map(([from, to]) => {
		const bytes = Buffer.alloc(to - from);
		const fd = fs.openSync(lowered, 'r');
		fs.readSync(fd, bytes, 0, bytes.length, from);
		fs.closeSync(fd);
		return bytes.toString('base64');
	});
	await page.setInputFiles('#file-input', original);
	const got = await page.evaluate(async (ranges) => {
		const file = document.getElementById('file-input').files[0];
		const [checked] = await levelcap.check([file]);
		const [result] = await levelcap.lower([file]);
		const bytes = [];
		for (const [from, to] of ranges)
			bytes.push(await test.b64(result.file.slice(from, to)));
		return {check: {status: checked.status, stdout: checked.stdout, stderr: checked.stderr},
			lower: {status: result.status, stdout: result.stdout, stderr: result.stderr}, size: result.file.size, bytes};
	}, ranges);
	differ('pages beyond 4 GiB: check', got.check, expected);
	differ('pages beyond 4 GiB: lower', got.lower, expected);
	differ('pages beyond 4 GiB: the copy\'s length and the bytes around its pages', {size: got.size, bytes: got.bytes},
		{size: fs.statSync(lowered).size, bytes: expected_bytes});
	console.log(`pages beyond 4 GiB: ${expected.stdout.split('\n').length - 1} pages lowered in a copy`);
}

// A file the browser will not let the page write: another holder keeps it
// locked (an access handle of the private file system here, a program
// holding the file elsewhere). Nothing reaches the file, and the result is
// the tool's own run with its writes failing: the first change line, its
// report and status 10. Once the lock is gone the file is lowered.
async function locked_file(cases) {
	const above = case_file(cases, 'walk: one page above the target: version bytes at 28 and 29', 'book.djvu');
	const got = await page.evaluate(async (b64) => {
		const folder = await test.folder(['locked']);
		const handle = await test.put(folder, 'held.djvu', b64);
		const holder = new Worker(URL.createObjectURL(new Blob([`onmessage = async (event) => {
			if (event.data === 'release') { self.access.close(); postMessage('released'); return; }
			self.access = await event.data.createSyncAccessHandle();
			postMessage('held');
		}`])));
		const answer = () => new Promise((resolve) => { holder.onmessage = (event) => resolve(event.data); });
		holder.postMessage(handle);
		await answer();
		const bare = ({name, status, stdout, stderr, file}) => ({name, status, stdout, stderr, file});
		const held = bare((await levelcap.lower([handle]))[0]);
		holder.postMessage('release');
		await answer();
		const after_held = await test.b64(await handle.getFile());
		const released = bare((await levelcap.lower([handle]))[0]);
		return {held, after_held, released, after: await test.b64(await handle.getFile())};
	}, above.toString('base64'));
	const native = path.join(work, 'locked');
	fs.mkdirSync(native);
	fs.writeFileSync(path.join(native, 'held.djvu'), above);
	const run = native_run(native, '22', 'held.djvu');
	differ('a locked file: the run', got.held, {name: 'held.djvu', status: 10,
		stdout: 'held.djvu: converting version 25 to 22\n',
		stderr: 'levelcap: Cannot write: held.djvu: : Resource busy\n\n', file: null});
	differ('a locked file: its bytes', got.after_held, above.toString('base64'));
	differ('a locked file, released: the run', got.released, {name: 'held.djvu', ...run, file: null});
	differ('a locked file, released: its bytes', got.after,
		fs.readFileSync(path.join(native, 'held.djvu')).toString('base64'));
	console.log('locked file: left as it was, reported as the tool reports a write that fails');
}

// The shared cases through the page loaded in the test's tab.
const shared_cases = (cases, in_place, where) => common.shared_cases(page, {tool, work, cases, in_place, where});

try {
	const cases = write_cases();
	const timed = async (what, work) => {
		const started = Date.now();
		await work();
		console.log(`  (${what}: ${((Date.now() - started) / 1000).toFixed(1)} s)`);
	};
	// In a tab of its own, whose console shows the refusals as errors.
	await timed('injected scripts', async () => {
		const other = await context.newPage();
		loaded = false;
		await blocked_injections(other, new URL('/injected/levelcap.html', url).href, {tool, work,
			book: case_file(cases, 'walk: one page above the target: version bytes at 28 and 29', 'book.djvu')});
		loaded = true;
		await other.close();
	});
	await load(url);
	await timed('shared cases on localhost', () => shared_cases(cases, true, 'localhost'));
	await load(new URL('/without-waits/levelcap.html', url).href);
	await timed('shared cases without waits', () => shared_cases(cases, true, 'without waits'));
	await load(url);
	await timed('locked file', () => locked_file(cases));
	await timed('dropped folder', () => dropped_folder(cases));
	await timed('keyboard', () => keyboard(cases));
	await timed('wide book', () => book('wide book', {Sjbz: 40000, BG44: 71000, TXTz: 9001}));
	await timed('close book', () => book('close book', {Sjbz: 4000, BG44: 7100, TXTz: 901}));
	await load(new URL('/stalling/levelcap.html', url).href);
	await timed('close book, streams stalling', () => book('close book, streams stalling',
		{Sjbz: 4000, BG44: 7100, TXTz: 901}));
	await load(url);
	await timed('without file system access', () => without_file_system_access(cases));
	await timed('pages beyond 4 GiB', () => far_pages(cases));
	// Opened from disk, where the page has no private file system.
	await load(pathToFileURL(page_file).href);
	await timed('shared cases from disk', () => shared_cases(cases, false, 'file'));
} finally {
	await context.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}
if (after_load.length > 0)
	fail('requests after load: ' + after_load.join(' '));
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
