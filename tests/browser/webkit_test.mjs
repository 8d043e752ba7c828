// levelcap.html in Debian's WebKitGTK (the engine of Safari), in
// MiniBrowser driven through WebKitWebDriver under an X server of its own
// (xvfb-run), beside the command-line tool. WebKit lets no page write a file
// where it lies, and its WebAssembly cannot wait in the middle of a run, so
// the page runs on Files, reading them in blocks, each lowered file offered
// as a copy to save.
//
// Every case of the shared table runs through window.levelcap.check and
// .lower on Files, beside the native tool (common.mjs): every result and
// every byte of every copy. From localhost, and from disk (file://), where
// the page's worker can read no File and the page reads the bytes for it.
// Then, from disk and from localhost, the page as a person uses it: files
// chosen through
// "Choose files…", Check, a refused target, Lower, what the page shows of
// each file and its summary, and the downloads of each save link and the
// archive of "Save all", compared byte for byte with the tool's lowered
// files. And the page as a worker that read the page's first File but no
// other would run it: each read the browser refuses is a refusal, as the
// tool reports one ("Permission denied"), never a file changed on disk.
//
// WebDriver shows nothing of the browser's console, and MiniBrowser writes
// it out only when no driver runs it: the test records in the page, after
// each load, every error it throws, rejects unhandled or logs, and every
// refusal of its policy; none may be. No request once a page has loaded
// (the page's policy forbids them; the server sees every request), and
// nothing asked of the server but the page, once a load.
//
// usage: xvfb-run -a node webkit_test.mjs TOOL CASES_TOOL PAGE
import {launch_webkit} from './browsers.mjs';
import * as common from './common.mjs';
import {case_files, differ, fail, failures, in_page, in_worker, read_tree, serve, write_files} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [tool, cases_tool, page_file] = process.argv.slice(2).map((arg) => path.resolve(arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-webkit-'));
const native_run = (folder, version, name) => common.native_run(tool, folder, version, name);

// The page whose worker reads the first File it is given (the page's own,
// as the worker starts) but then reads as WebKit's worker of a page opened
// from disk does: no File at all.
const page_bytes = fs.readFileSync(page_file);
const refusing_file = path.join(work, 'refusing', 'levelcap.html');
fs.mkdirSync(path.dirname(refusing_file));
fs.writeFileSync(refusing_file, in_worker(page_bytes, '\tconst read_first = FileReaderSync.prototype.readAsArrayBuffer;\n' +
	'\tlet first = true;\n\tFileReaderSync.prototype.readAsArrayBuffer = function (blob) {\n' +
	'\t\tif (first) { first = false; return new ArrayBuffer(blob.size); }\n' +
	'\t\treturn read_first.call(this, blob);\n\t};\n'));
const {server, requests, url} = await serve({'/levelcap.html': page_bytes});

const browser = await launch_webkit(path.join(work, 'profile'));
console.log('WebKitGTK: ' + browser.version);
const page = browser.page;

// What the page threw, rejected, logged as an error or refused by its
// policy since it loaded.
const watching = `
window.seen = [];
addEventListener('error', (event) => seen.push('threw: ' + event.message));
addEventListener('unhandledrejection', (event) => seen.push('rejected: ' + String(event.reason)));
document.addEventListener('securitypolicyviolation', (event) => seen.push('refused: ' + event.effectiveDirective));
const logged = console.error;
console.error = (...what) => { seen.push('logged: ' + what.join(' ')); logged.apply(console, what); };`;
async function look(where) {
	for (const error of await page.evaluate('return window.seen || ["the page lost its watch"]'))
		fail(`${where}: the page: ${error}`);
}

async function load(address) {
	await page.goto(address);
	await page.evaluate(in_page + watching);
}

const shared_cases = (cases, where) => common.shared_cases(page, {tool, work, cases, in_place: false, where});

// What the page shows of each file: its name, output, report and note.
const shown = () => page.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
	name: block.querySelector('h2').textContent,
	stdout: block.querySelector('pre:not(.err)')?.textContent || '',
	stderr: block.querySelector('pre.err')?.textContent || '',
	note: block.querySelector('p.status').textContent,
})));
const summary = () => page.evaluate(() => document.getElementById('summary').textContent);

