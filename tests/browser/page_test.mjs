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
// And what makes the page as careful as the command line: another
// program's edit of a file being lowered is kept and the run reported as
// failed; runs on one file, in one tab or two, take turns; the browser's
// errors are worded as the tool words the system's on Linux; what is not a
// file is refused, and a file named as the option is a file; what a closed
// tab leaves is removed; and by the buttons, names the command line would
// misread, the reader list and the target field, a file changed after it
// was chosen, copies of files of one name in one archive, and axe-core's
// rules after every kind of run.
//
// usage: node page_test.mjs TOOL CASES_TOOL PAGE SCREENSHOT
import {launch_chromium} from './browsers.mjs';
import * as common from './common.mjs';
import {blocked_injections, case_files, change_lines, differ, fail, failures, in_page, injected, read_folder,
	read_tree, serve, watch, without_waits, write_files} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [tool, cases_tool, page_file, screenshot] = process.argv.slice(2).map((arg) => path.resolve(arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-page-'));
const native_run = (folder, version, name) => common.native_run(tool, folder, version, name);
const write_cases = () => common.write_cases(cases_tool, work);

// The native tool's run with every call of some kinds on the file failing
// with error (strace's fault injection): pwrite64 for a write the system
// refuses; pread64,preadv2 for a read (preadv2 asks the system's cache
// first).
function native_failing(folder, version, name, call, error) {
	const run = spawnSync('strace', ['-f', '-qq', '-o', '/dev/null', '-P', path.join(folder, name), '-e', 'trace=' + call,
		'-e', `inject=${call}:error=${error}`, tool, '--version=' + version, name], {cwd: folder, encoding: 'buffer'});
	return {status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString()};
}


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
	// Under /edited/, another program writes each file while the page has
	// it open for writing, once the browser's copy of it is made: 4,096
	// bytes of 0x77 at offset 64, or, for a file whose name begins with
	// "replaced", the whole file replaced by 1,000 bytes of 0x42.
	'/edited/levelcap.html': in_worker(`
	const create_writable = FileSystemFileHandle.prototype.createWritable;
	FileSystemFileHandle.prototype.createWritable = async function (options) {
		const stream = await create_writable.call(this, options);
		const whole = this.name.startsWith('replaced');
		const other = await create_writable.call(this, {keepExistingData: !whole});
		await other.write({type: 'write', position: whole ? 0 : 64,
			data: new Uint8Array(whole ? 1000 : 4096).fill(whole ? 0x42 : 0x77)});
		await other.close();
		return stream;
	};
`),
	// Under /refusing/, the browser refuses every write into a file with
	// the error that the file's name begins with (QuotaExceededError.djvu).
	'/refusing/levelcap.html': in_worker(`
	const create_writable = FileSystemFileHandle.prototype.createWritable;
	FileSystemFileHandle.prototype.createWritable = async function (options) {
		const stream = await create_writable.call(this, options);
		const writer = stream.getWriter();
		const error = this.name.replace(/\\..*/, '');
		stream.getWriter = () => ({write: () => Promise.reject(new DOMException('refused', error)),
			abort: () => writer.abort(), close: () => writer.close()});
		return stream;
	};
`),
	'/injected/levelcap.html': injected(page_bytes),
};
const {server, url} = await serve(pages);

const context = await launch_chromium(path.join(work, 'profile'), {
	viewport: {width: 900, height: 1000},
	acceptDownloads: true,
});

// Anything the page asks for once loaded, and anything its policy blocks.
const page = context.pages()[0] || await context.newPage();
const watched = watch(page, context);

async function open_page(address, tab = page) {
	watched.loaded = false;
	await tab.goto(address, {waitUntil: 'load'});
	watched.loaded = true;
}

async function load(address) {
	await open_page(address);
	await page.evaluate(in_page);
}

// Another tab of the page, with the helpers, that fails the test if it
// throws.
async function new_tab(init) {
	const tab = await context.newPage();
	if (init)
		await tab.addInitScript(init);
	tab.on('pageerror', (error) => fail('the page threw: ' + error.message));
	await open_page(url, tab);
	await tab.evaluate(in_page);
	return tab;
}

// Makes a tab a browser's that cannot write files where they lie (Firefox,
// Safari): no file or folder pickers.
const without_pickers = () => {
	delete window.showOpenFilePicker;
	delete window.showDirectoryPicker;
	delete window.showSaveFilePicker;
};

// Waits for the page's run to end: its summary names the failed files.
async function run_ended() {
	await page.waitForFunction(() => / failed\.$/.test(document.getElementById('summary').textContent) ||
		/refused|greater/.test(document.getElementById('summary').textContent), null, {timeout: 300000});
}

// What the page shows of each file: its name, output and report.
function shown() {
	return page.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre:not(.err)')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
	})));
}

