// The page's queue of requests to its worker: their order and turns, permission first, reads for the worker, what scripts may give.
import './helpers.mjs';
import {engine_on} from '../../web/engine.js';
import assert from 'node:assert/strict';
import {test} from 'node:test';

// A worker that keeps what it is sent, and answers when told to.
function fake_worker() {
	const sent = [];
	const port = {postMessage: (message, transfer) => sent.push(transfer ? {message, transfer} : message), onmessage: null};
	const from_worker = (data) => port.onmessage({data});
	return {port, sent, from_worker};
}
// Until every promise that can settle has settled.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
const reply = (name, status = 0) => ({name, status, stdout: '', stderr: '', file: null, pages: 0, changed: false,
	versions: {}});

// Each run sends one request at a time, the next once the one before is
// answered, and tells its progress after each; two runs at once (the
// buttons and a script) each get their own replies, by id, in whatever
// order the worker answers them.
test('one request at a time, each run its own replies', async () => {
	const {port, sent, from_worker} = fake_worker();
	const engine = engine_on(port, Promise.resolve(), new Blob(['x']));
	const files = ['a.djvu', 'b.djvu', 'c.djvu'].map((name) => new File(['x'], name));
	const progress = [];
	const first = engine.run(files.slice(0, 2).map((item) => ({item, name: 'dir/' + item.name})), 24, false,
		(result, done, all) => progress.push([result.name, done, all]));
	const second = engine.check([files[2]], 21n);
	// What was sent since the last look.
	const taken = () => sent.splice(0);
	await settled();
	const requests = taken();
	from_worker({id: 1, reply: reply('c.djvu')});
	await settled();
	requests.push('replied 1', ...taken());
	from_worker({id: 0, reply: reply('dir/a.djvu', 10)});
	await settled();
	requests.push('replied 0', ...taken());
	from_worker({id: 2, reply: reply('dir/b.djvu')});
	assert.deepEqual({requests, first: await first, second: await second, progress}, {
		requests: [
			{item: files[0], name: 'dir/a.djvu', version: '24', write: false, id: 0},
			{item: files[2], name: 'c.djvu', version: '21', write: false, id: 1},
			'replied 1',
			'replied 0',
			{item: files[1], name: 'dir/b.djvu', version: '24', write: false, id: 2},
		],
		first: [reply('dir/a.djvu', 10), reply('dir/b.djvu')],
		second: [reply('c.djvu')],
		progress: [['dir/a.djvu', 1, 2], ['dir/b.djvu', 2, 2]],
	});
});

// Nothing is sent before the worker has the tool; a target alone is a
// request with no file; a script's runs lower to 22 unless told.
test('the tool first, the target alone, 22 by default', async () => {
	const {port, sent, from_worker} = fake_worker();
	let ready;
	const engine = engine_on(port, new Promise((resolve) => {
		ready = resolve;
	}), new Blob(['x']));
	const file = new File(['x'], 'a.djvu');
	const tried = engine.try_version('1e3');
	const lowered = engine.lower(new Set([file]));
	await settled();
	const before = sent.length;
	ready();
	await settled();
	from_worker({id: 0, reply: reply(null, 10)});
	from_worker({id: 1, reply: reply('a.djvu')});
	assert.deepEqual({before, sent, tried: await tried, lowered: await lowered}, {
		before: 0,
		sent: [{item: null, name: null, version: '1e3', write: false, id: 0},
			{item: file, name: 'a.djvu', version: '22', write: true, id: 1}],
		tried: reply(null, 10),
		lowered: [reply('a.djvu')],
	});
});

// A handle as the browser gives it, which records what is asked of it.
function handle(log, name, permission) {
	return {kind: 'file', name, getFile: () => {},
		queryPermission: async ({mode}) => {
			log.push(`query ${name} ${mode}`);
			return permission === 'granted' ? 'granted' : 'prompt';
		},
		requestPermission: async ({mode}) => {
			log.push(`request ${name} ${mode}`);
			if (permission === 'throws')
				throw new DOMException('no gesture', 'SecurityError');
			return permission;
		}};
}

