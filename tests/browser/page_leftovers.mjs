// The page's tests in Chromium: what a closed tab leaves beside a file, and what the page removes of it.
import {work, page, url, native_run, load, new_tab, run_ended, shown} from './chromium.mjs';
import {case_files, differ} from './common.mjs';
import fs from 'node:fs';
import path from 'node:path';

// What a tab closed in the middle of an in-place lowering leaves: the
// browser's copy of the file beside it, as large as the file (printed).
// The book is wholly as it was or wholly lowered; lowering its folder
// removes such copies beside its DjVu files, and so does loading the page
// for those in the origin's own file system. More are planted as the
// browser leaves them, so that the test does not hang on when the tab was
// closed.
export async function closed_tab() {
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

// Names beside DjVu files, and whether the page takes each for a copy the
// browser left (goes) or for the user's file (stays): only a file named as
// the browser names its copies, NAME.crswap and NAME.N.crswap with
// "crswap" in small letters and NAME a DjVu file's, is the browser's.
const by_name = {
	'X.DJVU.CRSWAP': 'stays', 'Book.Djvu.CrSwap': 'stays', 'book.djvu.crswap.bak': 'stays', 'notes.txt.crswap': 'stays',
	'x.djvu.crswap/inside.txt': 'stays',
	'book.djvu.crswap': 'goes', 'BOOK.DJVU.crswap': 'goes', 'book.djvu.2.crswap': 'goes',
};

// Those names in a folder dropped on the page and lowered, and in the
// origin's own file system as the page loads, beside two DjVu files with
// nothing to lower; another tab meanwhile writes one of them, whose copy
// (held.djvu.crswap) stays.
export async function leftovers_by_name(cases) {
	const at = case_files(cases).at.toString('base64');
	const left = Buffer.from('left over').toString('base64');
	const plant = (where) => page.evaluate(async ({where, names, at, left}) => {
		for (const name of ['book.djvu', 'held.djvu'])
			await test.put(await test.folder(['leftovers', where]), name, at);
		for (const name of names) {
			const parts = name.split('/');
			await test.put(await test.folder(['leftovers', where, ...parts.slice(0, -1)]), parts.pop(), left);
		}
	}, {where, names: Object.keys(by_name), at, left});
	// Every file under the folder, by its path; the held copy's bytes are
	// the browser's. A file removed meanwhile is not there.
	const listing = (where) => page.evaluate(async (where) => {
		const files = {};
		async function walk(folder, prefix) {
			for await (const [name, handle] of folder.entries())
				if (handle.kind === 'directory')
					await walk(handle, prefix + name + '/');
				else if (name === 'held.djvu.crswap')
					files[prefix + name] = 'held';
				else
					await handle.getFile().then(async (file) => {
						files[prefix + name] = await test.b64(file);
					}, () => {});
		}
		await walk(await test.folder(['leftovers', where]), '');
		return Object.fromEntries(Object.entries(files).sort(([a], [b]) => (a < b ? -1 : 1)));
	}, where);
	const expected = Object.fromEntries([['book.djvu', at], ['held.djvu', at], ['held.djvu.crswap', 'held'],
		...Object.entries(by_name).filter(([, fate]) => fate === 'stays').map(([name]) => [name, left])]
		.sort(([a], [b]) => (a < b ? -1 : 1)));
	const holder = await new_tab();
	const hold = (where) => holder.evaluate(async (where) => {
		const handle = await (await test.folder(['leftovers', where])).getFileHandle('held.djvu');
		window.held = await handle.createWritable({keepExistingData: true});
	}, where);
	const release = () => holder.evaluate(async () => window.held.abort());

	await plant('chosen');
	await hold('chosen');
	await page.evaluate(async () => test.drop(await test.folder(['leftovers', 'chosen'])));
	await page.waitForFunction(() => document.getElementById('chosen').textContent === '2 files chosen.');
	await page.click('#lower');
	await run_ended();
	const chosen = await listing('chosen');
	await release();

	await plant('loaded');
	await hold('loaded');
	await load(url);
	let loaded;
	for (const given_up = Date.now() + 20000; ;) {
		loaded = await listing('loaded');
		if (JSON.stringify(loaded) === JSON.stringify(expected) || Date.now() > given_up)
			break;
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
	await release();
	await holder.close();
	if (!differ('leftovers by name: in a folder lowered, and at load', {chosen, loaded},
		{chosen: expected, loaded: expected}))
		console.log(`leftovers by name: ${Object.keys(by_name).length} names, in a folder lowered and at load`);
}