// Writes a tree of files in the origin-private file system under top and on
// disk under native: files maps each path to the name of a content.
async function write_tree(top, native, files, contents) {
	write_files([native], files, contents);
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
	// The reader of the DjVu 2 family, the next in the list, sets 21.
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
		['reader', 'version', 'choose-files', 'choose-folder', 'check', 'check', 'lower']);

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
		const {size} = test.lowered, sha256 = await test.sha256(test.lowered);
		test.lowered = null;
		return {size, sha256};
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
	const above = case_files(cases).above;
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
	const busy = native_failing(native, '22', 'held.djvu', 'pwrite64', 'EBUSY');
	const run = native_run(native, '22', 'held.djvu');
	differ('a locked file: the run', got.held, {name: 'held.djvu', ...busy, file: null});
	differ('a locked file: its bytes', got.after_held, above.toString('base64'));
	differ('a locked file, released: the run', got.released, {name: 'held.djvu', ...run, file: null});
	differ('a locked file, released: its bytes', got.after,
		fs.readFileSync(path.join(native, 'held.djvu')).toString('base64'));
	console.log('locked file: left as it was, reported as the tool reports a write that fails');
}

// A native result as the page gives it, for name.
const as_page = (name, run, changed = false, file = null) =>
	({name, ...run, file, pages: change_lines(run.stdout), changed});

// Another program writes a file while the page lowers it in place: the
// page must leave the file as the other program left it and report the
// run as failed, in the tool's form, as a write that found the file
// changed (the native tool's run whose writes fail with ESTALE). Both a
// write into the file and a whole new file.
async function edited_meanwhile(cases) {
	const bundle = case_files(cases).bundle;
	await load(new URL('/edited/levelcap.html', url).href);
	const got = await page.evaluate(async ({b64}) => {
				const folder = await test.folder(['edited']);
		const got = {};
		for (const name of ['written.djvu', 'replaced.djvu']) {
			const handle = await test.put(folder, name, b64);
			got[name] = {run: test.bare(await levelcap.lower([handle]))[0], bytes: await test.b64(await handle.getFile())};
		}
		return got;
	}, {b64: bundle.toString('base64')});
	const native = path.join(work, 'edited');
	fs.mkdirSync(native);
	const written = Buffer.concat([bundle, Buffer.alloc(Math.max(0, 64 + 4096 - bundle.length))]);
	written.fill(0x77, 64, 64 + 4096);
	const expected = {};
	for (const [name, after] of [['written.djvu', written], ['replaced.djvu', Buffer.alloc(1000, 0x42)]]) {
		fs.writeFileSync(path.join(native, name), bundle);
		const run = native_failing(native, '22', name, 'pwrite64', 'ESTALE');
		expected[name] = {run: {...as_page(name, run, true), pages: 0}, bytes: after.toString('base64')};
	}
	differ('edited meanwhile: the runs and the files as the other program left them', got, expected);
	console.log('edited meanwhile: another program\'s edit kept, the run reported as failed');
}

