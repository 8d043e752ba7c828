// How long two builds of the page take to open, paired: in one browser,
// page A then page B, again and again, each from disk; from the navigation
// to the tool's first answer (the page loaded, its words in place, the
// module compiled, the worker started). Prints each page's size, the
// medians and the median of the pairs' ratios B/A.
//
// usage: node page_open.mjs chromium|firefox PAGE_A PAGE_B [PAIRS]
import {launch_chromium, launch_firefox} from './browsers.mjs';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [engine, a, b, pairs = '20'] = process.argv.slice(2);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-open-'));
const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
let browser, page;
if (engine === 'firefox') {
	browser = await launch_firefox(profile);
	page = await browser.newPage();
} else {
	browser = await launch_chromium(profile);
	page = browser.pages()[0] || await browser.newPage();
}
async function open(file) {
	await page.goto('about:blank');
	await page.goto(pathToFileURL(file).href);
	return page.evaluate(async () => {
		await levelcap.check([new File([], 'empty.djvu')]);
		return performance.now() / 1000;
	});
}
try {
	// Once each first: the files read into the system's cache.
	await open(a);
	await open(b);
	const times = {a: [], b: []}, ratios = [];
	for (let i = 0; i < Number(pairs); i++) {
		times.a.push(await open(a));
		times.b.push(await open(b));
		ratios.push(times.b[i] / times.a[i]);
	}
	const size = (file) => fs.statSync(file).size;
	console.log(`${engine}: A ${size(a)} bytes, median ${median(times.a).toFixed(3)} s; B ${size(b)} bytes, median ` +
		`${median(times.b).toFixed(3)} s; B/A median of ${pairs} pairs ${median(ratios).toFixed(3)} ` +
		`(${Math.min(...ratios).toFixed(3)} to ${Math.max(...ratios).toFixed(3)})`);
} finally {
	await browser.close();
	fs.rmSync(profile, {recursive: true, force: true});
}
