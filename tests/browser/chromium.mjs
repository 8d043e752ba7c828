// The Chromium side of the page's tests: the page served with the variants
// the tests need, one Chromium with its first tab, and what the tests do
// there (load the page, open another tab, wait for a run, read what the
// page shows and the files it left). start() sets the bindings below,
// which the tests' files import.
import {launch_chromium} from './browsers.mjs';
import * as common from './common.mjs';
import {change_lines, fail, held_writes, in_page, injected, serve, watch, without_waits, write_files} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export let tool, cases_tool, page_file, screenshot, work, url, server, context, page, watched;
export const native_run = (folder, version, name) => common.native_run(tool, folder, version, name);

// The native tool's run with every call of some kinds on the file failing
// with error (strace's fault injection): pwrite64 for a write the system
// refuses; pread64,preadv2 for a read (preadv2 asks the system's cache
// first).
export function native_failing(folder, version, name, call, error) {
	const run = spawnSync('strace', ['-f', '-qq', '-o', '/dev/null', '-P', path.join(folder, name), '-e', 'trace=' + call,
		'-e', `inject=${call}:error=${error}`, tool, '--version=' + version, name], {cwd: folder, encoding: 'buffer'});
	return {status: run.status, stdout: run.stdout.toString(), stderr: run.stderr.toString()};
}

// A native result as the page gives it, for name.
export const as_page = (name, run, changed = false, file = null) =>
	({name, ...run, file, pages: change_lines(run.stdout), changed});

// Starts the server and the browser for the test's arguments: TOOL
// CASES_TOOL PAGE SCREENSHOT.
export async function start(args) {
	[tool, cases_tool, page_file, screenshot] = args.map((arg) => path.resolve(arg));
	work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-page-'));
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
		// Under /held-writes/, see held_writes.
		'/held-writes/levelcap.html': in_worker(held_writes),
		'/injected/levelcap.html': injected(page_bytes),
	};
	({server, url} = await serve(pages));
	context = await launch_chromium(path.join(work, 'profile'), {
		viewport: {width: 900, height: 1000},
		acceptDownloads: true,
	});
	// Anything the page asks for once loaded, and anything its policy blocks.
	page = context.pages()[0] || await context.newPage();
	watched = watch(page, context);
}

export async function stop() {
	await context.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}

// The address of the page's variant under folder (see start).
export const variant = (folder) => new URL(`/${folder}/levelcap.html`, url).href;

export async function open_page(address, tab = page) {
	watched.loaded = false;
	await tab.goto(address, {waitUntil: 'load'});
	watched.loaded = true;
}

export async function load(address) {
	await open_page(address);
	await page.evaluate(in_page);
}

// Another tab of the page (at address, when given), with the helpers, that
// fails the test if it throws.
export async function new_tab(init, address = url) {
	const tab = await context.newPage();
	if (init)
		await tab.addInitScript(init);
	tab.on('pageerror', (error) => fail('the page threw: ' + error.message));
	await open_page(address, tab);
	await tab.evaluate(in_page);
	return tab;
}

// Makes a tab a browser's that cannot write files where they lie (Firefox,
// Safari): no file or folder pickers.
export const without_pickers = () => {
	delete window.showOpenFilePicker;
	delete window.showDirectoryPicker;
	delete window.showSaveFilePicker;
};

// Waits for the page's run to end: its summary names the failed files.
export async function run_ended() {
	await page.waitForFunction(() => / failed\.$/.test(document.getElementById('summary').textContent) ||
		/refused|greater/.test(document.getElementById('summary').textContent), null, {timeout: 300000});
}

// What the page shows of each file: its name, output and report.
export function shown() {
	return page.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre:not(.err)')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
	})));
}

// Writes a tree of files in the origin-private file system under top and on
// disk under native: files maps each path to the name of a content.
export async function write_tree(top, native, files, contents) {
	write_files([native], files, contents);
	const b64 = Object.fromEntries(Object.entries(contents).map(([name, bytes]) => [name, bytes.toString('base64')]));
	await page.evaluate(async ({top, files, b64}) => {
		for (const [file, content] of Object.entries(files)) {
			const parts = file.split('/');
			await test.put(await test.folder([...top, ...parts.slice(0, -1)]), parts[parts.length - 1], b64[content]);
		}
	}, {top, files, b64});
}

export function page_tree(top) {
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