// Runs on one file take turns, as the command line's do on its lock: two
// calls at once, in one page or in two, give what the two runs one after
// the other give, in one order or the other.
async function taking_turns(cases) {
	const bundle = case_files(cases).bundle;
	const native = path.join(work, 'turns');
	fs.mkdirSync(native);
	// The results of runs at versions, one after another, in that order.
	const one_after_another = (versions) => {
		fs.writeFileSync(path.join(native, 'shared.djvu'), bundle);
		const runs = versions.map((version) => as_page('shared.djvu', native_run(native, version, 'shared.djvu')));
		return {runs, bytes: fs.readFileSync(path.join(native, 'shared.djvu')).toString('base64')};
	};
	// got: the runs in the order of the calls, at versions.
	const either_order = (what, got, versions) => {
		const first = one_after_another(versions);
		const second = one_after_another([...versions].reverse());
		second.runs.reverse();
		const text = JSON.stringify(got);
		if (text !== JSON.stringify(first) && text !== JSON.stringify(second))
			differ(what, got, first);
	};
	const lower_in = (tab, version) => tab.evaluate(async ({version}) => {
		const handle = await (await test.folder(['turns'])).getFileHandle('shared.djvu');
		return test.bare(await levelcap.lower([handle], version))[0];
	}, {version});
	const put = () => page.evaluate(async (b64) => {
		await test.put(await test.folder(['turns']), 'shared.djvu', b64);
	}, bundle.toString('base64'));
	const bytes = () => page.evaluate(async () =>
		test.b64(await (await (await test.folder(['turns'])).getFileHandle('shared.djvu')).getFile()));

	for (const versions of [['21', '22'], ['22', '22']]) {
		await put();
		const runs = await Promise.all(versions.map((version) => lower_in(page, version)));
		either_order(`taking turns in one page, at ${versions}`, {runs, bytes: await bytes()}, versions);
	}
	const other = await new_tab();
	await put();
	const runs = await Promise.all([lower_in(page, '21'), lower_in(other, '22')]);
	either_order('taking turns in two tabs', {runs, bytes: await bytes()}, ['21', '22']);
	await other.close();
	console.log('taking turns: two runs at once on one file, in one page and in two, one after the other');
}

// What scripts give that is not a list of files is refused as a Web API
// refuses a bad argument; a folder and a file with no name are refused as
// the tool refuses them; a file named as the option is a file.
async function refused_items(cases) {
	const above = case_files(cases).above;
	const two_pages = case_files(cases).bundle;
	const got = await page.evaluate(async ({above, two_pages}) => {
				const file = new File([test.bytes(above)], 'book.djvu');
		const refusal = async (call, items) => {
			try {
				await levelcap[call](items);
				return 'not refused';
			} catch (error) {
				return error.constructor.name + ': ' + error.message;
			}
		};
		const refusals = {};
		for (const [what, items] of [['one File', file], ['a string', 'book.djvu'], ['a number', 22], ['null', null],
			['an object', {}], ['a Blob', [new Blob([test.bytes(above)])]], ['a string in a list', [file, 'book.djvu']]])
			refusals[what] = [await refusal('lower', items), await refusal('check', items)];
		const folder = await test.folder(['refused']);
		const inner = await folder.getDirectoryHandle('Inner', {create: true});
		const option = await test.put(folder, '--version=30.djvu', two_pages);
		return {
			refusals,
			folder: test.bare([...await levelcap.lower([inner]), ...await levelcap.check([inner])]),
			unnamed: test.bare([...await levelcap.lower([new File([test.bytes(above)], '')]),
				...await levelcap.check([new File([test.bytes(above)], '')])]),
			option: test.bare([...await levelcap.check([option]), ...await levelcap.lower([option]),
				...await levelcap.lower([new File([test.bytes(two_pages)], '--version=30.djvu')])]),
			option_bytes: await test.b64(await option.getFile()),
		};
	}, {above: above.toString('base64'), two_pages: two_pages.toString('base64')});

	const native = path.join(work, 'refused');
	fs.mkdirSync(path.join(native, 'Inner'), {recursive: true});
	fs.writeFileSync(path.join(native, '--version=30.djvu'), two_pages);
	const list = 'the items are not a list of Files or FileSystemFileHandles';
	const item = (n) => `item ${n} is not a File or a FileSystemFileHandle`;
	const both = (text) => ['lower', 'check'].map((call) => `TypeError: levelcap.${call}: ${text}`);
	const folder = as_page('Inner', native_run(native, '22', 'Inner'));
	const unnamed = as_page('', native_run(native, '22', ''));
	const checked = as_page('--version=30.djvu', native_run(native, '22', './--version=30.djvu'));
	const lowered = as_page('--version=30.djvu', checked);
	differ('refused items', got, {
		refusals: {'one File': both(list), 'a string': both(list), 'a number': both(list), 'null': both(list),
			'an object': both(list), 'a Blob': both(item(0)), 'a string in a list': both(item(1))},
		folder: [folder, folder], unnamed: [unnamed, unnamed],
		option: [checked, lowered, {...lowered, file: 'a Blob'}],
		option_bytes: fs.readFileSync(path.join(native, '--version=30.djvu')).toString('base64'),
	});
	console.log('refused items: refused as Web APIs and as the tool refuse them; a file named as the option lowered');
}

