// The worker's link to the page: the tool it was given, and the reads the page makes for it.
import {E, error_number, name_of} from "./worker_base.js";

/** @typedef {import("./messages").PageRead} PageRead */

// The tool, compiled by the page, given as the worker starts (start).
/** @type {WebAssembly.Module | null} */
export let tool = null;

// A worker that a page of no origin made from a blob: address (a page
// opened from disk) reads no File in WebKit, nor any Blob, not even one
// of its own: every read fails with NotReadableError. The page's own
// thread reads them. So the worker tries a File of the page's as it
// starts, and where it cannot read it, the page reads each block the
// runs need and hands its bytes over (read_by_page).
/** @type {Blob | null} */
let probe = null;
export let read_by_page = false;
function reads_files() {
	try {
		// Set by start before any read (a cast: probe is null until then).
		new FileReaderSync().readAsArrayBuffer(/** @type {Blob} */ (probe));
		return true;
	} catch (error) {
		return false;
	}
}

/** @param {WebAssembly.Module} module @param {Blob} file */
export function start(module, file) {
	tool = module;
	probe = file;
	read_by_page = !reads_files();
}

/** @type {Map<number, {resolve: (bytes: Uint8Array<ArrayBuffer>) => void, reject: (error: DOMException) => void}>} */
const asked = new Map();
let next_read = 0;
// Promises the bytes of file from offset, length of them or fewer at
// its end, as the page reads them.
/** @param {Blob} file @param {number} offset @param {number} length @returns {Promise<Uint8Array<ArrayBuffer>>} */
export function page_read(file, offset, length) {
	return new Promise((resolve, reject) => {
		const id = next_read++;
		asked.set(id, {resolve, reject});
		/** @type {PageRead} */
		const message = {read: {id, file, offset, length}};
		self.postMessage(message);
	});
}

// The page's answer to a read it was asked for.
/** @param {import("./messages").ReadAnswer} answer */
export function answered(answer) {
	const waiting = asked.get(answer.answer);
	if (!waiting)
		return;
	asked.delete(answer.answer);
	if ("error" in answer)
		waiting.reject(new DOMException(answer.error.message, answer.error.name));
	else
		waiting.resolve(new Uint8Array(answer.bytes));
}

// The error number of a read that failed. A File the browser refuses
// to read has changed on disk since it was chosen, as browsers say;
// but where the thread reading it reads no File at all, the browser
// refuses it every read (the page says so by NotAllowedError), and the
// file may well be as it was: that is a refusal, said as the system
// says one, "Permission denied", never a change.
/** @param {unknown} error @returns {number} */
export function read_error(error) {
	if (name_of(error) === "NotReadableError" && !read_by_page && !reads_files())
		return E.ACCES;
	return error_number(error);
}
