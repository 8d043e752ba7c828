// The page's tests in Chromium: what makes it as careful as the command line: a locked file, another's edit
// kept, runs that take turns, items refused, and the browser's errors in the tool's words.
import {tool, work, page, url, native_run, native_failing, as_page, load, new_tab} from './chromium.mjs';
import {case_files, differ, read_folder} from './common.mjs';
import fs from 'node:fs';
import path from 'node:path';

// A file the browser will not let the page write: another holder keeps it
// locked (an access handle of the private file system here, a program
// holding the file elsewhere). Nothing reaches the file, and the result is
// the tool's own run with its writes failing: the first change line, its
// report and status 10. Once the lock is gone the file is lowered.
export async function locked_file(cases) {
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

// Another program writes a file while the page lowers it in place: the
// page must leave the file as the other program left it and report the
// run as failed, in the tool's form, as a write that found the file
// changed (the native tool's run whose writes fail with ESTALE). Both a
// write into the file and a whole new file.
export async function edited_meanwhile(cases) {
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
export async function taking_turns(cases) {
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
export async function refused_items(cases) {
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
export async function error_texts(cases) {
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
