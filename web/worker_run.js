// One run of the tool on one file: its calls to the system answered, its reads, writes and output kept.
import {E, Exit, FED_BYTES, FILE, HELD_BYTES, Missing, can_wait, changed_on_disk} from "./worker_base.js";
import {page_read, read_by_page, read_error, tool} from "./worker_page.js";
import {file_bytes, replaying} from "./worker_reads.js";

/** @typedef {import("./worker_reads.js").Read} Read */
/** @typedef {import("./worker_reads.js").Bytes} Bytes */
/**
 * How a run goes: see run.
 * @typedef {{open_error?: number, fail?: Failure | null, first_write?: (() => void) | null, record?: boolean,
 *   replay?: Read[] | null, fed_bytes?: Bytes | null}} Options
 * @typedef {{at: "write" | "close", error: number}} Failure
 * @typedef {{status: number, stdout: string, stderr: string, writes: Map<number, number>, pages: number,
 *   changed: boolean, reads: Read[]}} Result
 */
// One run of the tool on one file. file is the File read, or null when
// it could not be had: open_error then says why. Of the options,
// fail makes every write ("write") or the close ("close") fail with its
// error; first_write is called at the first write; record keeps the
// reads made before the first write, as many as HELD_BYTES holds, and
// replay gives such reads of an earlier run again before the file is
// read; fed_bytes gives the bytes the page read (given_bytes). Returns
// (or, where runs can wait, promises) the status, both streams' bytes
// as text, the writes, byte by byte, offset to value, how
// many pages were lowered (one write a page), whether a read found the
// file changed on disk, and the reads recorded.
/** @param {string[]} args @param {Blob | null} file @param {Options} options @returns {Result | Promise<Result>} */
export function run(args, file, {open_error = 0, fail = null, first_write = null, record = false, replay = null,
	fed_bytes = null} = {}) {
	if (file && read_by_page && !can_wait && !fed_bytes)
		return run_read_by_page(args, file, {fail, first_write, record, replay});
	/** @type {Uint8Array[][]} */
	const out = [[], []];
	/** @type {Map<number, number>} */
	const writes = new Map();
	let pages = 0, changed = false;
	/** @type {Read[]} */
	const reads = [];
	let read_bytes = 0;
	let highest_write = -1;
	/** @type {WebAssembly.Memory | null} */
	let memory = null;
	// The run's memory, once its instance is made (a cast: the calls that
	// read it come from the instance, after memory is set).
	const buffer = () => /** @type {WebAssembly.Memory} */ (memory).buffer;
	// One view of the run's memory, made again only once the memory has
	// grown (its old buffer then has no bytes): a view made at every read
	// and every piece of text costs WebKit more than the read.
	let memory_view = new Uint8Array(0);
	const bytes = () => (memory_view.byteLength > 0 ? memory_view : (memory_view = new Uint8Array(buffer())));
	const source = file ? fed_bytes || (replay ? replaying(replay, file) : file_bytes(file, can_wait))
		: null;
	const decoder = new TextDecoder();
	const encoded = args.map((a) => new TextEncoder().encode(a + "\0"));
	const view = () => new DataView(buffer());
	// WASI's calls the tool makes, by their own names; each gets addresses
	// in the run's memory and returns an error number.
	const wasi = {
		/** @param {number} count @param {number} size */
		args_sizes_get(count, size) {
			view().setUint32(count, encoded.length, true);
			view().setUint32(size, encoded.reduce((n, a) => n + a.length, 0), true);
			return 0;
		},
		/** @param {number} pointers @param {number} to */
		args_get(pointers, to) {
			for (let i = 0; i < encoded.length; i++) {
				view().setUint32(pointers + 4 * i, to, true);
				bytes().set(encoded[i], to);
				to += encoded[i].length;
			}
			return 0;
		},
		/** @param {number} fd @param {number} iovs @param {number} count @param {number} written */
		fd_write(fd, iovs, count, written) {
			let total = 0;
			for (let i = 0; i < count; i++) {
				const at = view().getUint32(iovs + 8 * i, true);
				const length = view().getUint32(iovs + 8 * i + 4, true);
				if (fd === 1 || fd === 2)
					out[fd - 1].push(bytes().slice(at, at + length));
				total += length;
			}
			view().setUint32(written, total, true);
			return fd === 1 || fd === 2 ? 0 : E.BADF;
		},
		fd_seek() { return E.BADF; },
		fd_close() { return 0; },
		/** @param {number} status @returns {never} */
		proc_exit(status) { throw new Exit(status); },
	};
	// Bytes read, as the tool sees them: bytes written meanwhile read
	// as written.
	/** @param {Uint8Array} got @param {number} at @param {number} offset */
	function deliver(got, at, offset) {
		if (record && writes.size === 0 && read_bytes + got.length <= HELD_BYTES) {
			reads.push({offset, bytes: got.slice()});
			read_bytes += got.length;
		}
		if (offset <= highest_write) {
			got = got.slice();
			for (let i = 0; i < got.length; i++) {
				const written = writes.get(offset + i);
				if (written !== undefined)
					got[i] = written;
			}
		}
		bytes().set(got, at);
		return got.length;
	}
	const file_size = file ? file.size : 0;
	// The calls the tool makes to the page (platform_wasm.cpp): addresses
	// in the run's memory, file offsets and counts; each returns a count,
	// or an error number below zero.
	const page = {
		/** @param {number} name @param {number} length */
		open(name, length) {
			const given = decoder.decode(bytes().slice(name, name + length));
			if (given !== args[args.length - 1])
				return -E.NOENT;
			// No file has an empty name.
			if (given === "")
				return -E.NOENT;
			return file ? FILE : -open_error;
		},
		/** @param {number} fd */
		length(fd) { return fd === FILE ? file_size : -E.BADF; },
		/**
		 * @param {number} fd @param {number} at @param {number} count @param {number} offset
		 * @returns {number | Promise<number>}
		 */
		read(fd, at, count, offset) {
			if (fd !== FILE || !source)
				return -E.BADF;
			/** @param {unknown} error */
			const failed = (error) => {
				const number = read_error(error);
				changed = changed || number === E.STALE;
				return -number;
			};
			try {
				const got = source.get(offset, count);
				return got instanceof Promise ? got.then((bytes) => deliver(bytes, at, offset), failed)
					: deliver(got, at, offset);
			} catch (error) {
				if (error instanceof Missing)
					throw error;
				return failed(error);
			}
		},
		/** @param {number} fd @param {number} at @param {number} count @param {number} offset */
		write(fd, at, count, offset) {
			if (fd !== FILE)
				return -E.BADF;
			if (fail && fail.at === "write")
				return -fail.error;
			if (writes.size === 0 && first_write)
				first_write();
			const data = bytes().subarray(at, at + count);
			for (let i = 0; i < count; i++)
				writes.set(offset + i, data[i]);
			highest_write = Math.max(highest_write, offset + count - 1);
			pages++;
			return 0;
		},
		/** @param {number} fd */
		close(fd) {
			if (fd !== FILE)
				return -E.BADF;
			return fail && fail.at === "close" ? -fail.error : 0;
		},
		clock() { return performance.now(); },
		/** @param {number} stream @param {number} at @param {number} length */
		text(stream, at, length) {
			out[stream - 1].push(bytes().slice(at, at + length));
			return 0;
		},
	};
	const levelcap = can_wait ? {...page, read: new WebAssembly.Suspending(page.read)} : page;
	// Casts: the worker has the tool before any request (start), and the
	// tool exports its memory and _start, which the library cannot know.
	const instance = new WebAssembly.Instance(/** @type {WebAssembly.Module} */ (tool),
		{wasi_snapshot_preview1: wasi, levelcap});
	const exports = /** @type {{memory: WebAssembly.Memory, _start: () => void}} */ (instance.exports);
	memory = exports.memory;
	/** @param {number} status @returns {Result} */
	const ended = (status) => {
		if (source)
			source.close();
		/** @param {Uint8Array[]} pieces */
		const text = (pieces) => decoder.decode(join(pieces));
		return {status, stdout: text(out[0]), stderr: text(out[1]), writes, pages, changed, reads};
	};
	/** @param {unknown} error */
	const exited = (error) => {
		if (!(error instanceof Exit)) {
			if (source)
				source.close();
			throw error;
		}
		return ended(error.status);
	};
	// The file's first block is read before the run starts: the tool
	// takes a file whose first reads are slow for one on a network
	// share and holds back its writes until it has read the whole file,
	// while here the stream is what reads ahead, and the browser's copy
	// for writing in place is made best from the run's first write on.
	// A read that fails here fails again in the run, which reports it.
	if (can_wait)
		return Promise.resolve(source && !replay && source.get(0, 1)).catch(() => {})
			.then(() => WebAssembly.promising(exports._start)()).then(() => ended(0), exited);
	try {
		exports._start();
	} catch (error) {
		return exited(error);
	}
	return ended(0);
}

