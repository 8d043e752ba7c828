// The page's rules for names: DjVu files, the browser's leftovers, the name the tool is given, the order of a folder, change lines counted.
import './helpers.mjs';
import {by_name, given_name, is_djvu, is_leftover} from '../../web/names.js';
import {versions_found} from '../../web/worker_requests.js';
import assert from 'node:assert/strict';
import {test} from 'node:test';

test('which names are DjVu files', () => {
	const names = ['book.djvu', 'book.djv', 'BOOK.DJVU', 'Book.DjV', 'book.djvu.bak', 'book.djvuu', 'book.dj', 'djvu',
		'.djvu', 'book.djvu.crswap'];
	assert.deepEqual(Object.fromEntries(names.map((name) => [name, is_djvu(name)])), {
		'book.djvu': true, 'book.djv': true, 'BOOK.DJVU': true, 'Book.DjV': true, 'book.djvu.bak': false,
		'book.djvuu': false, 'book.dj': false, 'djvu': false, '.djvu': true, 'book.djvu.crswap': false,
	});
});

// The browser's copies beside DjVu files, and the user's files that look
// like them.
test('which names are the browser\'s leftovers', () => {
	const names = ['book.djvu.crswap', 'book.djv.crswap', 'BOOK.DJVU.crswap', 'book.djvu.1.crswap', 'book.djvu.12.crswap',
		'book.djvu.CRSWAP', 'book.djvu.crswap.djvu', 'book.pdf.crswap', 'book.djvu.x.crswap', 'book.djvu.1.2.crswap',
		'.djvu.crswap', 'book.crswap', 'book.djvu'];
	assert.deepEqual(Object.fromEntries(names.map((name) => [name, is_leftover(name)])), {
		'book.djvu.crswap': true, 'book.djv.crswap': true, 'BOOK.DJVU.crswap': true, 'book.djvu.1.crswap': true,
		'book.djvu.12.crswap': true, 'book.djvu.CRSWAP': false, 'book.djvu.crswap.djvu': false, 'book.pdf.crswap': false,
		'book.djvu.x.crswap': false, 'book.djvu.1.2.crswap': false, '.djvu.crswap': true, 'book.crswap': false,
		'book.djvu': false,
	});
});

// A name the tool would take for its option is given as ./NAME; every
// other name as it is, whatever it holds.
test('the names given to the tool', () => {
	const names = ['--version=30.djvu', '--version=', '--version', '-v.djvu', '--help.djvu', './--version=30.djvu',
		'a/--version=30.djvu', ' --version=30.djvu', 'book.djvu', '', 'line\nbreak.djvu'];
	assert.deepEqual(names.map((name) => given_name(name)), ['./--version=30.djvu', './--version=', '--version',
		'-v.djvu', '--help.djvu', './--version=30.djvu', 'a/--version=30.djvu', ' --version=30.djvu', 'book.djvu', '',
		'line\nbreak.djvu']);
});

// The order of UTF-16 code units: capitals before small letters, "-"
// before digits, digits before letters, a name before its longer names.
test('the order of a folder\'s files', () => {
	const names = ['b.djvu', 'B.djvu', 'a10.djvu', 'a2.djvu', 'a.djvu', 'a-1.djvu', 'é.djvu', 'z.djvu', 'a.djvu.djvu'];
	assert.deepEqual(names.map((name) => ({name})).sort(by_name).map(({name}) => name),
		['B.djvu', 'a-1.djvu', 'a.djvu', 'a.djvu.djvu', 'a10.djvu', 'a2.djvu', 'b.djvu', 'z.djvu', 'é.djvu']);
});

// The pages of each version in a run's change lines, counted by the name
// the tool was given, whatever that name holds: a line break, the words
// of a change line, nothing at all.
test('the versions counted from the change lines', () => {
	const line = (name, from) => `${name}: converting version ${from} to 22\n`;
	const cases = [
		['book.djvu', line('book.djvu', 24) + line('book.djvu', 24) + line('book.djvu', 26)],
		['./--version=30.djvu', line('./--version=30.djvu', 25)],
		['a\nb: converting version 99 to 22\n.djvu', line('a\nb: converting version 99 to 22\n.djvu', 24)],
		['', line('', 23)],
		['book.djvu', ''],
		[null, ''],
		// Lines of another name stop the count.
		['book.djvu', line('book.djvu', 24) + line('other.djvu', 25) + line('book.djvu', 26)],
	];
	assert.deepEqual(cases.map(([given, stdout]) => versions_found(stdout, given)),
		[{24: 2, 26: 1}, {25: 1}, {24: 1}, {23: 1}, {}, {}, {24: 1}]);
});
