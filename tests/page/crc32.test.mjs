// The CRC-32 of the ZIP writer: known answers, and every length and split of a stream against Python's zlib.
import './helpers.mjs';
import {program} from './helpers.mjs';
import {crc32} from '../../web/crc32.js';
import assert from 'node:assert/strict';
import {test} from 'node:test';

test('known answers', async () => {
	const got = {};
	for (const text of ['', 'a', '123456789', 'The quick brown fox jumps over the lazy dog'])
		got[text] = (await crc32(new Blob([text]))).toString(16).padStart(8, '0');
	assert.deepEqual(got, {'': '00000000', 'a': 'e8b7be43', '123456789': 'cbf43926',
		'The quick brown fox jumps over the lazy dog': '414fa339'});
});

// Eight bytes at a time and the rest one by one: every length from 0 to
// 40 of bytes with every bit in use, whole and split into pieces of 1, 3,
// 7 and 13 bytes, as a stream may hand them over, each against the CRC
// that Python's zlib gives.
test('every length and every split, as zlib', async () => {
	const bytes = Uint8Array.from({length: 40}, (_, i) => (i * 151 + 7) & 0xFF);
	const lengths = Array.from({length: bytes.length + 1}, (_, n) => n);
	const python = program('python3', ['-c', 'import sys, zlib\n' +
		'data = bytes.fromhex(sys.argv[1])\n' +
		'print(" ".join("%08x" % zlib.crc32(data[:n]) for n in range(len(data) + 1)))', Buffer.from(bytes).toString('hex')]);
	assert.equal(python.status, 0, python.stderr);
	const expected = python.stdout.trim().split(' ');
	const got = {};
	for (const piece of [0, 1, 3, 7, 13]) {
		got[piece] = [];
		for (const n of lengths) {
			const parts = [];
			for (let at = 0; at < n; at += piece || n)
				parts.push(bytes.slice(at, piece ? Math.min(at + piece, n) : n));
			// What crc32 reads of a Blob: its stream, here in these pieces.
			const blob = {stream: () => new ReadableStream({start(controller) {
				parts.forEach((part) => controller.enqueue(part));
				controller.close();
			}})};
			got[piece].push((await crc32(/** @type {Blob} */ (blob))).toString(16).padStart(8, '0'));
		}
	}
	assert.deepEqual(got, {0: expected, 1: expected, 3: expected, 7: expected, 13: expected});
});