// The browser's errors, as the tool on Linux words the system's: each
// error a write into a file can meet, against the native tool's run whose
// writes fail with the same error.
async function error_texts(cases) {
	const above = case_files(cases).above;
	const errors = {NotFoundError: 'ENOENT', NotAllowedError: 'EACCES', SecurityError: 'EACCES',
		QuotaExceededError: 'ENOSPC', NoModificationAllowedError: 'EBUSY', InvalidStateError: 'EBUSY',
		NotReadableError: 'ESTALE', UnknownError: 'EIO'};
	await load(new URL('/refusing/levelcap.html', url).href);
	const got = await page.evaluate(async ({names, b64}) => {
		const folder = await test.folder(['refusing']);
		const handles = [];
		for (const name of names)
			handles.push(await test.put(folder, name + '.djvu', b64));
		return {runs: test.bare(await levelcap.lower(handles)), files: await test.read_folder(folder)};
	}, {names: Object.keys(errors), b64: above.toString('base64')});
	const native = path.join(work, 'refusing');
	fs.mkdirSync(native);
	const runs = Object.entries(errors).map(([name, error]) => {
		fs.writeFileSync(path.join(native, name + '.djvu'), above);
		return {...as_page(name + '.djvu', native_failing(native, '22', name + '.djvu', 'pwrite64', error),
			error === 'ESTALE'), pages: 0};
	});
	differ('error texts: the runs whose writes the browser refuses', got, {runs, files: read_folder(native)});
	console.log(`error texts: ${runs.length} errors worded as the tool words them on Linux`);
}

