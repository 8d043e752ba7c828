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
	// once: a run's memory stays this size however large the file (but
	// for FED_BYTES).
	const HELD_BYTES = 4 << 20;
	// What the page reads at once for a run that cannot wait
	// (run_read_by_page), which holds one such block at a time: each block
	// costs the run a new start, and a book of some thousand pages fits in
	// one.
	const FED_BYTES = 32 << 20;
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

	// A worker that a page of no origin made from a blob: address (a page
	// opened from disk) reads no File in WebKit, nor any Blob, not even one
	// of its own: every read fails with NotReadableError. The page's own
	// thread reads them. So the worker tries a File of the page's as it
	// starts, and where it cannot read it, the page reads each block the
	// runs need and hands its bytes over (read_by_page).
	let probe = null, read_by_page = false;
	function reads_files() {
		try {
			new FileReaderSync().readAsArrayBuffer(probe);
			return true;
		} catch (error) {
			return false;
		}
	}
	const asked = new Map();
	let next_read = 0;
	// Promises the bytes of file from offset, length of them or fewer at
	// its end, as the page reads them.
	function page_read(file, offset, length) {
		return new Promise((resolve, reject) => {
			const id = next_read++;
			asked.set(id, {resolve, reject});
			self.postMessage({read: {id, file, offset, length}});
		});
	}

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

	// The error number of a read that failed. A File the browser refuses
	// to read has changed on disk since it was chosen, as browsers say;
	// but where the thread reading it reads no File at all, the browser
	// refuses it every read (the page says so by NotAllowedError), and the
	// file may well be as it was: that is a refusal, said as the system
	// says one, "Permission denied", never a change.
	function read_error(error) {
		if (error && error.name === "NotReadableError" && !read_by_page && !reads_files())
			return E.ACCES;
		return error_number(error);
	}

	class Exit { constructor(status) { this.status = status; } }

	// A read of a run that cannot wait, of bytes the page has not read yet.
	class Missing { constructor(offset) { this.offset = offset; } }

@LEVELCAP_WORKER@
}