// The bytes of a File that the page reads, for a run that cannot wait
// for them: those that earlier tries of the run read (reads, offset to
// bytes, kept for the next), and the block the page read last. A read
// of any other bytes ends the try (Missing).
/**
 * @param {Blob} file @param {Map<number, Uint8Array>} reads
 * @param {{start: number, bytes: Uint8Array, error?: unknown}} block @returns {Bytes}
 */
function given_bytes(file, reads, block) {
	return {
		/** @param {number} offset @param {number} count */
		get(offset, count) {
			const end = Math.min(offset + count, file.size);
			const read = reads.get(offset);
			if (read && read.length >= end - offset)
				return read.subarray(0, Math.max(end - offset, 0));
			if (offset >= end)
				return new Uint8Array(0);
			if (offset >= block.start && end <= block.start + block.bytes.length) {
				const bytes = block.bytes.slice(offset - block.start, end - block.start);
				reads.set(offset, bytes);
				return bytes;
			}
			// A block read here that ends short: its read failed, or the
			// file is shorter than its File says.
			if (offset === block.start)
				throw block.error || changed_on_disk();
			throw new Missing(offset);
		},
		close() {},
	};
}

// A run on a File that the page reads, where a run cannot wait in the
// middle (no JavaScript Promise Integration, as in WebKit): each time it
// needs bytes the page has not read, the page reads a block of
// FED_BYTES there and the run starts again from the beginning. It is
// the same run every time: its writes stay here until it ends, and what
// a try printed goes with it. A new start costs little: the tool reads
// 64 bytes a header, and each try's reads are kept and given again to
// the next, so only the last block is held. A run whose timing makes it
// read otherwise (prefetch.cpp) is given every read it made before, by
// offset, so that the tries always come to an end.
/** @param {string[]} args @param {Blob} file @param {Options} options @returns {Promise<Result>} */
async function run_read_by_page(args, file, options) {
	/** @type {Map<number, Uint8Array>} */
	const reads = new Map();
	for (const read of options.replay || [])
		reads.set(read.offset, read.bytes);
	/** @param {number} offset */
	const read_block = (offset) => page_read(file, offset, FED_BYTES).then((bytes) => ({start: offset, bytes}),
		(/** @type {unknown} */ error) => ({start: offset, bytes: new Uint8Array(0), error}));
	let block = await read_block(0);
	// The browser's copy for writing in place is asked for once.
	let opened = false;
	const first_write_once = options.first_write;
	const first_write = first_write_once && (() => {
		if (!opened)
			first_write_once();
		opened = true;
	});
	for (;;) {
		try {
			return run(args, file, {...options, first_write, replay: null,
				fed_bytes: given_bytes(file, reads, block)});
		} catch (error) {
			if (!(error instanceof Missing))
				throw error;
			block = await read_block(error.offset);
		}
	}
}

// The pieces of a stream's text, in one.
/** @param {Uint8Array[]} pieces */
function join(pieces) {
	const all = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
	let at = 0;
	for (const p of pieces) {
		all.set(p, at);
		at += p.length;
	}
	return all;
}

