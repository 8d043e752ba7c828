// What every part of the worker shares: the error numbers, the sizes it holds and reads, the two throws.

// WASI's numbers for the errors a page meets (wasi/api.h).
export const E = {ACCES: 2, BADF: 8, BUSY: 10, IO: 29, ISDIR: 31, NOENT: 44, NOSPC: 51, STALE: 72};
// The one file a run opens, by the descriptor the tool is given for it.
export const FILE = 3;
// What the page holds of a file at a time, and the most it writes at
// once: a run's memory stays this size however large the file (but
// for FED_BYTES).
export const HELD_BYTES = 4 << 20;
// What the page reads at once for a run that cannot wait
// (run_read_by_page), which holds one such block at a time: each block
// costs the run a new start, and a book of some thousand pages fits in
// one.
export const FED_BYTES = 32 << 20;
// A stream starts about 2 ms after it is asked for and then passes a
// megabyte in about 2 ms: a gap shorter than this is read through.
export const SKIP_BYTES = 1 << 20;
// A stream of a file that fills the page's own buffer has been seen to
// stop answering, now and then, at its first read on a loaded machine
// (Chromium 156). A read that has not answered in this many
// milliseconds is given up, and the file is read on from there through
// a stream that hands out buffers of its own: more garbage for the
// collector, but never seen to stop.
export const STALL_MS = 1000;
// Where the browser lets a run wait for it in the middle (JavaScript
// Promise Integration), the file is read through a stream; elsewhere a
// block at a time, synchronously.
export const can_wait = typeof WebAssembly.Suspending === "function" && typeof WebAssembly.promising === "function";

// The name of what a browser threw (a DOMException's, mostly), if it has one.
/** @param {unknown} error @returns {unknown} */
export const name_of = (error) => (error !== null && typeof error === "object" && "name" in error ? error.name : undefined);

// The error number the tool reports for a failure of the browser's.
/** @param {unknown} error @returns {number} */
export function error_number(error) {
	switch (name_of(error)) {
	case "NotFoundError": return E.NOENT;
	case "NotAllowedError": case "SecurityError": return E.ACCES;
	case "QuotaExceededError": return E.NOSPC;
	case "NoModificationAllowedError": case "InvalidStateError": return E.BUSY;
	// A File is a snapshot of the file as it was chosen: the browser
	// refuses to read it once the file has changed on disk.
	case "NotReadableError": return E.STALE;
	default: return E.IO;
	}
}

// A file shorter than its File says: it changed on disk since it was
// chosen, as a browser that notices says with this error.
export const changed_on_disk = () => new DOMException("The file changed on disk", "NotReadableError");

// The tool's exit, thrown through its frames from proc_exit.
export class Exit {
	/** @param {number} status */
	constructor(status) { this.status = status; }
}

// A read of a run that cannot wait, of bytes the page has not read yet.
export class Missing {
	/** @param {number} offset */
	constructor(offset) { this.offset = offset; }
}
