// The worker's frame and constants; the build puts its parts (worker_*.js) in at the place below.
// The worker: runs the tool once for each file, as `levelcap --version=N
// NAME` would, on a module instance of its own, so that nothing carries over
// from one file to the next. Its source goes into a blob, so that the page
// stays one file and needs no request.
function worker_main() {
	"use strict";
	// WASI's numbers for the errors a page meets (wasi/api.h).
	const E = {ACCES: 2, BADF: 8, BUSY: 10, IO: 29, ISDIR: 31, NOENT: 44, NOSPC: 51, STALE: 72};
	const FILE = 3;
	// What the page holds of a file at a time, and the most it writes at
	// once: a run's memory stays this size however large the file.
	const HELD_BYTES = 4 << 20;
	// A stream starts about 2 ms after it is asked for and then passes a
	// megabyte in about 2 ms: a gap shorter than this is read through.
	const SKIP_BYTES = 1 << 20;
	// A stream of a file that fills the page's own buffer has been seen to
	// stop answering, now and then, at its first read on a loaded machine
	// (Chromium 156). A read that has not answered in this many
	// milliseconds is given up, and the file is read on from there through
	// a stream that hands out buffers of its own: more garbage for the
	// collector, but never seen to stop.
	const STALL_MS = 1000;
	// Where the browser lets a run wait for it in the middle (JavaScript
	// Promise Integration), the file is read through a stream; elsewhere a
	// block at a time, synchronously.
	const can_wait = typeof WebAssembly.Suspending === "function" && typeof WebAssembly.promising === "function";
	let module = null;

	// The error number the tool reports for a failure of the browser's.
	function error_number(error) {
		switch (error && error.name) {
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

	class Exit { constructor(status) { this.status = status; } }

@LEVELCAP_WORKER@
}

