// The tool itself in the worker's modules, run in Node as the page runs it where its worker reads no File: names, lines, copies as the command line's.
// usage: LEVELCAP_TOOL=build/levelcap LEVELCAP_WASM=build/levelcap.wasm node --test tool.test.mjs
import './helpers.mjs';
import {program, work_folder} from './helpers.mjs';
import {answered, start} from '../../web/worker_page.js';
import {lower} from '../../web/worker_requests.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

const tool = path.resolve(process.env.LEVELCAP_TOOL), wasm = process.env.LEVELCAP_WASM;
const work = work_folder();

// The page's side of the worker, as the worker sees it: each block it
// asks for is read and handed over, as the page does for a worker that
// reads no File (WebKit's, from disk). Node's worker reads no File
// either: it has no FileReaderSync.
globalThis.self = {postMessage: ({read}) => {
	read.file.slice(read.offset, read.offset + read.length).arrayBuffer()
		.then((bytes) => answered({answer: read.id, bytes}));
}};
start(new WebAssembly.Module(fs.readFileSync(wasm)), new Blob(['x']));

// A page of one INFO chunk, of version 26 (its bytes 4 and 5: 26 and 0).
const page = Buffer.concat([Buffer.from('AT&TFORM'), Buffer.from([0, 0, 0, 22]), Buffer.from('DJVUINFO'),
	Buffer.from([0, 0, 0, 10, 0, 100, 0, 100, 26, 0, 44, 1, 22, 0])]);

// Each name as the page gives it and as it is given at a shell, with a
// target: a name that reads as the option (given as ./NAME), one with a
// line break, a target refused, a file cut short.
test('names, lines and copies as the command line\'s', async () => {
	const cases = [
		['--version=30.djvu', '22', page],
		['--version=', '24', page],
		['book\nwith a line break.djvu', '22', page],
		['book.djvu', '18', page],
		['short.djvu', '22', page.subarray(0, 26)],
	];
	const got = [], expected = [];
	for (const [name, version, bytes] of cases) {
		const reply = await lower({id: 0, item: new File([bytes], name), name, version, write: true});
		got.push({name, status: reply.status, stdout: reply.stdout, stderr: reply.stderr, pages: reply.pages,
			copy: reply.file && Buffer.from(await reply.file.arrayBuffer()).toString('hex')});
		const folder = fs.mkdtempSync(path.join(work, 'native-'));
		fs.writeFileSync(path.join(folder, name), bytes);
		const given = name.startsWith('--version=') ? './' + name : name;
		const run = program(tool, ['--version=' + version, given], {cwd: folder});
		const after = fs.readFileSync(path.join(folder, name));
		expected.push({name, status: run.status, stdout: run.stdout, stderr: run.stderr,
			pages: run.stdout.split('converting version').length - 1, copy: after.equals(bytes) ? null : after.toString('hex')});
	}
	assert.deepEqual(got, expected);
});
