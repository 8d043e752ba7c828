// levelcap.html in Debian's Chromium, headless, against the native tool:
// the book and the wide book lowered in place and as copies, 2,000 one-page
// files lowered in place, 5,000 by the page's buttons and by a script
// (SETS=buttons alone), the renderer's memory while the wide book is
// lowered, the page's size and its load time; and what the browser's own
// writer costs on the same files without the tool. Prints a Markdown table.
// With BROWSER=firefox, in Debian's Firefox ESR, which lets no page write a
// file where it lies: the page's load and its copies alone, beside the
// native tool, with the memory of Firefox's processes for web content.
//
// usage: [BROWSER=firefox] node browser.mjs TOOL PAGE DOCUMENTS [REPEATS]
import {launch_chromium, launch_firefox} from './browsers.mjs';
import {resident as renderers_resident} from './renderers.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import zlib from 'node:zlib';

const [tool, page_file, documents] = process.argv.slice(2, 5).map((arg) => path.resolve(arg));
const repeats = Number(process.argv[5] || 5);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-browser-bench-'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

// The page, an empty page of the same origin that puts the documents in its
// private file system, and the documents.
const server = http.createServer((request, response) => {
	const url = decodeURIComponent(request.url);
	if (url === '/levelcap.html')
		return response.writeHead(200, {'Content-Type': 'text/html'}).end(fs.readFileSync(page_file));
	if (url === '/loader.html')
		return response.writeHead(200, {'Content-Type': 'text/html'}).end('<!DOCTYPE html><title>loader</title>');
	if (url.startsWith('/documents/') && !url.includes('..')) {
		const file = path.join(documents, url.slice(11));
		response.writeHead(200, {'Content-Length': fs.statSync(file).size});
		return fs.createReadStream(file).pipe(response);
	}
	response.writeHead(404).end();
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://localhost:${server.address().port}`;

const firefox = process.env.BROWSER === 'firefox';
const browser = firefox ? await launch_firefox(path.join(work, 'profile')) :
	await launch_chromium(path.join(work, 'profile'));
const page = firefox ? await browser.newPage() : browser.pages()[0] || await browser.newPage();

// Copies documents into the private file system under folder, by name.
async function load_documents(folder, names) {
	await page.goto(origin + '/loader.html');
	await page.evaluate(async ({folder, names}) => {
		const root = await (await navigator.storage.getDirectory()).getDirectoryHandle(folder, {create: true});
		for (const name of names) {
			const response = await fetch('/documents/' + name);
			const handle = await root.getFileHandle(name.split('/').pop(), {create: true});
			await response.body.pipeTo(await handle.createWritable());
		}
	}, {folder, names});
}

const resident = () => renderers_resident(work);

// The page, and a fresh copy of the files of folder in its private file
// system, in the folder work.
async function fresh_copies(folder) {
	await page.goto(origin + '/levelcap.html');
	await page.evaluate(async (folder) => {
		const root = await navigator.storage.getDirectory();
		const originals = await root.getDirectoryHandle(folder);
		await root.removeEntry('work', {recursive: true}).catch(() => {});
		const copy = await root.getDirectoryHandle('work', {create: true});
		for await (const handle of originals.values()) {
			const stream = await (await copy.getFileHandle(handle.name, {create: true})).createWritable();
			await stream.write(await handle.getFile());
			await stream.close();
		}
	}, folder);
}

// One run of the page over the files of folder: copies them from the
// originals (not timed), then lowers them in place or as copies (timed in
// the page). Returns the seconds and the renderer's memory, before and at
// its largest.
async function page_run(folder, in_place) {
	await fresh_copies(folder);
	const before = resident();
	let peak = before;
	const timer = setInterval(() => {
		peak = Math.max(peak, resident());
	}, 20);
	const result = await page.evaluate(async (in_place) => {
		const copy = await (await navigator.storage.getDirectory()).getDirectoryHandle('work');
		const handles = [];
		for await (const handle of copy.values())
			handles.push(handle);
		handles.sort((a, b) => (a.name < b.name ? -1 : 1));
		const items = in_place ? handles : await Promise.all(handles.map((handle) => handle.getFile()));
		const started = performance.now();
		const results = await levelcap.lower(items, 22);
		return {seconds: (performance.now() - started) / 1000, failed: results.filter((r) => r.status !== 0).length,
			lines: results.reduce((n, r) => n + r.stdout.split('\n').length - 1, 0)};
	}, in_place);
	clearInterval(timer);
	if (result.failed > 0)
		throw new Error(`${folder}: ${result.failed} files failed`);
	return {...result, before, peak: Math.max(peak, resident())};
}

// The browser alone on the same fresh copies, without the tool: each file's
// writer opened with keepExistingData and closed (the swap file alone), and
// the same with every byte of the file written through it from memory in
// pieces of 4 MiB, two in flight (what the page writes for a book whose
// pages lie close together, the most it writes). Returns the two times.
async function browser_floor(folder) {
	await fresh_copies(folder);
	return page.evaluate(async () => {
		const copy = await (await navigator.storage.getDirectory()).getDirectoryHandle('work');
		const handles = [];
		for await (const handle of copy.values())
			handles.push(handle);
		let started = performance.now();
		for (const handle of handles)
			await (await handle.createWritable({keepExistingData: true})).close();
		const swap = (performance.now() - started) / 1000;
		started = performance.now();
		for (const handle of handles) {
			const file = await handle.getFile();
			const writer = (await handle.createWritable({keepExistingData: true})).getWriter();
			const queued = [];
			for (let at = 0; at < file.size; at += 4 << 20) {
				queued.push(writer.write({type: 'write', position: at,
					data: new Uint8Array(await file.slice(at, at + (4 << 20)).arrayBuffer())}));
				if (queued.length >= 2)
					await queued.shift();
			}
			await Promise.all(queued);
			await writer.close();
		}
		return {swap, written: (performance.now() - started) / 1000};
	});
}

// The files of folder lowered in place by the page's buttons, as a user
// lowers them: the folder dropped on the page, then Lower, timed from the
// press to the summary. Returns the seconds.
async function buttons_run(folder) {
	await fresh_copies(folder);
	await page.evaluate(async () => {
		const copy = await (await navigator.storage.getDirectory()).getDirectoryHandle('work');
		const drop = new Event('drop', {bubbles: true, cancelable: true});
		Object.defineProperty(drop, 'dataTransfer', {value: {
			items: [{kind: 'file', getAsFileSystemHandle: async () => copy}], files: []}});
		document.getElementById('drop').dispatchEvent(drop);
	});
	await page.waitForFunction(() => / files chosen\.$/.test(document.getElementById('chosen').textContent), null,
		{timeout: 0});
	const started = process.hrtime.bigint();
	await page.click('#lower');
	await page.waitForFunction(() => / failed\.$/.test(document.getElementById('summary').textContent), null,
		{timeout: 0, polling: 20});
	const took = seconds(started);
	const summary = await page.textContent('#summary');
	if (!summary.endsWith(' 0 files failed.'))
		throw new Error(`${folder} by the buttons: ${summary}`);
	return took;
}

// The native tool on a fresh copy of each file, one run a file, and a cp of
// each, timed in one shell loop each.
function native_runs(names) {
	const folder = path.join(work, 'native');
	const copy = () => {
		fs.rmSync(folder, {recursive: true, force: true});
		fs.mkdirSync(folder);
		for (const name of names)
			fs.copyFileSync(path.join(documents, name), path.join(folder, path.basename(name)));
	};
	const loop = (command) => {
		copy();
		spawnSync('sync');
		const start = process.hrtime.bigint();
		const run = spawnSync('bash', ['-c', `cd "$1" && for f in *.djvu; do ${command}; done`, 'loop', folder],
			{stdio: ['ignore', 'ignore', 'inherit']});
		if (run.status !== 0)
			throw new Error(command + ' failed');
		return seconds(start);
	};
	const tool_times = [], cp_times = [];
	for (let i = 0; i < repeats; i++) {
		tool_times.push(loop(`"${tool}" "$f"`));
		cp_times.push(loop('cp "$f" "$f.copy"'));
	}
	return {tool: median(tool_times), cp: median(cp_times)};
}

const rows = [];
const row = (...cells) => rows.push('| ' + cells.join(' | ') + ' |');

try {
	// Size and load.
	const size = fs.statSync(page_file).size;
	const gzipped = zlib.gzipSync(fs.readFileSync(page_file), {level: 9}).length;
	const loads = {};
	for (const [where, address] of [['from disk', pathToFileURL(page_file).href], ['localhost', origin + '/levelcap.html']]) {
		const times = [];
		for (let i = 0; i < repeats; i++) {
			await page.goto('about:blank');
			await page.goto(address);
			// From the navigation to the first answer of the tool: the page
			// loaded, the module compiled, the worker started.
			times.push(await page.evaluate(async () => {
				await levelcap.check([new File([], 'empty.djvu')]);
				return performance.now() / 1000;
			}));
		}
		loads[where] = median(times);
	}

	const pages = fs.readdirSync(path.join(documents, 'pages')).sort().slice(0, 2000).map((name) => 'pages/' + name);
	await load_documents('book', ['book.djvu']);
	await load_documents('book10', ['book10.djvu']);
	await load_documents('pages', pages);

	// 5,000 one-page files by the buttons and by a script, in Chromium.
	const many = fs.readdirSync(path.join(documents, 'pages')).sort().slice(0, 5000).map((name) => 'pages/' + name);
	const buttons_rows = [];
	if (!firefox && (!process.env.SETS || process.env.SETS.split(',').includes('buttons'))) {
		await load_documents('many', many);
		const native = native_runs(many);
		const api = [], buttons = [];
		for (let i = 0; i < repeats; i++) {
			api.push((await page_run('many', true)).seconds);
			buttons.push(await buttons_run('many'));
		}
		buttons_rows.push(`| ${many.length.toLocaleString('en')} one-page files | ${native.tool.toFixed(3)} | ` +
			`${native.cp.toFixed(3)} | ${median(api).toFixed(3)} | ${(median(api) / (native.tool + native.cp)).toFixed(2)} | ` +
			`${median(buttons).toFixed(3)} | ${(median(buttons) / median(api)).toFixed(2)} |`);
	}

	const sets = [['book (2,000 pages, 24 MB)', 'book', ['book.djvu']],
		['wide book (book10, 237 MB)', 'book10', ['book10.djvu']],
		['2,000 one-page files', 'pages', pages]];
	// SETS=book,book10 measures those alone.
	const only = process.env.SETS ? process.env.SETS.split(',') : null;
	for (const [title, folder, names] of sets.filter(([, folder]) => !only || only.includes(folder))) {
		const native = native_runs(names);
		const in_place = [], copies = [], swaps = [], writes = [];
		let memory = null, copy_memory = null;
		for (let i = 0; i < repeats && firefox; i++) {
			const copy = await page_run(folder, false);
			copies.push(copy.seconds);
			if (!copy_memory || copy.peak - copy.before > copy_memory.peak - copy_memory.before)
				copy_memory = copy;
		}
		if (firefox) {
			row(title, native.tool.toFixed(3), median(copies).toFixed(3), (median(copies) / native.tool).toFixed(1),
				`${copy_memory.before.toFixed(0)} → ${copy_memory.peak.toFixed(0)}`);
			continue;
		}
		for (let i = 0; i < repeats; i++) {
			const floor = await browser_floor(folder);
			swaps.push(floor.swap);
			writes.push(floor.written);
			const run = await page_run(folder, true);
			in_place.push(run.seconds);
			if (!memory || run.peak - run.before > memory.peak - memory.before)
				memory = run;
			const copy = await page_run(folder, false);
			copies.push(copy.seconds);
			if (!copy_memory || copy.peak - copy.before > copy_memory.peak - copy_memory.before)
				copy_memory = copy;
		}
		const sum = native.tool + native.cp;
		row(title, native.tool.toFixed(3), native.cp.toFixed(3), median(in_place).toFixed(3),
			(median(in_place) / sum).toFixed(1), median(swaps).toFixed(3), median(writes).toFixed(3),
			median(copies).toFixed(3),
			`${memory.before.toFixed(0)} → ${memory.peak.toFixed(0)}`,
			`${copy_memory.before.toFixed(0)} → ${copy_memory.peak.toFixed(0)}`);
	}

	console.log(`page: ${size} bytes (${gzipped} gzipped); from navigation to the tool's first answer: ` +
		`${loads['from disk'].toFixed(3)} s from disk, ${loads.localhost.toFixed(3)} s from localhost (medians of ${repeats})`);
	console.log('');
	if (firefox) {
		console.log(`${await browser.version()}, the page as copies`);
		console.log('');
		console.log('| set | native tool, s | page as copies, s | copies / tool | ' +
			'content processes MiB, before → peak |');
		console.log('|---|---|---|---|---|');
	} else {
		console.log('| set | native tool, s | cp, s | page in place, s | in place / (tool + cp) | ' +
			'browser: swap file alone, s | browser: every byte written, s | page as copies, s | ' +
			'renderer MiB in place, before → peak | as copies |');
		console.log('|---|---|---|---|---|---|---|---|---|---|');
	}
	for (const line of rows)
		console.log(line);
	if (buttons_rows.length > 0) {
		console.log('');
		console.log('| set | native tool, s | cp, s | window.levelcap.lower in place, s | API / (tool + cp) | ' +
			'by the buttons, s | buttons / API |');
		console.log('|---|---|---|---|---|---|---|');
		for (const line of buttons_rows)
			console.log(line);
	}
} finally {
	await browser.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}