// Waits until test, a function run in the page, holds. (The page's policy
// lets no script of the page's make a function of text.)
async function until(test) {
	for (let waited = 0; !await page.evaluate(test); waited += 50) {
		if (waited > 300000)
			throw new Error('waited in vain for ' + test);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

async function press(id) {
	await page.click('#' + id);
	// The run is over once its summary names the failed files, or the
	// target is refused.
	await until(() => / failed\.$|greater/.test(document.getElementById('summary').textContent));
}

// The files downloaded, by name, once whole(files) holds of them, or after
// a minute; the folder is emptied for the next. WebKitGTK writes a download
// under its own name as it comes, so only its bytes tell that it is whole.
async function downloaded(whole) {
	let files = {};
	for (let waited = 0; waited < 60000 && !whole(files); waited += 100) {
		await new Promise((resolve) => setTimeout(resolve, 100));
		files = read_tree(browser.downloads);
	}
	for (const name of fs.readdirSync(browser.downloads))
		fs.rmSync(path.join(browser.downloads, name), {recursive: true});
	return files;
}

// Files chosen in the page, and the native tool's runs on copies of them.
function choose_files(cases, folder, files) {
	const chosen = path.join(work, folder), native = path.join(work, folder + '-native');
	write_files([chosen, native], files, case_files(cases));
	const taken = Object.keys(files).sort((a, b) => (a < b ? -1 : 1));
	return {chosen, native, taken, ran: taken.map((name) => ({name, ...native_run(native, '22', name)}))};
}

// The page as a person uses it: files chosen, checked, a refused target,
// lowered, and each lowered copy saved, one by one and in one archive.
async function copies(cases, address) {
	await load(address);
	const mode = await page.evaluate(() => document.getElementById('mode').textContent);
	if (!mode.startsWith('This browser cannot change files where they lie.'))
		fail('copies: the page says ' + mode);

	const {chosen, native, taken, ran} = choose_files(cases, 'chosen',
		{'Атлас.djvu': 'bundle', 'letters.djv': 'above', 'map.djvu': 'at', 'torn.djvu': 'bad', '書.djvu': 'above'});
	const before = read_tree(chosen);
	await page.set_files('#file-input', taken.map((name) => path.join(chosen, name)));
	await until(() => document.getElementById('chosen').textContent === '5 files chosen.');

	// What the page says of each run: these files fail before any change
	// line, or not at all.
	const note = (run, write) => {
		const lines = run.stdout.split('\n').slice(0, -1);
		const pages = lines.length === 1 ? '1 page' : lines.length + ' pages';
		const versions = {};
		for (const line of lines)
			versions[line.split(' ').at(-3)] = (versions[line.split(' ').at(-3)] || 0) + 1;
		if (run.status !== 0)
			return write ? 'Failed. Nothing was lowered.' : 'Fails.';
		if (lines.length === 0)
			return 'Nothing to lower: no page is above 22.';
		return write ? pages + ' lowered to 22.' : `Would lower ${pages} to 22: ` +
			Object.entries(versions).sort(([a], [b]) => a - b).map(([v, n]) => `${n} at version ${v}`).join(', ') + '.';
	};
	const bare = (write) => ran.map((run) => ({name: run.name, stdout: run.stdout, stderr: run.stderr,
		note: note(run, write)}));
	await press('check');
	differ('copies: Check shows what the tool would print', await shown(), bare(false));
	differ('copies: Check offers nothing to save', await page.evaluate(() => document.querySelectorAll('a.save').length), 0);

	await page.fill('#version', '18');
	await press('lower');
	differ('copies: a refused target', {summary: await summary(),
		files: await page.evaluate(() => document.querySelectorAll('#results .file').length)},
	{summary: 'levelcap: Version argument should be greater than 18.', files: 0});

	await page.fill('#version', '22');
	await press('lower');
	differ('copies: Lower shows what the tool prints', await shown(), bare(true));
	differ('copies: the summary', await summary(), common.summary_of(ran));

	const lowered = common.lowered_copies(ran, native);
	// Each link clicked as a person clicks it, one download after another.
	const with_links = await page.evaluate(() => Array.from(document.querySelectorAll('#results .file'),
		(block, i) => (block.querySelector('a.save') ? i + 1 : 0)).filter((i) => i > 0));
	const saved = {};
	for (const i of with_links) {
		await page.click(`#results .file:nth-child(${i}) a.save`);
		Object.assign(saved, await downloaded((files) => Object.entries(files).length > 0 &&
			Object.entries(files).every(([name, b64]) => b64 === lowered[name])));
	}
	const links = with_links.length;
	differ('copies: the save links\' downloads', saved, lowered);
	// "Save all" saves one archive of the copies, checked and unpacked by
	// Info-ZIP's unzip.
	const archive_file = path.join(work, 'copies.zip'), unpacked = path.join(work, 'unpacked');
	const test_archive = (archive) => {
		fs.writeFileSync(archive_file, Buffer.from(archive, 'base64'));
		return spawnSync('unzip', ['-tq', archive_file], {encoding: 'utf8'});
	};
	if (await page.evaluate(() => document.getElementById('save-all').classList.contains('hidden'))) {
		fail('copies: "Save all" is not offered');
		return;
	}
	await page.click('#save-all');
	const [[archive_name, archive]] = Object.entries(await downloaded((files) => Object.keys(files).length > 0 &&
		test_archive(Object.values(files)[0]).status === 0));
	fs.rmSync(unpacked, {recursive: true, force: true});
	const tested = test_archive(archive);
	const unpack = spawnSync('unzip', ['-q', archive_file, '-d', unpacked], {encoding: 'utf8'});
	differ('copies: the archive of "Save all"', {archive_name, tested: tested.stdout.trim(), unpack: unpack.status,
		files: read_tree(unpacked)}, {archive_name: 'lowered copies.zip',
		tested: `No errors detected in compressed data of ${archive_file}.`, unpack: 0, files: lowered});
	differ('copies: the chosen files', read_tree(chosen), before);
	await look('copies');
	console.log(`copies: ${taken.length} files chosen, checked and lowered, ${links} copies saved twice`);
}

// A worker that reads no File while the page thinks it does: each file
// with bytes fails as the tool fails when the system refuses it its reads,
// and the page says nothing of a change on disk.
async function refused(cases) {
	await load(pathToFileURL(refusing_file).href);
	const {chosen, native, taken} = choose_files(cases, 'refused', {'book.djvu': 'above', 'empty.djvu': 'bad'});
	fs.writeFileSync(path.join(chosen, 'empty.djvu'), '');
	fs.writeFileSync(path.join(native, 'empty.djvu'), '');
	await page.set_files('#file-input', taken.map((name) => path.join(chosen, name)));
	await until(() => document.getElementById('chosen').textContent === '2 files chosen.');
	await press('lower');
	const strace = (name) => spawnSync('strace', ['-f', '-qq', '-o', '/dev/null', '-P', path.join(native, name),
		'-e', 'trace=pread64,preadv2', '-e', 'inject=pread64,preadv2:error=EACCES', tool, '--version=22', name],
	{cwd: native, encoding: 'utf8'});
	const book = strace('book.djvu'), empty = native_run(native, '22', 'empty.djvu');
	differ('a worker refused its reads: what the page shows', {files: await shown(), summary: await summary()}, {
		files: [{name: 'book.djvu', stdout: book.stdout, stderr: book.stderr, note: 'Failed. Nothing was lowered.'},
			{name: 'empty.djvu', stdout: empty.stdout, stderr: empty.stderr, note: 'Nothing to lower: no page is above 22.'}],
		summary: '0 files lowered, 0 pages lowered; 1 file with nothing to do; 1 file failed.'});
	const api = await page.evaluate(async (b64) => test.bare(await levelcap.lower([new File([test.bytes(b64)], 'book.djvu')])),
		case_files(cases).above.toString('base64'));
	differ('a worker refused its reads: the API', api,
		[{name: 'book.djvu', status: book.status, stdout: book.stdout, stderr: book.stderr, file: null, pages: 0, changed: false}]);
	await look('a worker refused its reads');
	console.log('a worker refused its reads: a refusal, as the tool reports one, never a changed file');
}

try {
	const cases = common.write_cases(cases_tool, work);
	await load(url);
	await common.timed('from localhost', () => shared_cases(cases, 'from localhost'));
	await look('from localhost');
	await load(pathToFileURL(page_file).href);
	await common.timed('from disk', () => shared_cases(cases, 'from disk'));
	await look('from disk');
	await common.timed('copies, from disk', () => copies(cases, pathToFileURL(page_file).href));
	await common.timed('copies, from localhost', () => copies(cases, url));
	await common.timed('a worker refused its reads', () => refused(cases));
} finally {
	await browser.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}
// What reached the server: the page once a load, and nothing else.
differ('the requests the server was sent', requests, ['/levelcap.html', '/levelcap.html']);
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