// What a tab closed in the middle of an in-place lowering leaves: the
// browser's copy of the file beside it, as large as the file (printed).
// The book is wholly as it was or wholly lowered; lowering its folder
// removes such copies beside its DjVu files, and so does loading the page
// for those in the origin's own file system. More are planted as the
// browser leaves them, so that the test does not hang on when the tab was
// closed.
async function closed_tab() {
	const head = Buffer.from('AT&TFORM\0\0\0\0DJVUINFO\0\0\0\x0a\x09\xf0\x0c\xe4\x18\x00\x2c\x01\x16\x00', 'latin1');
	const payload = Buffer.alloc(60000 + 8, 0x55);
	payload.write('BG44', 0, 'latin1');
	payload.writeUInt32BE(60000, 4);
	const one = Buffer.concat([head, payload]);
	one.writeUInt32BE(one.length - 12, 8);
	const pages = 2000;
	await page.evaluate(async ({b64, pages}) => {
		const handle = await (await test.folder(['closed'])).getFileHandle('closing.djvu', {create: true});
		const stream = await handle.createWritable();
		const bytes = test.bytes(b64);
		for (let i = 0; i < pages; i++)
			await stream.write(bytes);
		await stream.close();
	}, {b64: one.toString('base64'), pages});
	const listing = (tab) => tab.evaluate(async () => {
		const sizes = {};
		for await (const [name, handle] of (await test.folder(['closed'])).entries())
			sizes[name] = (await handle.getFile()).size;
		return Object.fromEntries(Object.entries(sizes).sort(([a], [b]) => (a < b ? -1 : 1)));
	});
	const other = await new_tab();
	await other.evaluate(async () => {
		const handle = await (await test.folder(['closed'])).getFileHandle('closing.djvu');
		levelcap.lower([handle]);
	});
	// Closed once the browser's copy of the book is there.
	for (const given_up = Date.now() + 120000; ;) {
		const names = Object.keys(await listing(page));
		if (names.some((name) => name.endsWith('.crswap')) || Date.now() > given_up)
			break;
		await new Promise((resolve) => setTimeout(resolve, 10));
	}
	await other.close({runBeforeUnload: false});
	// The browser goes on copying the book into its copy for a moment after
	// the tab has gone; until then the copy cannot be opened.
	for (const given_up = Date.now() + 120000; Date.now() < given_up;) {
		const free = await page.evaluate(async () => {
			for await (const [name, handle] of (await test.folder(['closed'])).entries())
				if (name.endsWith('.crswap'))
					try {
						await (await handle.createWritable()).abort();
					} catch {
						return false;
					}
			return true;
		});
		if (free)
			break;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	const left = await listing(page);
	console.log('closed tab: what the tab left beside the book: ' + JSON.stringify(left));

	const book_digest = () => page.evaluate(async () =>
		test.sha256(await (await (await test.folder(['closed'])).getFileHandle('closing.djvu')).getFile()));
	const left_digest = await book_digest();

	// More left over as the browser leaves them, piled up, and a copy of
	// a file of another kind, which is not the page's to remove. The folder
	// is dropped on the page and lowered.
	await page.evaluate(async () => {
		const folder = await test.folder(['closed']);
		for (const name of ['closing.djvu.crswap', 'closing.djvu.1.crswap', 'closing.djvu.2.crswap', 'notes.txt.crswap'])
			if (!await folder.getFileHandle(name).then(() => true, () => false))
				await test.put(folder, name, btoa('left over'));
		test.drop(folder);
	});
	await page.waitForFunction(() => document.getElementById('chosen').textContent === '1 file chosen: closed/closing.djvu');
	await page.click('#lower');
	await run_ended();
	const [run] = await shown();
	const digest = await book_digest();
	const after = await listing(page);

	// One left in the origin's own file system is removed as the page loads.
	await page.evaluate(async () => test.put(await test.folder(['closed']), 'other.djvu.crswap', btoa('left over')));
	await load(url);
	let reloaded;
	for (const given_up = Date.now() + 20000; ;) {
		reloaded = await listing(page);
		if (!('other.djvu.crswap' in reloaded) || Date.now() > given_up)
			break;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}

	const native = path.join(work, 'closed');
	fs.mkdirSync(native);
	const book = fs.openSync(path.join(native, 'closing.djvu'), 'w');
	for (let i = 0; i < pages; i++)
		fs.writeSync(book, one);
	fs.closeSync(book);
	const {createHash} = await import('node:crypto');
	const as_it_was = createHash('sha256').update(fs.readFileSync(path.join(native, 'closing.djvu'))).digest('hex');
	const expected = native_run(native, '22', 'closing.djvu');
	const lowered = createHash('sha256').update(fs.readFileSync(path.join(native, 'closing.djvu'))).digest('hex');
	// The closed tab's run left the book wholly as it was, or wholly
	// lowered; the next run lowers what is left to lower.
	const next = left_digest === as_it_was ? expected : {status: 0, stdout: '', stderr: ''};
	const size = one.length * pages;
	differ('closed tab: the book as it was or lowered, the next run, and what is left beside it',
		{left: [as_it_was, lowered].includes(left_digest), run, digest, after, reloaded},
		{left: true, run: {name: 'closed/closing.djvu', stdout: next.stdout.replaceAll('closing.djvu', 'closed/closing.djvu'),
			stderr: next.stderr}, digest: lowered, after: {'closing.djvu': size, 'notes.txt.crswap': 9},
		reloaded: {'closing.djvu': size, 'notes.txt.crswap': 9}});
}

// axe-core's rules over the page as it stands: the violations, by rule.
const axe_source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js')).toString();
async function accessibility(tab) {
	if (!await tab.evaluate(() => typeof axe === 'object'))
		await tab.evaluate(axe_source);
	return tab.evaluate(async () => (await axe.run(document)).violations.map((v) => v.id + ': ' +
		v.nodes.map((node) => node.target.join(' ')).join(', ')));
}

// The page where the browser cannot write files in place, by its buttons:
// chosen files whose names the command line would misread, a target
// field read as the user meant it, a file that changed on disk after it
// was chosen, copies of files of one name in several folders saved in one
// archive, and axe-core's rules after every kind of run.
async function by_the_buttons(cases) {
	const contents = case_files(cases);
	const other = await new_tab(without_pickers);
	const axe_after = {};
	axe_after['no run'] = await accessibility(other);

	const chosen = path.join(work, 'buttons');
	const native = path.join(work, 'buttons-native');
	const put = (name, content) => write_files([chosen, native], {[name]: content}, contents);
	const results = () => other.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre.out')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
		note: block.querySelector('p.status').textContent,
		save: block.querySelector('a.save')?.textContent || null,
	})));
	const press = async (button) => {
		await other.evaluate(() => {
			document.getElementById('summary').textContent = '';
		});
		await other.click(button);
		await other.waitForFunction(() => / failed\.$|^levelcap: |^Give |^The target/.test(
			document.getElementById('summary').textContent), null, {timeout: 120000});
		return {files: await results(), summary: await other.textContent('#summary')};
	};
	const native_shown = (name, given, note, save = null) => {
		const run = native_run(native, '22', given);
		return {name, stdout: run.stdout, stderr: run.stderr, note, save};
	};

	// Names the command line would misread: the option's own, and one that
	// holds a line break (whose change lines are each two lines of text).
	put('--version=30.djvu', 'bundle');
	put('two\npages.djvu', 'bundle');
	put('torn.djvu', 'bad');
	await other.setInputFiles('#file-input', ['--version=30.djvu', 'two\npages.djvu', 'torn.djvu']
		.map((name) => path.join(chosen, name)));
	const checked = await press('#check');
	axe_after.Check = await accessibility(other);
	const lowered = await press('#lower');
	axe_after.Lower = await accessibility(other);
	const three = 'Would lower 3 pages to 22: 1 at version 24, 1 at version 25, 1 at version 279.';
	const check_expected = [
		{...native_shown('--version=30.djvu', './--version=30.djvu', three)},
		{...native_shown('two\npages.djvu', 'two\npages.djvu', three)},
		{...native_shown('torn.djvu', 'torn.djvu', 'Fails.')},
	];
	differ('by the buttons: names the command line would misread, checked', checked, {files: check_expected,
		summary: '2 files would be lowered, 6 pages; 0 files with nothing to do; 1 file failed.'});
	differ('by the buttons: names the command line would misread, lowered', lowered, {files: check_expected.map(
		(file, i) => ({...file, note: ['3 pages lowered to 22.', '3 pages lowered to 22.', 'Failed. Nothing was lowered.'][i],
			save: i < 2 ? 'Save the lowered copy of ' + file.name : null})),
	summary: '2 files lowered, 6 pages lowered; 0 files with nothing to do; 1 file failed.'});

	// The reader that must open the files sets the target, as the list of
	// readers (doc/readers.tsv) says, with the reason beside it; a number
	// typed is a target of the user's own.
	const readers = [];
	for (let i = 0; i < 8; i++) {
		await other.selectOption('#reader', {index: i});
		readers.push(await other.evaluate(() => [document.getElementById('reader').selectedOptions[0].textContent,
			document.getElementById('version').value, document.getElementById('reason').textContent.split(':')[0]]));
	}
	await other.selectOption('#reader', {index: 1});
	await other.fill('#version', '23');
	readers.push(await other.evaluate(() => [document.getElementById('reader').selectedOptions[0].textContent,
		document.getElementById('version').value]));
	differ('by the buttons: the reader sets the target', readers, [
		['Most old readers (22, the default)', '22', '22 opens the pages in every reader of the list but those of ' +
			'the DjVu 2 family. If your reader still refuses the files after they are lowered, choose it above.'],
		['A DjVu 2 reader: the DjVu plug-in or viewer 2.x', '21', 'A DjVu 2 reader refuses pages of version 22 and above'],
		['DjVu Solo (3.1 too), DjVu Editor, the DjVu ActiveX control for Microsoft Office, the Any2DjVu server', '22',
			'These programs refuse pages of version 25 and above'],
		["LizardTech's DjVu browser plug-in 4.1 (July 2003) or later", '22', 'This plug-in reads pages of version 25, ' +
			'the version it saves them in; which version it refuses is not known. 22, the default, opens them (up to 25 ' +
			'does too).'],
		["LizardTech's DjVu browser plug-in before 4.1 (3.x, 4.0)", '22',
			'Which version this plug-in refuses is not known, likely 25, as DjVu Solo'],
		['DjVuLibre 3.5.1 to 3.5.12, and its djview', '22',
			'These releases refuse pages of version 26 or 27 and above, by the release'],
		['DjVuLibre 3.5.13 or later, and the readers on it: djview, Evince, Okular, Atril, zathura, qpdfview', '49',
			'These readers open every version written so far (they refuse 50 and above)'],
		['Another target: a version number', '49', 'A target of your own, 19 or more. Below 22 pages lose their rotation, in every reader.'],
		['Another target: a version number', '23'],
	]);

	// The target field: what it takes is read as a number, whole, or
	// refused in words that fit.
	put('plain.djvu', 'above');
	await other.setInputFiles('#file-input', path.join(chosen, 'plain.djvu'));
	const targets = {};
	for (const typed of ['1e3', '22.5', '', '18', '21']) {
		await other.fill('#version', typed);
		const {files, summary} = await press('#check');
		targets[typed] = {files: files.map(({stdout, stderr}) => stdout + stderr), summary};
		if (typed === '18')
			axe_after['a refused target'] = await accessibility(other);
	}
	const run_at = (version) => {
		const run = native_run(native, version, 'plain.djvu');
		return run.stdout + run.stderr;
	};
	differ('by the buttons: the target field', targets, {
		'1e3': {files: [run_at('1000')], summary: '0 files would be lowered, 0 pages; 1 file with nothing to do; 0 files failed.'},
		'22.5': {files: [], summary: 'The target version is a whole number, such as 22: 22.5 is not.'},
		'': {files: [], summary: 'Give a target version: a whole number, such as 22.'},
		'18': {files: [], summary: 'levelcap: Version argument should be greater than 18.'},
		'21': {files: [run_at('21')], summary: '1 file would be lowered, 1 page; 0 files with nothing to do; 0 files failed.'},
	});
	await other.fill('#version', '22');

	// A file that changed on disk after it was chosen.
	put('changing.djvu', 'above');
	await other.setInputFiles('#file-input', path.join(chosen, 'changing.djvu'));
	fs.appendFileSync(path.join(chosen, 'changing.djvu'), 'more');
	const stale = native_failing(native, '22', 'changing.djvu', 'pread64,preadv2', 'ESTALE');
	const changed = {name: 'changing.djvu', stdout: stale.stdout, stderr: stale.stderr,
		note: 'The file changed on disk after it was chosen. Choose it again.', save: null};
	const failed = '0 files would be lowered, 0 pages; 0 files with nothing to do; 1 file failed.';
	differ('by the buttons: a file changed after it was chosen, checked', await press('#check'),
		{files: [changed], summary: failed});
	differ('by the buttons: a file changed after it was chosen, lowered', await press('#lower'),
		{files: [changed], summary: failed.replace('would be lowered, 0 pages', 'lowered, 0 pages lowered')});
	axe_after.failure = await accessibility(other);

	// Files of one name in several folders: each copy named by its path,
	// and all of them in one archive.
	const shelf = {'shelf/A/book.djvu': 'above', 'shelf/B/book.djvu': 'bundle', 'shelf/C/D/book.djvu': 'above',
		'shelf/C/map.djvu': 'at'};
	for (const [name, content] of Object.entries(shelf))
		put(name, content);
	await other.setInputFiles('#folder-input', path.join(chosen, 'shelf'));
	const shelved = await press('#lower');
	axe_after['Lower, with copies to save'] = await accessibility(other);
	const [download] = await Promise.all([other.waitForEvent('download'), other.click('#save-all')]);
	const archive = path.join(work, 'archive.zip');
	await download.saveAs(archive);
	const unzipped = path.join(work, 'unzipped');
	const unzip = spawnSync('unzip', ['-q', archive, '-d', unzipped], {encoding: 'utf8'});
	const tested = spawnSync('unzip', ['-tq', archive], {encoding: 'utf8'});
	const lowered_shelf = Object.keys(shelf).filter((name) => shelf[name] !== 'at');
	differ('by the buttons: copies of files of one name', {
		links: shelved.files.map((file) => file.save),
		archive: download.suggestedFilename(),
		unzip: [unzip.status, unzip.stderr, tested.stdout.trim()],
		files: read_tree(unzipped),
	}, {
		links: Object.keys(shelf).sort().map((name) => (shelf[name] === 'at' ? null : 'Save the lowered copy of ' + name)),
		archive: 'lowered copies.zip',
		unzip: [0, '', 'No errors detected in compressed data of ' + archive + '.'],
		files: Object.fromEntries(lowered_shelf.sort().map((name) => {
			native_run(native, '22', name);
			return [name, fs.readFileSync(path.join(native, name)).toString('base64')];
		})),
	});
	differ('by the buttons: axe-core\'s rules before and after every kind of run', axe_after,
		{'no run': [], Check: [], Lower: [], 'a refused target': [], failure: [], 'Lower, with copies to save': []});
	await other.close();
	console.log('by the buttons: names, the target field, a changed file, one archive of copies, axe-core');
}

