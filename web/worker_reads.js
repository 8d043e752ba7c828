// How the worker reads a file: through a stream that runs ahead of the tool, or a block at a time.
// A file shorter than its File says: it changed on disk since it was
// chosen, as a browser that notices says with this error.
const changed_on_disk = () => new DOMException("The file changed on disk", "NotReadableError");

// The bytes of a file, asked for in file order. A browser answers each
// read about a millisecond after it is asked, however small, but streams
// a file at hundreds of megabytes a second; so the bytes come from one
// stream running ahead of the reads into a store that is used over and
// over, and a read the store holds costs a copy. get returns the bytes
// at offset, fewer only at the end of the file, as a view that lasts
// until the next call, or a promise of them; with wait false, never a
// promise: the store is then filled with a synchronous read of a block.
function file_bytes(file, wait) {
	let store = new Uint8Array(HELD_BYTES);
	// store[0, length) holds the file's bytes from start; a stream, when
	// there is one, goes on at start + length.
	let start = 0, length = 0, stream = null;

	function forget() {
		if (stream)
			stream.cancel().catch(() => {});
		stream = null;
		length = 0;
	}

	// Drops the bytes before offset.
	function pass(offset) {
		const passed = Math.min(Math.max(offset - start, 0), length);
		store.copyWithin(0, passed, length);
		length -= passed;
		start += passed;
	}

	// Makes the store hold at least size bytes, keeping the ones held.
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
	async function more(room) {
		if (!own_buffers) {
			const {done, value} = await stream.read();
			if (done)
				return false;
			make_room(Math.max(room, length + value.length));
			store.set(value, length);
			length += value.length;
			return true;
		}
		// The stream takes the store and gives it back with the bytes
		// it read after the ones held.
		let timer;
		const stalled = new Promise((resolve) => {
			timer = setTimeout(resolve, STALL_MS, null);
		});
		const read = stream.read(new Uint8Array(store.buffer, length, store.length - length));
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
		if (done)
			return false;
		length += value.length;
		return true;
	}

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
		store = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + room)));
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
function replaying(reads, file) {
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
		close: () => rest && rest.close(),
	};
}

