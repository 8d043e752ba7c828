// levelcap.html's copies in Debian's WebKitGTK beside Firefox ESR, paired
// on the same machine: the files of each set chosen through the page's file
// input (Files read from disk, as a person gives them), lowered into copies
// by window.levelcap.lower and timed in the page. In Firefox from
// localhost; in WebKitGTK from localhost (its worker reads the files) and
// from disk (the page reads them for its worker, and each run starts again
// at every block it needs). Each round runs the three in turn; the figures
// are medians. Prints a Markdown table. WebKitGTK needs an X display: run
// it under xvfb-run (browser.sh does).
//
// usage: [SETS=book,book10,pages] node browser_webkit.mjs TOOL PAGE DOCUMENTS [REPEATS]
import {launch_firefox, launch_webkit} from './browsers.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [tool, page_file, documents] = process.argv.slice(2, 5).map((arg) => path.resolve(arg));
const repeats = Number(process.argv[5] || 5);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-webkit-bench-'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = http.createServer((request, response) => {
	if (request.url === '/levelcap.html')
		return response.writeHead(200, {'Content-Type': 'text/html'}).end(fs.readFileSync(page_file));
	response.writeHead(404).end();
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const localhost = `http://localhost:${server.address().port}/levelcap.html`;
const from_disk = pathToFileURL(page_file).href;

const firefox = await launch_firefox(path.join(work, 'firefox'));
const firefox_page = await firefox.newPage();
const webkit = await launch_webkit(path.join(work, 'webkit'));

// The page at address with files chosen, then lowered into copies: the
// seconds, and the pages lowered, which must be the native tool's.
async function copies(page, choose, address, files, pages) {
	await page.goto(address);
	await choose(files);
	const got = await page.evaluate(async () => {
		const files = Array.from(document.getElementById('file-input').files);
		const started = performance.now();
		const results = await levelcap.lower(files, 22);
		return {seconds: (performance.now() - started) / 1000, failed: results.filter((r) => r.status !== 0).length,
			pages: results.reduce((n, r) => n + r.pages, 0), copies: results.filter((r) => r.file).length};
	});
	if (got.failed > 0 || got.pages !== pages || got.copies !== files.length)
		throw new Error(`${address}: ${JSON.stringify(got)}, not ${pages} pages in ${files.length} copies`);
	return got.seconds;
}
const in_firefox = (address, files, pages) => copies(firefox_page, async (files) =>
	(await firefox_page.$('#file-input')).uploadFile(...files), address, files, pages);
const in_webkit = (address, files, pages) => copies(webkit.page, (files) => webkit.page.set_files('#file-input', files),
	address, files, pages);

// The native tool's pages and time on fresh copies of the files.
function native(files) {
	const folder = path.join(work, 'native');
	fs.rmSync(folder, {recursive: true, force: true});
	fs.mkdirSync(folder);
	for (const file of files)
		fs.copyFileSync(file, path.join(folder, path.basename(file)));
	const started = process.hrtime.bigint();
	let pages = 0;
	for (const file of files) {
		const run = spawnSync(tool, [path.basename(file)], {cwd: folder, encoding: 'utf8'});
		if (run.status !== 0)
			throw new Error(`${tool} ${file}: ${run.stderr}`);
		pages += run.stdout.split('\n').length - 1;
	}
	return {pages, seconds: Number(process.hrtime.bigint() - started) / 1e9};
}

const sets = {
	book: ['book (2,000 pages, 24 MB)', ['book.djvu']],
	book10: ['wide book (book10, 237 MB)', ['book10.djvu']],
	pages: ['2,000 one-page files', fs.readdirSync(path.join(documents, 'pages')).sort().slice(0, 2000)
		.map((name) => 'pages/' + name)],
};
const rows = [];
try {
	for (const set of (process.env.SETS || 'book,book10').split(',')) {
		const [title, names] = sets[set];
		const files = names.map((name) => path.join(documents, name));
		const {pages, seconds} = native(files);
		const times = {firefox: [], webkit: [], webkit_disk: []};
		for (let i = 0; i < repeats; i++) {
			times.firefox.push(await in_firefox(localhost, files, pages));
			times.webkit.push(await in_webkit(localhost, files, pages));
			times.webkit_disk.push(await in_webkit(from_disk, files, pages));
		}
		const [f, w, d] = [median(times.firefox), median(times.webkit), median(times.webkit_disk)];
		rows.push(`| ${title} | ${seconds.toFixed(3)} | ${f.toFixed(3)} | ${w.toFixed(3)} | ${d.toFixed(3)} | ` +
			`${(w / f).toFixed(2)} | ${(d / f).toFixed(2)} |`);
	}
	console.log(`${await firefox.version()} and WebKitGTK (${webkit.version}), the page's copies of Files chosen ` +
		`from disk, medians of ${repeats}`);
	console.log('');
	console.log('| set | native tool, s | Firefox, localhost, s | WebKitGTK, localhost, s | WebKitGTK, from disk, s | ' +
		'WebKitGTK localhost / Firefox | WebKitGTK from disk / Firefox |');
	console.log('|---|---|---|---|---|---|---|');
	for (const row of rows)
		console.log(row);
} finally {
	await firefox.close();
	await webkit.close();
	server.close();
	fs.rmSync(work, {recursive: true, force: true});
}
