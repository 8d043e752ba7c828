// How the worker reads a file: through a stream that runs ahead of the tool, or a block at a time.
import {HELD_BYTES, SKIP_BYTES, STALL_MS, can_wait, changed_on_disk} from "./worker_base.js";
import {page_read, read_by_page} from "./worker_page.js";

/** A read a run made: its offset and the bytes it got. @typedef {{offset: number, bytes: Uint8Array}} Read */
/**
 * Bytes of a file by offset: get gives those at offset, count of them or
 * fewer at the end of the file, or a promise of them.
 * @typedef {{get: (offset: number, count: number) => Uint8Array | Promise<Uint8Array>, close: () => void}} Bytes
 */

// The bytes of a file, asked for in file order. A browser answers each
// read about a millisecond after it is asked, however small, but streams
// a file at hundreds of megabytes a second; so the bytes come from one
// stream running ahead of the reads into a store that is used over and
// over, and a read the store holds costs a copy. get returns the bytes
// at offset, fewer only at the end of the file, as a view that lasts
// until the next call, or a promise of them; with wait false, never a
// promise: the store is then filled with a synchronous read of a block.
/** @param {Blob} file @param {boolean} wait @returns {Bytes} */
export function file_bytes(file, wait) {
	let store = new Uint8Array(HELD_BYTES);
	// store[0, length) holds the file's bytes from start; a stream, when
	// there is one, goes on at start + length.
	let start = 0, length = 0;
	/** @type {ReadableStreamDefaultReader<Uint8Array> | ReadableStreamBYOBReader | null} */
	let stream = null;

	function forget() {
		if (stream)
			stream.cancel().catch(() => {});
		stream = null;
		length = 0;
	}

	// Drops the bytes before offset.
	/** @param {number} offset */
	function pass(offset) {
		const passed = Math.min(Math.max(offset - start, 0), length);
		store.copyWithin(0, passed, length);
		length -= passed;
		start += passed;
	}

	// Makes the store hold at least size bytes, keeping the ones held.
	/** @param {number} size */
	function make_room(size) {
		if (store.length >= size)
			return;
		const larger = new Uint8Array(size);
		larger.set(store.subarray(0, length));
		store = larger;
	}

	// Reads the stream's next bytes into the store after the ones held;
	// false at the end of the stream.
	let own_buffers = true;
	/** @param {number} room @returns {Promise<boolean>} */
	async function more(room) {
		if (stream === null)
			return false;
		if (!own_buffers) {
			// Without own buffers the stream's reader is a default one (a
			// cast: the checker does not tie the reader's kind to the flag).
			const {done, value} = await /** @type {ReadableStreamDefaultReader<Uint8Array>} */ (stream).read();
			if (done)
				return false;
			make_room(Math.max(room, length + value.length));
			store.set(value, length);
			length += value.length;
			return true;
		}
		// The stream takes the store and gives it back with the bytes
		// it read after the ones held.
		/** @type {ReturnType<typeof setTimeout> | undefined} */
		let timer;
		/** @type {Promise<null>} */
		const stalled = new Promise((resolve) => {
			timer = setTimeout(resolve, STALL_MS, null);
		});
		// With own buffers, a reader of the page's buffers (cast as above).
		const read = /** @type {ReadableStreamBYOBReader} */ (stream).read(new Uint8Array(store.buffer, length,
			store.length - length));
		const result = await Promise.race([read, stalled]);
		clearTimeout(timer);
		if (result === null) {
			// The held bytes went with the store: they are read again.
			read.catch(() => {});
			stream.cancel().catch(() => {});
			own_buffers = false;
			store = new Uint8Array(room);
			length = 0;
			stream = file.slice(start).stream().getReader();
			return true;
		}
		const {done, value} = result;
		if (value) {
			store = new Uint8Array(value.buffer);
		} else {
			store = new Uint8Array(room);
			length = 0;
		}
		if (done || !value)
			return false;
		length += value.length;
		return true;
	}

	/** @param {number} offset @param {number} end @param {number} room */
	async function fill(offset, end, room) {
		if (stream === null || offset < start || offset - (start + length) > SKIP_BYTES) {
			forget();
			start = offset;
			// The rest of a small file comes in one read: a stream
			// takes longer to start. Where the page reads, a block at a
			// time comes so.
			if (read_by_page || file.size - offset <= room) {
				store = read_by_page ? await page_read(file, offset, room)
					: new Uint8Array(await file.slice(offset).arrayBuffer());
				length = store.length;
				return;
			}
			stream = file.slice(offset).stream().getReader(own_buffers ? {mode: "byob"} : undefined);
		}
		pass(offset);
		make_room(room);
		try {
			while (start + length < end) {
				if (!await more(room)) {
					stream = null;
					return;
				}
				pass(offset);
			}
		} catch (error) {
			store = new Uint8Array(room);
			forget();
			throw error;
		}
	}

	const reader = wait ? null : new FileReaderSync();
	/** @param {number} offset @param {number} count */
	function get(offset, count) {
		const end = Math.min(offset + count, file.size);
		// Every byte up to end, or the file changed since it was chosen.
		const held = () => {
			if (offset < end && start + length < end)
				throw changed_on_disk();
			return store.subarray(Math.min(offset - start, length), Math.max(end - start, 0));
		};
		if (offset >= end || (offset >= start && end <= start + length))
			return held();
		const room = Math.max(HELD_BYTES, end - offset);
		if (wait)
			return fill(offset, end, room).then(held);
		forget();
		// A run that cannot wait has its reader (a cast: made when wait is false).
		store = new Uint8Array(/** @type {FileReaderSync} */ (reader).readAsArrayBuffer(file.slice(offset, offset + room)));
		start = offset;
		length = store.length;
		return held();
	}
	return {get, close: forget};
}

// The reads of an earlier run of the same tool on the same file, given
// again in the order it made them, then the file's own bytes: a run that
// fails where the earlier one wrote makes the same reads up to there,
// even when the file has changed on disk since.
/** @param {Read[]} reads @param {Blob} file @returns {Bytes} */
export function replaying(reads, file) {
	/** @type {Bytes | null} */
	let rest = null;
	return {
		get(offset, count) {
			const read = reads.shift();
			if (read && read.offset === offset && read.bytes.length <= count)
				return read.bytes;
			reads.length = 0;
			rest = rest || file_bytes(file, can_wait);
			return rest.get(offset, count);
		},
		close: () => {
			if (rest)
				rest.close();
		},
	};
}