// LEVELCAP_PAGE_TESTS, when set, names the parts to run (comma-separated),
// for a shorter loop while working on one.
const only = process.env.LEVELCAP_PAGE_TESTS ? process.env.LEVELCAP_PAGE_TESTS.split(',') : null;

// The shared cases through the page loaded in the test's tab.
const shared_cases = (cases, in_place, where) => common.shared_cases(page, {tool, work, cases, in_place, where});

try {
	const cases = write_cases();
	const timed = async (what, work) => {
		if (only && !only.includes(what))
			return;
		const started = Date.now();
		await work();
		console.log(`  (${what}: ${((Date.now() - started) / 1000).toFixed(1)} s)`);
	};
	await timed('injected scripts', () => blocked_injections(context, watched,
		new URL('/injected/levelcap.html', url).href, {tool, work, cases}));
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
	await timed('edited meanwhile', () => edited_meanwhile(cases));
	await timed('error texts', () => error_texts(cases));
	await load(url);
	await timed('taking turns', () => taking_turns(cases));
	await timed('refused items', () => refused_items(cases));
	await timed('closed tab', () => closed_tab());
	await timed('by the buttons', () => by_the_buttons(cases));
	// Opened from disk, where the page has no private file system.
	await load(pathToFileURL(page_file).href);
	await timed('shared cases from disk', () => shared_cases(cases, false, 'file'));
} finally {
	await context.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}
if (watched.after_load.length > 0)
	fail('requests after load: ' + watched.after_load.join(' '));
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