// Lowering asks for permission once a folder, or once a file outside one,
// all before the first request, while the button's press still counts;
// it then removes the browser's leftovers beside the files, and a file
// the user did not let the page write is sent as no file (the tool's
// open fails). Checking asks nothing.
test('permission asked first, once a folder, and leftovers removed', async () => {
	const log = [];
	const {port, sent, from_worker} = fake_worker();
	port.postMessage = (message) => {
		log.push(`request ${message.id}: ${message.name} ${message.item === null ? 'without its file' : ''}`.trim());
		sent.push(message);
	};
	const engine = engine_on(port, Promise.resolve(), new Blob(['x']));
	const parent = {kind: 'directory', name: 'shelf',
		values: async function* () {
			yield {kind: 'file', name: 'book.djvu'};
			yield {kind: 'file', name: 'book.djvu.crswap'};
			yield {kind: 'directory', name: 'old.djvu.crswap'};
			yield {kind: 'file', name: 'notes.txt.crswap'};
		},
		removeEntry: async (name) => log.push(`remove ${name}`)};
	const folder = handle(log, 'library', 'granted');
	const entries = [
		{item: handle(log, 'one.djvu', 'denied'), name: 'library/shelf/one.djvu', folder, parent},
		{item: handle(log, 'two.djvu', 'denied'), name: 'library/shelf/two.djvu', folder, parent},
		{item: handle(log, 'alone.djvu', 'denied'), name: 'alone.djvu'},
		{item: handle(log, 'thrown.djvu', 'throws'), name: 'thrown.djvu'},
		{item: new File(['x'], 'copy.djvu'), name: 'copy.djvu'},
	];
	const lowering = engine.run(entries, 22, true);
	for (let id = 0; id < entries.length; id++) {
		await settled();
		from_worker({id, reply: reply(entries[id].name)});
	}
	await lowering;
	const checking = engine.run(entries, 22, false);
	for (let id = entries.length; id < 2 * entries.length; id++) {
		await settled();
		from_worker({id, reply: reply(entries[id - entries.length].name)});
	}
	await checking;
	assert.deepEqual(log, [
		'query library readwrite',
		'query alone.djvu readwrite', 'request alone.djvu readwrite',
		'query thrown.djvu readwrite', 'request thrown.djvu readwrite',
		'remove book.djvu.crswap',
		'request 0: library/shelf/one.djvu', 'request 1: library/shelf/two.djvu',
		'request 2: alone.djvu without its file', 'request 3: thrown.djvu without its file', 'request 4: copy.djvu',
		'request 5: library/shelf/one.djvu', 'request 6: library/shelf/two.djvu', 'request 7: alone.djvu',
		'request 8: thrown.djvu', 'request 9: copy.djvu',
	]);
});

// A block the worker cannot read, read here and handed over (its buffer
// transferred); a read that fails here says why, and where this thread
// reads no File at all either, says so as the browser's refusal.
test('reads for the worker', async () => {
	const probes = {readable: new Blob(['x']),
		unreadable: {arrayBuffer: () => Promise.reject(new DOMException('no', 'NotReadableError'))}};
	const got = {};
	for (const [kind, probe] of Object.entries(probes)) {
		const {port, sent, from_worker} = fake_worker();
		engine_on(port, Promise.resolve(), probe);
		const failing = (name) => ({slice: () => ({arrayBuffer: () => Promise.reject(new DOMException('said ' + name, name))})});
		from_worker({read: {id: 7, file: new Blob(['0123456789']), offset: 3, length: 4}});
		from_worker({read: {id: 8, file: new Blob(['0123']), offset: 2, length: 10}});
		from_worker({read: {id: 9, file: failing('NotReadableError'), offset: 0, length: 1}});
		from_worker({read: {id: 10, file: failing('NotFoundError'), offset: 0, length: 1}});
		await settled();
		got[kind] = sent.map((sent) => ('transfer' in sent
			? {answer: sent.message.answer, text: Buffer.from(sent.message.bytes).toString(),
				transferred: sent.transfer.length === 1 && sent.transfer[0] === sent.message.bytes}
			: sent)).sort((a, b) => a.answer - b.answer);
	}
	const answers = (refusal) => [{answer: 7, text: '3456', transferred: true}, {answer: 8, text: '23', transferred: true},
		{answer: 9, error: {name: refusal, message: 'said NotReadableError'}},
		{answer: 10, error: {name: 'NotFoundError', message: 'said NotFoundError'}}];
	assert.deepEqual(got, {readable: answers('NotReadableError'), unreadable: answers('NotAllowedError')});
});

// What scripts give is refused as Web APIs refuse a bad argument.
test('what scripts may give', async () => {
	const {port} = fake_worker();
	const engine = engine_on(port, Promise.resolve(), new Blob(['x']));
	const refusals = [];
	for (const [call, items] of [['lower', null], ['check', 'book.djvu'], ['lower', {length: 1, 0: new File([], 'a')}],
		['check', [new File([], 'a'), new Blob([])]], ['lower', [{name: 'a.djvu', kind: 'file'}]]])
		await engine[call](items).then(() => refusals.push('taken'),
			(error) => refusals.push(`${error.constructor.name}: ${error.message}`));
	assert.deepEqual(refusals, [
		'TypeError: levelcap.lower: the items are not a list of Files or FileSystemFileHandles',
		'TypeError: levelcap.check: the items are not a list of Files or FileSystemFileHandles',
		'TypeError: levelcap.lower: the items are not a list of Files or FileSystemFileHandles',
		'TypeError: levelcap.check: item 1 is not a File or a FileSystemFileHandle',
		'TypeError: levelcap.lower: item 0 is not a File or a FileSystemFileHandle',
	]);
});
