// What the page's tests share whichever browser runs them: the verdicts,
// the native tool's runs, the shared cases run through window.levelcap
// beside the tool, and the page served with the variants the tests need.
// Page objects of playwright-core (Chromium) and puppeteer-core (Firefox)
// are both taken: only goto and evaluate with one argument are used, which
// the two call alike.
import {spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export let failures = 0;

export function fail(what) {
	failures++;
	console.log('FAIL: ' + what);
}

// The first difference between two values given as JSON, or nothing.
export function differ(what, got, expected) {
	const a = JSON.stringify(got), b = JSON.stringify(expected);
	if (a === b)
		return false;
	let at = 0;
	while (a[at] === b[at])
		at++;
	const from = Math.max(0, at - 200);
	fail(`${what}\n  page:   ${a.slice(0, 300)}\n  native: ${b.slice(0, 300)}\n  first difference, at character ${at}:` +
		`\n  page:   ...${a.slice(from, at + 300)}\n  native: ...${b.slice(from, at + 300)}`);
	return true;
}

// Fails the test for every error a page logs or throws (a refusal of its
// policy included), and keeps the requests made once it has loaded, but for
// data: and blob: URLs (its icon, its worker, its copies), which are read
// from memory. requests_of is what reports the page's requests (Chromium's
// context, whose reports include its workers', or Firefox's page). The
// test sets loaded around each navigation and fails at its end on any
// request in after_load.
export function watch(page, requests_of) {
	const watched = {loaded: false, after_load: []};
	requests_of.on('request', (request) => {
		if (watched.loaded && !/^(data|blob):/.test(request.url()))
			watched.after_load.push(request.url());
	});
	page.on('console', (message) => {
		if (message.type() === 'error')
			fail('the page logged an error: ' + message.text());
	});
	page.on('pageerror', (error) => fail('the page threw: ' + error.message));
	return watched;
}

// The pages a run lowered, by its change lines; a name may hold a line break.
export const change_lines = (stdout) => (stdout.match(/: converting version /g) || []).length;

export function read_folder(folder) {
	const files = {};
	for (const name of fs.readdirSync(folder).sort())
		files[name] = fs.readFileSync(path.join(folder, name)).toString('base64');
	return files;
}

export function read_tree(folder, prefix = '') {
	const files = {};
	for (const name of fs.readdirSync(folder).sort()) {
		const full = path.join(folder, name);
		if (fs.statSync(full).isDirectory())
			Object.assign(files, read_tree(full, prefix + name + '/'));
		else
			files[prefix + name] = fs.readFileSync(full).toString('base64');
	}
	return files;
}

export function native_run(tool, folder, version, name) {
	const run = spawnSync(tool, ['--version=' + version, name], {cwd: folder, encoding: 'buffer', maxBuffer: 1 << 30});
	return {status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString()};
}

// The runs of a case, file by file: each file argument with the target in
// force there. A case that names no file runs its targets on a page of
// version 25.
export function case_runs(folder, one_page) {
	const args = fs.readFileSync(path.join(folder, 'args')).toString().split('\0').slice(0, -1);
	const before = path.join(folder, 'before');
	const runs = [];
	const extra = {};
	let version = '22';
	for (const arg of args) {
		if (arg.startsWith('--version='))
			version = arg.slice(10);
		else
			runs.push({version, name: arg, missing: !fs.existsSync(path.join(before, arg))});
	}
	if (runs.length === 0)
		for (const arg of args) {
			extra['book.djvu'] = one_page;
			runs.push({version: arg.slice(10), name: 'book.djvu', missing: false});
		}
	return {runs, extra};
}

// Runs in a row with the same target and different names go to the page
// in one call, as several items.
export function groups(runs) {
	const result = [];
	for (const run of runs) {
		const last = result[result.length - 1];
		if (last && last.version === run.version && !last.names.includes(run.name))
			last.names.push(run.name);
		else
			result.push({version: run.version, names: [run.name]});
	}
	return result;
}

// Does a part of a test, then says how long it took.
export async function timed(what, work) {
	const started = Date.now();
	await work();
	console.log(`  (${what}: ${((Date.now() - started) / 1000).toFixed(1)} s)`);
}

// The page's summary of the runs ran (the native tool's, one a file):
// files lowered, pages lowered, files with nothing to do, files failed.
export function summary_of(ran) {
	const lines = ran.reduce((total, run) => total + run.stdout.split('\n').length - 1, 0);
	const files_that = (test) => {
		const count = ran.filter(test).length;
		return count === 1 ? '1 file' : count + ' files';
	};
	return `${files_that((run) => run.status === 0 && run.stdout)} lowered, ${lines} pages lowered; ` +
		`${files_that((run) => run.status === 0 && !run.stdout)} with nothing to do; ` +
		`${files_that((run) => run.status !== 0)} failed.`;
}

// The copies a page offers for the runs ran: the native tool's lowered
// files in folder, by their base names, every byte in base64.
export function lowered_copies(ran, folder) {
	const lowered = {};
	for (const {name, stdout} of ran)
		if (stdout)
			lowered[path.basename(name)] = fs.readFileSync(path.join(folder, name)).toString('base64');
	return lowered;
}

// The shared cases, as levelcap_cases writes them, in work/cases.
export function write_cases(cases_tool, work) {
	const cases = path.join(work, 'cases');
	const made = spawnSync(cases_tool, [cases], {stdio: 'inherit'});
	if (made.status !== 0)
		throw new Error('levelcap_cases failed');
	return cases;
}

// A file of the cases by the title of its case.
export function case_file(cases, title, name) {
	for (const number of fs.readdirSync(cases))
		if (fs.readFileSync(path.join(cases, number, 'title')).toString() === title)
			return fs.readFileSync(path.join(cases, number, 'before', name));
	throw new Error('no case ' + title);
}

// The files of the shared cases that the tests give the page by name: a
// page above the target, a bundle of three pages, a page at the target and
// a file of three bytes.
export function case_files(cases) {
	return {
		above: case_file(cases, 'walk: one page above the target: version bytes at 28 and 29', 'book.djvu'),
		bundle: case_file(cases, 'walk: three pages of a bundle, in file order', 'book.djvu'),
		at: case_file(cases, 'walk: a version equal to the target is left alone', 'book.djvu'),
		bad: case_file(cases, 'walk: a file of three bytes', 'book.djvu'),
	};
}

// Writes files, each a path under every folder of tops, with the content
// of contents that it names.
export function write_files(tops, files, contents) {
	for (const [file, content] of Object.entries(files))
		for (const top of tops) {
			fs.mkdirSync(path.join(top, path.dirname(file)), {recursive: true});
			fs.writeFileSync(path.join(top, file), contents[content]);
		}
}

// Helpers inside the page, once loaded (page.evaluate(in_page)): bytes to
// and from base64, files in the origin-private file system.
export const in_page = `
window.test = {
	bytes: (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)),
	b64: async (blob) => {
		const bytes = new Uint8Array(await blob.arrayBuffer());
		let text = '';
		for (let i = 0; i < bytes.length; i += 0x8000)
			text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
		return btoa(text);
	},
	folder: async (names) => {
		let folder = await navigator.storage.getDirectory();
		for (const name of names)
			folder = await folder.getDirectoryHandle(name, {create: true});
		return folder;
	},
	put: async (folder, name, b64) => {
		const handle = await folder.getFileHandle(name, {create: true});
		const stream = await handle.createWritable();
		await stream.write(test.bytes(b64));
		await stream.close();
		return handle;
	},
	// A folder dropped on the page, as a browser that hands the page its
	// handle drops one.
	drop: (folder) => {
		const drop = new Event('drop', {bubbles: true, cancelable: true});
		Object.defineProperty(drop, 'dataTransfer', {value: {
			items: [{kind: 'file', getAsFileSystemHandle: async () => folder}], files: []}});
		document.getElementById('drop').dispatchEvent(drop);
	},
	// The SHA-256 of a Blob, in hex.
	sha256: async (blob) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer())),
		(b) => b.toString(16).padStart(2, '0')).join(''),
	// The results of runs as the page's API gives them, without the copies'
	// bytes.
	bare: (results) => results.map(({name, status, stdout, stderr, file, pages, changed}) =>
		({name, status, stdout, stderr, file: file === null ? null : 'a Blob', pages, changed})),
	read_folder: async (folder) => {
		const files = {};
		const names = [];
		for await (const name of folder.keys())
			names.push(name);
		for (const name of names.sort())
			files[name] = await test.b64(await (await folder.getFileHandle(name)).getFile());
		return files;
	},
};`;

// Every case of the shared table, file by file, as `levelcap --version=N
// NAME` runs it: through the native tool (TOOL) on a copy of the case's
// folder, and through window.levelcap of the page loaded in PAGE, with
// in_place on files in the origin-private file system (lowered in place,
// as files the user chose are), and always on Files (lowered into copies).
// Status, standard output, standard error and every byte of every file
// must be the same; Check must give the same runs and write nothing.
export async function shared_cases(page, {tool, work, cases, in_place, where}) {
	const folders = fs.readdirSync(cases).sort();
	fs.rmSync(path.join(work, 'native-' + where), {recursive: true, force: true});
	const one_page = fs.readFileSync(path.join(cases, folders[0], 'before', 'book.djvu')).toString('base64');
	let compared = 0;
	for (const number of folders) {
		const folder = path.join(cases, number);
		const title = fs.readFileSync(path.join(folder, 'title')).toString();
		// Pages beyond 4 GiB in a sparse file: in place the browser would
		// write 4 GiB into its swap file; as a copy, see far_pages.
		if (title.includes('beyond 2 and 4 GiB'))
			continue;
		const {runs, extra} = case_runs(folder, one_page);
		if (runs.length === 0)
			continue;

		const native = path.join(work, 'native-' + where, number);
		fs.cpSync(path.join(folder, 'before'), native, {recursive: true});
		for (const [name, b64] of Object.entries(extra))
			fs.writeFileSync(path.join(native, name), Buffer.from(b64, 'base64'));
		const expected = runs.map((run) => native_run(tool, native, run.version, run.name));
		const expected_files = read_folder(native);

		const files = {...read_folder(path.join(folder, 'before')), ...extra};
		const started = Date.now();
		const got = await page.evaluate(async ({number, files, runs, groups, in_place}) => {
			const folder = in_place ? await test.folder(['cases', number]) : null;
			if (in_place)
				for (const [name, b64] of Object.entries(files))
					await test.put(folder, name, b64);
			// A file named but missing: a handle whose file is gone.
			const handles = {};
			for (const run of runs)
				if (in_place && run.missing && !handles[run.name]) {
					handles[run.name] = await folder.getFileHandle(run.name, {create: true});
					await folder.removeEntry(run.name);
				}
			const handle = async (name) => handles[name] || folder.getFileHandle(name);
			const copies = {};
			for (const [name, b64] of Object.entries(files))
				copies[name] = new File([test.bytes(b64)], name);
			const got = {in_place: [], check_in_place: [], copies: [], check_copies: []};
			for (const group of groups) {
				if (in_place) {
					const items = await Promise.all(group.names.map(handle));
					got.check_in_place.push(...await levelcap.check(items, group.version));
					got.in_place.push(...await levelcap.lower(items, group.version));
				}
				const present = group.names.filter((name) => copies[name]);
				const given = present.map((name) => copies[name]);
				got.check_copies.push(...await levelcap.check(given, group.version));
				const lowered = await levelcap.lower(given, group.version);
				lowered.forEach((result, i) => {
					if (result.file)
						copies[present[i]] = new File([result.file], present[i]);
				});
				got.copies.push(...lowered);
			}
			got.in_place = test.bare(got.in_place);
			got.check_in_place = test.bare(got.check_in_place);
			got.copies = test.bare(got.copies);
			got.check_copies = test.bare(got.check_copies);
			got.files_in_place = in_place ? await test.read_folder(folder) : null;
			got.files_copied = {};
			for (const [name, file] of Object.entries(copies))
				got.files_copied[name] = await test.b64(file);
			return got;
		}, {number, files, runs, groups: groups(runs), in_place});

		const what = `${where}: case ${number} (${title})`;
		if (process.env.LEVELCAP_TIMES)
			console.log(what, Date.now() - started, 'ms');
		// The native tool writes every page whose change line it prints.
		const expect = (run, i, file) => ({name: run.name, ...expected[i], file, pages: change_lines(expected[i].stdout),
			changed: false});
		if (in_place) {
			differ(what + ': in place', got.in_place, runs.map((run, i) => expect(run, i, null)));
			differ(what + ': check in place', got.check_in_place, runs.map((run, i) => expect(run, i, null)));
			differ(what + ': files in place', got.files_in_place, expected_files);
		}
		const present = runs.map((run, i) => ({run, i})).filter(({run}) => !run.missing);
		differ(what + ': copies', got.copies,
			present.map(({run, i}) => expect(run, i, expected[i].stdout ? 'a Blob' : null)));
		differ(what + ': check of copies', got.check_copies, present.map(({run, i}) => expect(run, i, null)));
		differ(what + ': copies\' bytes', got.files_copied, expected_files);
		compared++;
	}
	console.log(`${where}: ${compared} shared cases compared` + (in_place ? ' in place and' : '') + ' as copies, and checked');
}

// The page's policy names its one script by the SHA-256 of the script's
// text; a variant whose script the test changed needs its own.
function with_own_hash(text) {
	const begin = text.indexOf('<script>') + '<script>'.length;
	const end = text.indexOf('</script>');
	const hash = crypto.createHash('sha256').update(text.slice(begin, end)).digest('base64');
	const policy = /(script-src 'sha256-)[A-Za-z0-9+/]{43}=(')/;
	if (begin < '<script>'.length || end < begin || !policy.test(text))
		throw new Error('the page\'s script or its policy is not as the test expects');
	return text.replace(policy, `$1${hash}$2`);
}

// The page with code put at the start of its worker, in a block of its
// own. The page holds the worker's bundle as the text of a string, which
// starts with its "use strict" (the bundler writes the string's quotes,
// and this pattern takes either kind): the code goes in escaped for any
// kind of string, each quote, "$" and backslash after a backslash.
const worker_start = /\\?"use strict\\?";\\n/g;
export function in_worker(page_bytes, code) {
	const text = page_bytes.toString();
	const found = [...text.matchAll(worker_start)];
	if (found.length !== 1)
		throw new Error('the page\'s worker does not start as the test expects');
	const at = found[0].index + found[0][0].length;
	const escaped = ('{\n' + code + '}\n').replace(/[\\'"`$]/g, '\\$&').replace(/\n/g, '\\n').replace(/\t/g, '\\t');
	return Buffer.from(with_own_hash(text.slice(0, at) + escaped + text.slice(at)));
}

// The page as a browser without WebAssembly's promise integration runs it:
// its runs read the file with synchronous reads of a block instead of a
// stream they wait for.
export const without_waits = '\tdelete WebAssembly.Suspending;\n' +
	'\tif (WebAssembly.Suspending) throw new Error("still there");\n';

// The page with two scripts slipped in after its own, as an injection
// would: an event handler of an image that fails to load, and a script
// element. The page's own script records each refusal of its policy.
const script_start = '<script>\n"use strict";\n';
export function injected(page_bytes) {
	const text = page_bytes.toString();
	if (!text.includes(script_start))
		throw new Error('the page\'s script does not start as the test expects');
	return Buffer.from(with_own_hash(text
		.replace(script_start, script_start + 'window.refused = [];\ndocument.addEventListener("securitypolicyviolation", ' +
			'(event) => window.refused.push(event.effectiveDirective + " " + event.blockedURI));\n')
		.replace('</script>', '</script>\n<img src="data:," alt="" onerror="window.ran = \'the handler\'">\n' +
			'<script>window.ran = "the script";</script>')));
}

// The injected variant, loaded in a tab of its own of CONTEXT (which no
// error listener of the test watches: the refusals are errors of the
// browser's console; WATCHED is told the tab is loading): neither injected
// script ran, the policy refused both, and the page's own script still
// checks a page of the shared CASES as TOOL does.
export async function blocked_injections(context, watched, address, {tool, work, cases}) {
	const book = case_files(cases).above;
	// In a tab of its own, whose console shows the refusals as errors.
	const page = await context.newPage();
	watched.loaded = false;
	await page.goto(address);
	const got = await page.evaluate(async (b64) => {
		for (let waited = 0; window.refused.length < 2 && waited < 20000; waited += 50)
			await new Promise((resolve) => setTimeout(resolve, 50));
		const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
		const [run] = await levelcap.check([new File([bytes], 'book.djvu')], 22);
		return {ran: window.ran || 'nothing', refused: [...window.refused].sort(),
			run: {status: run.status, stdout: run.stdout, stderr: run.stderr}};
	}, book.toString('base64'));
	const native = path.join(work, 'injected');
	fs.mkdirSync(native, {recursive: true});
	fs.writeFileSync(path.join(native, 'book.djvu'), book);
	if (!differ('injected scripts', got, {ran: 'nothing', refused: ['script-src-attr inline', 'script-src-elem inline'],
		run: native_run(tool, native, '22', 'book.djvu')}))
		console.log('injected scripts: both refused, and the page\'s own script ran');
	watched.loaded = true;
	await page.close();
}

// The pages at their paths on a server of localhost, as a static host
// serves them; url is the first page's address, requests the path of
// every request the server is sent.
export async function serve(pages) {
	const requests = [];
	const server = http.createServer((request, response) => {
		requests.push(request.url);
		if (!(request.url in pages)) {
			response.writeHead(404).end();
			return;
		}
		response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'}).end(pages[request.url]);
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	return {server, requests, url: `http://localhost:${server.address().port}${Object.keys(pages)[0]}`};
}

// The page with the browser's copy of a file for writing in place held
// back until the page posts "go" on the BroadcastChannel "levelcap-test";
// the worker posts "writing" there as it asks for the copy.
export const held_writes = `
	const create_writable = FileSystemFileHandle.prototype.createWritable;
	const channel = new BroadcastChannel('levelcap-test');
	const released = new Promise((resolve) => { channel.onmessage = resolve; });
	FileSystemFileHandle.prototype.createWritable = async function (options) {
		channel.postMessage('writing');
		await released;
		return create_writable.call(this, options);
	};
`;

// Leaving the page asks first while a file is being written in place, and
// at no other time: a tab of the page, pressed once (a browser asks only
// on a page the user has used), is closed as a person closes it, before
// any run, while a file of the origin's own file system is written, and
// after. open_tab(address) opens a tab of the page at address with the
// helpers; held is the address of the page with held_writes.
export async function leaving(open_tab, address, held, {tool, work, cases}) {
	const above = case_files(cases).above;
	// What became of the attempt: the browser's question (answered "stay
	// on the page"), or the tab closed.
	const leave = (tab) => new Promise((resolve) => {
		tab.once('dialog', (dialog) => {
			const type = dialog.type();
			dialog.dismiss().catch(() => {}).then(() => resolve('asked: ' + type));
		});
		tab.once('close', () => resolve('closed'));
		tab.close({runBeforeUnload: true}).catch(() => {});
	});
	const idle = await open_tab(address);
	await idle.click('h1');
	const before = await leave(idle);

	const tab = await open_tab(held);
	await tab.click('h1');
	await tab.evaluate(async (b64) => {
		const handle = await test.put(await test.folder(['leaving']), 'leaving.djvu', b64);
		const channel = new BroadcastChannel('levelcap-test');
		const writing = new Promise((resolve) => { channel.onmessage = resolve; });
		// The worker's word that it writes and the held write's reach this
		// tab by two channels, in either order: the tab is left once the
		// page has taken the worker's word (its listener added), or after
		// five seconds without it, when the page would not ask.
		const asking = new Promise((resolve) => {
			const add = window.addEventListener;
			window.addEventListener = function (type, ...rest) {
				if (type === 'beforeunload')
					resolve();
				return add.call(this, type, ...rest);
			};
		});
		window.lowering = levelcap.lower([handle]);
		window.go = () => channel.postMessage('go');
		await writing;
		await Promise.race([asking, new Promise((resolve) => setTimeout(resolve, 5000))]);
	}, above.toString('base64'));
	const writing = await leave(tab);
	const gone = 'the tab closed';
	const run = writing === 'closed' ? gone : await tab.evaluate(async () => {
		window.go();
		const [{status, stdout, stderr}] = await window.lowering;
		return {status, stdout, stderr};
	});
	const after = writing === 'closed' ? gone : await leave(tab);
	const native = path.join(work, 'leaving');
	fs.mkdirSync(native, {recursive: true});
	fs.writeFileSync(path.join(native, 'leaving.djvu'), above);
	if (!differ('leaving the page', {before, writing, run, after},
		{before: 'closed', writing: 'asked: beforeunload', run: native_run(tool, native, '22', 'leaving.djvu'),
			after: 'closed'}))
		console.log('leaving the page: asked while a file was written in place, and not before or after');
}
