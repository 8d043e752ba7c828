// The ZIP writer of "Save all": what Python's zipfile reads of its fields, and every byte each unzipper unpacks; ZIP64 only where needed.
import './helpers.mjs';
import {program, tree, work_folder} from './helpers.mjs';
import {crc32} from '../../web/crc32.js';
import {zip_archive, zip_parts} from '../../web/zip.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const work = work_folder();
const describer = fileURLToPath(new URL('../browser/zip_describe.py', import.meta.url));
const describe = (archive, ...options) => {
	const run = program('python3', [describer, ...options, archive]);
	assert.equal(run.status, 0, run.stderr);
	return JSON.parse(run.stdout);
};
// A date the archive's fields hold to the even second, as the page's clock gives it.
const now = new Date(2024, 0, 2, 3, 4, 6);
const hex = (text) => Buffer.from(text).toString('hex');

// What each unzipper makes of an archive, unpacked into a folder of its own.
const unzippers = {
	'Info-ZIP unzip': (archive, folder) => ['unzip', ['-q', archive, '-d', folder]],
	'bsdtar': (archive, folder) => ['bsdtar', ['-xf', archive, '-C', folder]],
	'Python\'s zipfile': (archive, folder) => ['python3', ['-m', 'zipfile', '-e', archive, folder]],
};

// A member's fields as zip_describe.py gives them, for an archive without
// ZIP64: made on Unix (3) by version 2.0, names in UTF-8 (0x800), plain
// files readable by all.
const plain = (name, size, offset) => ({name, system: 3, made: 20, needs: 20, flags: 0x800, extra: '',
	mode: '0o100644', size, offset, local: {needs: 20, flags: 0x800, size, extra: ''}});

// Names of every kind the page gives: a path from a chosen folder, letters
// beyond ASCII, a backslash, which bsdtar alone makes a folder of in a
// name without a slash, and an empty copy.
test('copies of every kind of name, unpacked by every unzipper', async () => {
	const files = [
		{name: 'library/book.djvu', text: 'AT&TFORM lowered\n'},
		{name: 'Bücher/łódź.djvu', text: 'two\n'},
		{name: 'back\\slash.djvu', text: 'three\n'},
		{name: 'empty.djvu', text: ''},
	];
	const archive = path.join(work, 'names.zip');
	const blob = await zip_archive(files.map(({name, text}) => ({name, file: new Blob([text])})), now);
	fs.writeFileSync(archive, Buffer.from(await blob.arrayBuffer()));
	let offset = 0;
	const members = files.map(({name, text}) => {
		const member = plain(name, text.length, offset);
		offset += 30 + Buffer.byteLength(name) + text.length;
		return member;
	});
	const got = {type: blob.type, description: describe(archive), unzipped: {}};
	for (const [unzipper, command] of Object.entries(unzippers)) {
		const folder = path.join(work, 'names ' + unzipper);
		fs.mkdirSync(folder);
		const [name, args] = command(archive, folder);
		got.unzipped[unzipper] = {...program(name, args), files: tree(folder)};
	}
	const as_named = Object.fromEntries(files.map(({name, text}) => [name, hex(text)]));
	const as_folders = {...as_named, 'back/slash.djvu': as_named['back\\slash.djvu']};
	delete as_folders['back\\slash.djvu'];
	const sorted = (files) => Object.fromEntries(Object.entries(files).sort(([a], [b]) => (a < b ? -1 : 1)));
	const unpacked = (files) => ({status: 0, stdout: '', stderr: '', files: sorted(files)});
	assert.deepEqual(got, {type: 'application/zip', description: {members, 'zip64 end': false, bad: null},
		unzipped: {'Info-ZIP unzip': unpacked(as_named), 'bsdtar': unpacked(as_folders),
			'Python\'s zipfile': unpacked(as_named)}});
});

