// The page's tests in Chromium: books of 2,000 pages in place and as copies, with the renderer's memory, and
// pages beyond 4 GiB as a copy.
import {work, page, native_run} from './chromium.mjs';
import {differ} from './common.mjs';
import {resident} from './renderers.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// The largest resident size of the renderers, in MiB, while work runs,
// looked at every 20 ms, and the size before it.
async function peak_memory(work_to_do) {
	const before = resident(work);
	let peak = before;
	const timer = setInterval(() => {
		peak = Math.max(peak, resident(work));
	}, 20);
	const result = await work_to_do();
	clearInterval(timer);
	return {before, peak: Math.max(peak, resident(work)), result};
}

// A book of 2,000 pages, lowered in place and as a copy: what the tool
// prints and the bytes it leaves must be the native tool's. The wide book's
// pages are 120 kB apart (240 MB), as scanned books with large payloads are:
// the page reads through the gaps and writes each page alone. The close
// book's pages are 12 kB apart (24 MB), as most scanned books are: the page
// writes pieces of megabytes, the file's own bytes between its pages. The
// renderer's memory meanwhile is printed, not judged (the benchmark does
// that).
export async function book(title, payloads) {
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

// Pages beyond 2 and 4 GiB in a sparse file, as a File read from disk: the
// whole copy would be 4 GiB to read back, so what the run says, the copy's
// length and the bytes around each page are compared.
export async function far_pages(cases) {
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
