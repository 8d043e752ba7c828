// The page's tests in Chromium: the ZIP archive of "Save all", read by every unzipper Debian has.
import {native_run, new_tab, without_pickers, work} from './chromium.mjs';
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
