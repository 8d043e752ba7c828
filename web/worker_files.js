// Around a file: its lowered copy, or its writing in place, checked, locked and taking turns.
import {E, HELD_BYTES, error_number} from "./worker_base.js";
import {file_bytes} from "./worker_reads.js";
import {run} from "./worker_run.js";

/** @typedef {import("./worker_run.js").Result} Result */
/** @typedef {import("./worker_run.js").Failure} Failure */
/** @typedef {import("./messages").Writing} Writing */
// The written bytes in pieces of the file, in file order: each piece
// reaches from a written byte to a later one, with the file's own bytes
// between them, as long as no gap reaches max_gap and no piece exceeds
// HELD_BYTES. Each piece's bytes are read when asked for (bytes()
// promises them), in file order, through one stream; close ends it.
/**
 * @param {Blob} file @param {Map<number, number>} writes @param {number} max_gap
 * @returns {{list: {start: number, end: number, bytes: () => Promise<Uint8Array<ArrayBuffer>>}[], close: () => void}}
 */
export function pieces(file, writes, max_gap) {
	const offsets = [...writes.keys()].sort((a, b) => a - b);
	/** @type {{start: number, end: number, first: number}[]} */
	const spans = [];
	offsets.forEach((offset, index) => {
		const last = spans[spans.length - 1];
		if (last && offset - last.end < max_gap && offset + 1 - last.start <= HELD_BYTES)
			last.end = offset + 1;
		else
			spans.push({start: offset, end: offset + 1, first: index});
	});
	const source = file_bytes(file, true);
	const list = spans.map(({start, end, first}, i) => ({
		start, end,
		bytes: async () => {
			const last = i + 1 < spans.length ? spans[i + 1].first : offsets.length;
			// A piece of written bytes alone needs no read.
			const bytes = last - first === end - start ? new Uint8Array(end - start)
				: (await source.get(start, end - start)).slice();
			for (let k = first; k < last; k++)
				// Each offset is a key of writes (a cast: get says it may not be).
				bytes[offsets[k] - start] = /** @type {number} */ (writes.get(offsets[k]));
			return bytes;
		},
	}));
	return {list, close: source.close};
}

// In place: the browser writes into a copy of the file (keepExistingData)
// and puts it in place of the file at the close; until then, and if
// anything fails, the file stays as it was. opening promises that
// copy's stream. The browser takes about a millisecond for each write
// and passes bytes from the page at about 100 MB/s, so pages closer
// than 64 KiB share a write, of up to HELD_BYTES; two writes are in
// flight at a time. unchanged tells whether the file on disk is still
// the one read. Returns null, or where it failed and why.
/**
 * @param {Promise<FileSystemWritableFileStream> | null} opening @param {Blob} file
 * @param {Map<number, number>} writes @param {() => Promise<boolean>} unchanged @returns {Promise<Failure | null>}
 */
async function write_in_place(opening, file, writes, unchanged) {
	let stream;
	try {
		stream = await opening;
	} catch (error) {
		return {at: "write", error: error_number(error)};
	}
	if (!stream)
		return {at: "write", error: E.IO};
	const writer = stream.getWriter();
	/** @type {Failure | null} */
	let failed = null;
	/** @type {Promise<void>[]} */
	const queued = [];
	const {list, close} = pieces(file, writes, 64 << 10);
	try {
		for (const piece of list) {
			const written = writer.write({type: "write", position: piece.start, data: await piece.bytes()});
			written.catch(() => {});
			queued.push(written);
			if (queued.length >= 2)
				await queued.shift();
		}
		await Promise.all(queued);
		// The browser's copy holds the file as it was when the copy was
		// made: put in place of a file that another program has written
		// since, it would undo that program's edit. The command line
		// writes where the file lies and keeps such an edit; the page
		// gives up instead, and leaves the file as the other left it.
		if (!await unchanged())
			failed = {at: "write", error: E.STALE};
	} catch (error) {
		failed = {at: "write", error: error_number(error)};
	}
	close();
	if (failed) {
		await writer.abort().catch(() => {});
		return failed;
	}
	try {
		await writer.close();
	} catch (error) {
		return {at: "close", error: error_number(error)};
	}
	return null;
}

// The lowered copy of a File: slices of the original with the written
// pieces between them. The copy holds its pieces for as long as it is
// kept, so they are kept small: a gap of more than 4 KiB is a slice of
// the original.
/** @param {File} file @param {Map<number, number>} writes */
export async function lowered_copy(file, writes) {
	/** @type {BlobPart[]} */
	const parts = [];
	let from = 0;
	const {list, close} = pieces(file, writes, 4096);
	try {
		for (const piece of list) {
			parts.push(file.slice(from, piece.start), await piece.bytes());
			from = piece.end;
		}
	} finally {
		close();
	}
	parts.push(file.slice(from));
	return new Blob(parts, {type: file.type});
}

// Runs on one file take turns, in this page and in every other page of
// its origin (tabs, windows), as the command line's runs do on its lock.
// A page cannot tell where a handle's file lies, only its name, so files
// of the same name take turns too.
/** @template T @param {string} name @param {() => Promise<T>} work @returns {Promise<T>} */
export function taking_turns(name, work) {
	// The lock's promise settles as work's does; the library's type
	// wraps work's promise in a second one.
	return navigator.locks ? /** @type {Promise<T>} */ (navigator.locks.request("levelcap: " + name, work)) : work();
}

// A file on disk changed when its size or modification time did.
/** @param {File} a @param {File} b */
const same_file = (a, b) => a.size === b.size && a.lastModified === b.lastModified;

// A FileSystemFileHandle: lowered in place, or checked.
/** @param {FileSystemFileHandle} handle @param {string[]} args @param {boolean} write @returns {Promise<Result>} */
export async function lower_handle(handle, args, write) {
	let file;
	try {
		file = await handle.getFile();
	} catch (error) {
		return run(args, null, {open_error: error_number(error)});
	}
	// The browser's copy of the file is asked for at the run's first
	// write, so that the browser makes it while the run goes on.
	// From then until the copy is put in place or given up, a tab closed
	// would leave it beside the file, as large as the file: the page asks
	// before it is left.
	/** @type {Promise<FileSystemWritableFileStream> | null} */
	let opening = null;
	/** @param {boolean} writing */
	const say = (writing) => {
		/** @type {Writing} */
		const message = {writing};
		self.postMessage(message);
	};
	const open_copy = () => {
		say(true);
		opening = handle.createWritable({keepExistingData: true});
		opening.catch(() => {});
	};
	const written = () => say(false);
	let result;
	try {
		result = write ? await run(args, file, {first_write: open_copy, record: true}) : await run(args, file);
	} catch (error) {
		// Set by open_copy, which the type check does not see called.
		const started = /** @type {Promise<FileSystemWritableFileStream> | null} */ (opening);
		if (started) {
			await started.then((stream) => stream.abort(), () => {});
			written();
		}
		throw error;
	}
	if (!write || result.writes.size === 0)
		return result;
	const unchanged = async () => same_file(file, await handle.getFile());
	let failure;
	try {
		failure = await write_in_place(opening, file, result.writes, unchanged);
	} finally {
		written();
	}
	if (!failure)
		return result;
	// Nothing reached the file. The same run once more, its writes or
	// its close failing as the browser's did, gives the tool's own
	// report of it. A run that had already failed never reaches its
	// close: its writes fail.
	if (result.status !== 0)
		failure.at = "write";
	const again = await run(args, file, {fail: failure, replay: result.reads});
	return {...again, pages: 0, changed: again.changed || failure.error === E.STALE};
}

