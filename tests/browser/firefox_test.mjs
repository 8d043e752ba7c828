// levelcap.html in Debian's Firefox ESR, headless, beside the command-line
// tool. Firefox lets no page write a file where it lies, so the page runs
// as it does for its users there: on Files, each lowered file offered as a
// copy to save.
//
// Every case of the shared table runs through window.levelcap.check and
// .lower on Files, beside the native tool (common.mjs): every result and
// every byte of every copy. Three times: from localhost, as the page reads
// a file in this browser; from localhost again with the worker reading in
// blocks (as in a browser without WebAssembly's promise integration); and
// from disk (file://). Then the page as a person uses it: files chosen
// through "Choose files…" and the browser's picker, Check, a refused
// target, Lower, what the page shows of each file and its summary, and the
// downloads of each save link and the archive of "Save all", compared byte
// for byte with the tool's lowered files; the chosen files stay as they were.
// Scripts slipped into the page are refused by its policy while its own
// runs. Leaving the page asks first while a file of its private file system
// is written in place, and at no other time. Throughout: no error in the console (a refusal of the policy
// included), no request once a page has loaded, and nothing asked of the
// server but the page, once a load.
//
// usage: node firefox_test.mjs TOOL CASES_TOOL PAGE
import {launch_firefox} from './browsers.mjs';
import * as common from './common.mjs';
import {blocked_injections, case_files, differ, fail, failures, held_writes, in_page, in_worker, injected, leaving,
	read_tree, serve, watch, without_waits, write_files} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [tool, cases_tool, page_file] = process.argv.slice(2).map((arg) => path.resolve(arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-firefox-'));
const native_run = (folder, version, name) => common.native_run(tool, folder, version, name);

const page_bytes = fs.readFileSync(page_file);
const {server, requests, url} = await serve({
	'/levelcap.html': page_bytes,
	'/without-waits/levelcap.html': in_worker(page_bytes, without_waits),
	'/injected/levelcap.html': injected(page_bytes),
	'/held-writes/levelcap.html': in_worker(page_bytes, held_writes),
});

const browser = await launch_firefox(path.join(work, 'profile'));
console.log('Firefox: ' + await browser.version());
// Downloads go straight to this folder, without asking.
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const context = await browser.createBrowserContext({downloadBehavior: {policy: 'allow', downloadPath: downloads}});
const page = await context.newPage();
// Firefox reports a refusal of the page's policy as an error the page
// threw.
const watched = watch(page, page);

async function load(address) {
	watched.loaded = false;
	await page.goto(address, {waitUntil: 'load'});
	watched.loaded = true;
	await page.evaluate(in_page);
}

const shared_cases = (cases, where) => common.shared_cases(page, {tool, work, cases, in_place: false, where});

// How the page's worker reads a file in this browser.
async function reads() {
	const streams = await page.evaluate(() => new Promise((resolve) => {
		const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(typeof WebAssembly.Suspending === ' +
			'"function" && typeof WebAssembly.promising === "function")'])));
		worker.onmessage = (event) => resolve(event.data);
	}));
	return streams ? 'through streams it waits for' : 'in blocks';
}

// What the page shows of each file: its name, output and report.
function shown() {
	return page.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre:not(.err)')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
	})));
}

async function press(id) {
	await page.click('#' + id);
	// The run is over once its summary names the failed files, or the
	// target is refused.
	await page.waitForFunction(() => / failed\.$|greater/.test(document.getElementById('summary').textContent),
		{timeout: 300000});
}

// The files of the downloads folder once count of them have arrived whole,
// by name; the folder is emptied for the next.
async function downloaded(count) {
	const names = () => fs.readdirSync(downloads);
	for (let waited = 0; waited < 60000; waited += 100) {
		if (names().length >= count && !names().some((name) => name.endsWith('.part')))
			break;
		await new Promise((resolve) => setTimeout(resolve, 100));
	}
	const files = read_tree(downloads);
	for (const name of names())
		fs.rmSync(path.join(downloads, name), {recursive: true});
	return files;
}