// The archive of members of these sizes, written as its headers alone
// into a sparse file as long as the archive. The members' bytes are never
// read: only a size stands for each, and its CRC-32 is left 0 (which is
// that of an empty copy).
async function layout(archive, sizes) {
	const members = sizes.map(([name, size]) => ({name, file: {size}, crc: 0}));
	// Headers next to each other go in one write.
	const fd = fs.openSync(archive, 'w');
	let at = 0, run = [], run_at = 0;
	const write = () => {
		fs.writeSync(fd, Buffer.concat(run), 0, at - run_at, run_at);
		run = [];
	};
	for (const part of zip_parts(/** @type {any} */ (members), now)) {
		if (!(part instanceof Uint8Array) && part.size > 0) {
			write();
			run_at = at + part.size;
		} else if (part instanceof Uint8Array) {
			run.push(part);
		}
		at += part instanceof Uint8Array ? part.length : part.size;
	}
	write();
	fs.ftruncateSync(fd, at);
	fs.closeSync(fd);
	return at;
}
const le64 = (n) => {
	const bytes = Buffer.alloc(8);
	bytes.writeBigUInt64LE(BigInt(n));
	return bytes.toString('hex');
};

// A copy of 4.25 GiB gives its sizes in ZIP64's field alone, in its local
// header and in the directory; the copy after it, small, gives there its
// offset beyond 4 GiB; the archive ends with ZIP64's records. Info-ZIP's
// unzip lists both from the directory.
test('ZIP64 for a copy of 4 GiB or more and an offset beyond 4 GiB', async () => {
	const large = 68 * 2 ** 26;
	const archive = path.join(work, 'large.zip');
	await layout(archive, [['large.djvu', large], ['after.djvu', 0]]);
	const sizes = '01001000' + le64(large) + le64(large);
	const after = 30 + 'large.djvu'.length + 20 + large;
	assert.deepEqual({description: describe(archive, '--layout'), listed: program('unzip', ['-Z1', archive])}, {
		description: {members: [
			{name: 'large.djvu', system: 3, made: 45, needs: 45, flags: 0x800, extra: sizes, mode: '0o100644', size: large,
				offset: 0, local: {needs: 45, flags: 0x800, size: 0xFFFFFFFF, extra: sizes}},
			{name: 'after.djvu', system: 3, made: 45, needs: 45, flags: 0x800, extra: '01000800' + le64(after),
				mode: '0o100644', size: 0, offset: after, local: {needs: 20, flags: 0x800, size: 0, extra: ''}},
		], 'zip64 end': true},
		listed: {status: 0, stdout: 'large.djvu\nafter.djvu\n', stderr: ''},
	});
	// Just below: the largest copy whose archive's directory still starts
	// below 4 GiB (at 4 GiB less two bytes) needs no ZIP64.
	const fits = 2 ** 32 - 2 - 30 - 'fits.djvu'.length;
	await layout(archive, [['fits.djvu', fits]]);
	assert.deepEqual(describe(archive, '--layout'), {members: [plain('fits.djvu', fits, 0)], 'zip64 end': false});
});

// 65,535 copies and more fill the end record's count, which then says to
// look for ZIP64's; one copy fewer fits. Empty copies: unzip checks them
// all, and Python's zipfile reads every name, in order, and the end.
test('ZIP64 from 65,535 copies on', async () => {
	const read = 'import sys, zipfile\n' +
		'with open(sys.argv[1], "rb") as archive, zipfile.ZipFile(archive) as zip:\n' +
		'    names = [info.filename for info in zip.infolist()]\n' +
		'    archive.seek(-22 - 20, 2)\n' +
		'    print(len(names), names == ["%d.djvu" % i for i in range(len(names))], archive.read(4) == b"PK\\x06\\x07")\n';
	const got = {}, expected = {};
	for (const count of [65534, 65535]) {
		const archive = path.join(work, count + '.zip');
		await layout(archive, Array.from({length: count}, (_, i) => [i + '.djvu', 0]));
		got[count] = {read: program('python3', ['-c', read, archive]), tested: program('unzip', ['-tq', archive])};
		expected[count] = {read: {status: 0, stdout: `${count} True ${count === 65535 ? 'True' : 'False'}\n`, stderr: ''},
			tested: {status: 0, stdout: `No errors detected in compressed data of ${archive}.\n`, stderr: ''}};
	}
	assert.deepEqual(got, expected);
});
