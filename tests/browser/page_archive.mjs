// The page's tests in Chromium: the ZIP archive of "Save all", read by every unzipper Debian has.
import {native_run, new_tab, page, without_pickers, work} from './chromium.mjs';
import {case_files, differ, read_tree, write_files} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const describe = (archive) => {
	const run = spawnSync('python3', [fileURLToPath(new URL('zip_describe.py', import.meta.url)), archive],
		{encoding: 'utf8', maxBuffer: 1 << 20});
	return run.status === 0 ? JSON.parse(run.stdout) : 'zip_describe.py failed: ' + run.stderr;
};

// 7-Zip's command: 7zz in Debian 12's package, 7z in Debian 13's.
const seven_zip = ['7zz', '7z'].find((name) => spawnSync(name, ['i'], {stdio: 'ignore'}).error === undefined) || '7zz';

// What each unzipper makes of an archive, given a folder to unpack into.
const unzippers = {
	'Info-ZIP unzip': (archive, folder) => ['unzip', ['-q', archive, '-d', folder]],
	'bsdtar': (archive, folder) => ['bsdtar', ['-xf', archive, '-C', folder]],
	'7-Zip': (archive, folder) => [seven_zip, ['x', '-bd', '-y', '-o' + folder, archive]],
	'Python\'s zipfile': (archive, folder) => ['python3', ['-m', 'zipfile', '-e', archive, folder]],
};

// Copies saved all at once by the buttons, one named with a backslash: the
// archive holds no ZIP64 field or record, says it was made on Unix with
// plain files readable by all, and every unzipper unpacks every byte of
// every copy. All but bsdtar keep the backslash in the name; bsdtar makes a
// folder of it in a name without a slash, whatever the archive says.
export async function archive_names(cases) {
	const contents = case_files(cases);
	const names = ['back\\slash.djvu', 'plain.djvu'];
	const chosen = path.join(work, 'archive-chosen'), native = path.join(work, 'archive-native');
	write_files([chosen, native], {[names[0]]: 'above', [names[1]]: 'bundle'}, contents);
	const other = await new_tab(without_pickers);
	await other.setInputFiles('#file-input', names.map((name) => path.join(chosen, name)));
	await other.click('#lower');
	await other.waitForFunction(() => / failed\.$/.test(document.getElementById('summary').textContent));
	const [download] = await Promise.all([other.waitForEvent('download'), other.click('#save-all')]);
	const archive = path.join(work, 'names.zip');
	await download.saveAs(archive);
	await other.close();

	const got = {description: describe(archive), unzipped: {}};
	for (const [unzipper, command] of Object.entries(unzippers)) {
		const folder = path.join(work, 'names ' + unzipper);
		fs.mkdirSync(folder);
		const [program, args] = command(archive, folder);
		got.unzipped[unzipper] = {status: spawnSync(program, args).status, files: read_tree(folder)};
	}
	const lowered = names.map((name) => {
		native_run(native, '22', name);
		return fs.readFileSync(path.join(native, name));
	});
	let offset = 0;
	const members = names.map((name, i) => {
		const size = lowered[i].length;
		const member = {name, system: 3, made: 20, needs: 20, flags: 0x800, extra: '', mode: '0o100644', size, offset,
			local: {needs: 20, flags: 0x800, size, extra: ''}};
		offset += 30 + Buffer.byteLength(name) + size;
		return member;
	});
	const as_named = {files: {[names[0]]: lowered[0].toString('base64'), [names[1]]: lowered[1].toString('base64')}};
	const as_folder = {files: {'back/slash.djvu': lowered[0].toString('base64'), [names[1]]: lowered[1].toString('base64')}};
	if (!differ('the archive: its fields, and what each unzipper makes of it', got, {
		description: {members, 'zip64 end': false, bad: null},
		unzipped: {'Info-ZIP unzip': {status: 0, ...as_named}, 'bsdtar': {status: 0, ...as_folder},
			'7-Zip': {status: 0, ...as_named}, 'Python\'s zipfile': {status: 0, ...as_named}},
	}))
		console.log('the archive: no ZIP64, made on Unix, a backslash kept by unzip, 7-Zip and Python, a folder to bsdtar');
}

// An archive of a copy of 4.25 GiB and a small one after it, made by the
// page's ZIP writer: ZIP64's fields are there for the large copy's sizes
// and the small one's offset, its end records too, and the archive reads
// whole in Info-ZIP's unzip and Python's zipfile. The large copy is zeros,
// so that the archive can be rebuilt here as a sparse file from the bytes
// around it.
export async function large_archive() {
	const large = 68 * 2 ** 26;
	const got = await page.evaluate(async (large) => {
		const zeros = new Blob([new Uint8Array(2 ** 26)]);
		const archive = await zip_archive([{name: 'large.djvu', file: new Blob(Array(large / zeros.size).fill(zeros))},
			{name: 'after.djvu', file: new Blob(['after the large one\n'])}]);
		return {size: archive.size, head: await test.b64(archive.slice(0, 4096)),
			tail: await test.b64(archive.slice(archive.size - (1 << 20)))};
	}, large);
	const archive = path.join(work, 'large.zip');
	const fd = fs.openSync(archive, 'w');
	fs.ftruncateSync(fd, got.size);
	fs.writeSync(fd, Buffer.from(got.head, 'base64'), 0, 4096, 0);
	fs.writeSync(fd, Buffer.from(got.tail, 'base64'), 0, 1 << 20, got.size - (1 << 20));
	fs.closeSync(fd);
	const tested = spawnSync('unzip', ['-tq', archive], {encoding: 'utf8'});
	const le64 = (n) => {
		const bytes = Buffer.alloc(8);
		bytes.writeBigUInt64LE(BigInt(n));
		return bytes.toString('hex');
	};
	const sizes = '01001000' + le64(large) + le64(large);
	const after = 30 + 'large.djvu'.length + 20 + large;
	if (!differ('a copy of 4.25 GiB in the archive', {description: describe(archive), unzip: tested.stdout.trim()}, {
		description: {members: [
			{name: 'large.djvu', system: 3, made: 45, needs: 45, flags: 0x800, extra: sizes, mode: '0o100644', size: large,
				offset: 0, local: {needs: 45, flags: 0x800, size: 0xFFFFFFFF, extra: sizes}},
			{name: 'after.djvu', system: 3, made: 45, needs: 45, flags: 0x800, extra: '01000800' + le64(after),
				mode: '0o100644', size: 20, offset: after, local: {needs: 20, flags: 0x800, size: 20, extra: ''}},
		], 'zip64 end': true, bad: null},
		unzip: `No errors detected in compressed data of ${archive}.`,
	}))
		console.log('a copy of 4.25 GiB in the archive: ZIP64 for its sizes and the next one\'s offset, read whole');
}