// The page as a person uses it in this browser: files chosen, checked, a
// refused target, lowered, and each lowered copy saved.
async function copies(cases) {
	await load(url);
	const mode = await page.$eval('#mode', (mode) => mode.textContent);
	if (!mode.startsWith('This browser cannot change files where they lie.'))
		fail('copies: the page says ' + mode);

	const contents = case_files(cases);
	const files = {'Атлас.djvu': 'bundle', 'letters.djv': 'above', 'map.djvu': 'at', 'torn.djvu': 'bad', '書.djvu': 'above'};
	const chosen = path.join(work, 'chosen');
	const native = path.join(work, 'chosen-native');
	write_files([chosen, native], files, contents);
	const before = read_tree(chosen);
	const taken = Object.keys(files).sort((a, b) => (a < b ? -1 : 1));
	const ran = taken.map((name) => ({name, ...native_run(native, '22', name)}));
	const bare = (runs) => runs.map(({name, stdout, stderr}) => ({name, stdout, stderr}));

	// Firefox's WebDriver BiDi gives a file input files, never a folder.
	const [picker] = await Promise.all([page.waitForFileChooser({timeout: 10000}), page.click('#choose-files')]);
	await picker.accept(taken.map((name) => path.join(chosen, name)));
	await page.waitForFunction(() => document.getElementById('chosen').textContent === '5 files chosen.',
		{timeout: 10000});

	await press('check');
	differ('copies: Check shows what the tool would print', await shown(), bare(ran));
	differ('copies: Check offers nothing to save', await page.$$eval('a.save', (links) => links.length), 0);

	await page.locator('#version').fill('18');
	await press('lower');
	differ('copies: a refused target', {summary: await page.$eval('#summary', (summary) => summary.textContent),
		files: await page.$$eval('#results .file', (all) => all.length)},
	{summary: 'levelcap: Version argument should be greater than 18.', files: 0});

	await page.locator('#version').fill('22');
	await press('lower');
	differ('copies: Lower shows what the tool prints', await shown(), bare(ran));
	differ('copies: the summary', await page.$eval('#summary', (summary) => summary.textContent),
		common.summary_of(ran));

	const lowered = common.lowered_copies(ran, native);
	const links = await page.$$('a.save');
	for (const link of links)
		await link.click();
	differ('copies: the save links\' downloads', await downloaded(Object.keys(lowered).length), lowered);
	// "Save all" saves one archive of the copies, checked and unpacked by
	// Info-ZIP's unzip.
	await page.click('#save-all');
	const [[archive_name, archive]] = Object.entries(await downloaded(1));
	const archive_file = path.join(work, 'copies.zip'), unpacked = path.join(work, 'unpacked');
	fs.writeFileSync(archive_file, Buffer.from(archive, 'base64'));
	const tested = spawnSync('unzip', ['-tq', archive_file], {encoding: 'utf8'});
	const unpack = spawnSync('unzip', ['-q', archive_file, '-d', unpacked], {encoding: 'utf8'});
	differ('copies: the archive of "Save all"', {archive_name, tested: tested.stdout.trim(), unpack: unpack.status,
		files: read_tree(unpacked)}, {archive_name: 'lowered copies.zip',
		tested: `No errors detected in compressed data of ${archive_file}.`, unpack: 0, files: lowered});
	differ('copies: the chosen files', read_tree(chosen), before);
	console.log(`copies: ${taken.length} files chosen, checked and lowered, ${links.length} copies saved twice`);
}

// Another tab of the page at address, with the helpers, that fails the
// test if it throws.
async function open_tab(address) {
	const tab = await context.newPage();
	tab.on('pageerror', (error) => fail('the page threw: ' + error.message));
	await tab.goto(address, {waitUntil: 'load'});
	await tab.evaluate(in_page);
	return tab;
}

try {
	const cases = common.write_cases(cases_tool, work);
	await load(url);
	const localhost = 'from localhost, reading ' + await reads();
	await common.timed(localhost, () => shared_cases(cases, localhost));
	await load(new URL('/without-waits/levelcap.html', url).href);
	const blocks = 'from localhost, reading in blocks';
	await common.timed(blocks, () => shared_cases(cases, blocks));
	await load(pathToFileURL(page_file).href);
	await common.timed('from disk', () => shared_cases(cases, 'from disk'));
	await common.timed('copies', () => copies(cases));
	await common.timed('injected scripts', () => blocked_injections(context, watched,
		new URL('/injected/levelcap.html', url).href, {tool, work, cases}));
	await common.timed('leaving', () => leaving(open_tab, url, new URL('/held-writes/levelcap.html', url).href,
		{tool, work, cases}));
} finally {
	await browser.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}
if (watched.after_load.length > 0)
	fail('requests after load: ' + watched.after_load.join(' '));
// What reached the server: each page once a load, and nothing else.
differ('the requests the server was sent', requests,
	['/levelcap.html', '/without-waits/levelcap.html', '/levelcap.html', '/injected/levelcap.html', '/levelcap.html',
		'/held-writes/levelcap.html']);
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
