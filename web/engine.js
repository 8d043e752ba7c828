// The page's side of the runs: the queue of requests to the worker, permission, the browser's leftovers.
import {is_leftover} from "./names.js";

/** @typedef {import("./messages").Request} Request */
/** @typedef {import("./messages").Reply} Reply */
/** @typedef {import("./messages").FromWorker} FromWorker */
/** @typedef {import("./messages").ReadAnswer} ReadAnswer */
/**
 * A file to run the tool on: item a File or a FileSystemHandle, name what
 * the tool is given and names in its lines, folder the folder chosen or
 * dropped that holds it (permission is asked for there) and parent the
 * folder it lies in, when known.
 * @typedef {{item: File | FileSystemHandle, name: string, folder?: FileSystemDirectoryHandle,
 *   parent?: FileSystemDirectoryHandle}} Entry
 * @typedef {(result: Reply, done: number, all: number) => void} Progress
 * @typedef {{postMessage: (message: unknown, transfer?: Transferable[]) => void,
 *   onmessage: ((event: MessageEvent<FromWorker>) => void) | null}} Port
 */

// What a tab closed or a browser stopped in the middle of an in-place
// lowering can leave beside DjVu files (is_leftover): the browser refuses
// to remove a copy that is still being written, by this page or another;
// the rest are removed. Quietly: they are the browser's, and no file of
// the user's.
/** @param {FileSystemDirectoryHandle} folder @param {boolean} deep @returns {Promise<void>} */
export async function remove_leftovers(folder, deep) {
	const found = [];
	try {
		for await (const entry of folder.values())
			found.push(entry);
	} catch (error) {
		return; // a folder the page may no longer read
	}
	for (const entry of found)
		// A handle of kind "directory" is a folder's (a cast: the
		// library's handles do not narrow by their kind).
		if (entry.kind === "directory" && deep)
			await remove_leftovers(/** @type {FileSystemDirectoryHandle} */ (entry), deep);
		else if (entry.kind === "file" && is_leftover(entry.name))
			await folder.removeEntry(entry.name).catch(() => {});
}

// Write permission is asked for once for everything under a folder the
// user chose or dropped (its handle, when given), else once a file.
/** @param {File | FileSystemHandle} handle @param {FileSystemDirectoryHandle | undefined} folder */
async function may_write(handle, folder) {
	const asked = folder || handle;
	if (!("queryPermission" in asked) || typeof asked.queryPermission !== "function")
		return true;
	/** @type {FileSystemHandlePermissionDescriptor} */
	const mode = {mode: "readwrite"};
	if (await asked.queryPermission(mode) === "granted")
		return true;
	try {
		return await asked.requestPermission(mode) === "granted";
	} catch (error) {
		return false;
	}
}

// The page's side of the worker (a Worker, or what stands for one): one
// request at a time, in order. ready settles once the worker has the
// tool; probe is the File it was given to try as it starts.
/** @param {Port} worker @param {Promise<unknown>} ready @param {Blob} probe */
export function engine_on(worker, ready, probe) {
	/** @type {Map<number, (reply: Reply) => void>} */
	const waiting = new Map();
	let next_id = 0;

	// The bytes of a File, for a worker that cannot read it. A File that
	// this thread cannot read either has changed on disk since it was
	// chosen, unless this thread reads no File at all: the browser's
	// refusal, said so (NotAllowedError).
	/** @param {{id: number, file: Blob, offset: number, length: number}} read */
	function read_for_worker({id, file, offset, length}) {
		/** @param {ReadAnswer} answer @param {Transferable[]} [transfer] */
		const say = (answer, transfer) => worker.postMessage(answer, transfer);
		file.slice(offset, offset + length).arrayBuffer().then((bytes) => say({answer: id, bytes}, [bytes]),
			async (/** @type {DOMException} */ error) => {
				const readable = await probe.arrayBuffer().then(() => true, () => false);
				const refused = error.name === "NotReadableError" && !readable;
				say({answer: id, error: {name: refused ? "NotAllowedError" : error.name, message: error.message}});
			});
	}
	// While the browser writes a file's copy, leaving the page brings up
	// the browser's own question first (a browser asks only on a page the
	// user has pressed or typed in), and at no other time.
	let writing = 0;
	/** @param {BeforeUnloadEvent} event */
	const ask_first = (event) => {
		event.preventDefault();
		event.returnValue = true;
	};
	worker.onmessage = (event) => {
		const message = event.data;
		if ("writing" in message) {
			writing += message.writing ? 1 : -1;
			if (writing > 0)
				window.addEventListener("beforeunload", ask_first);
			else
				window.removeEventListener("beforeunload", ask_first);
			return;
		}
		if ("read" in message) {
			read_for_worker(message.read);
			return;
		}
		const answer = waiting.get(message.id);
		waiting.delete(message.id);
		if (answer)
			answer(message.reply);
	};

	/** @param {Omit<Request, "id">} request @returns {Promise<Reply>} */
	function send(request) {
		return new Promise((resolve) => {
			const id = next_id++;
			waiting.set(id, resolve);
			/** @type {Request} */
			const message = {...request, id};
			worker.postMessage(message);
		});
	}

	// One result an entry, in order; each file's run waits for the one
	// before.
	/**
	 * @param {Entry[]} entries @param {string | number | bigint | undefined} version @param {boolean} write
	 * @param {Progress} [progress] @returns {Promise<Reply[]>}
	 */
	async function run(entries, version, write, progress) {
		await ready;
		const target = version === undefined ? "22" : String(version);
		// Every permission is asked for before the first file is done, while
		// the press of the button that started it still counts as the
		// user's: the browser asks only then.
		/** @type {Map<File | FileSystemHandle, boolean>} */
		const allowed = new Map();
		if (write)
			for (const entry of entries) {
				const asked = entry.folder || entry.item;
				if ("getFile" in entry.item && typeof entry.item.getFile === "function" && !allowed.has(asked))
					allowed.set(asked, await may_write(entry.item, entry.folder));
			}
		if (write)
			for (const parent of new Set(entries.map((entry) => entry.parent)))
				if (parent)
					await remove_leftovers(parent, false);
		/** @type {Reply[]} */
		const results = [];
		for (const entry of entries) {
			// A handle the user does not let the page write is a file that
			// cannot be opened for update: the tool's open fails.
			const item = allowed.get(entry.folder || entry.item) === false ? null : entry.item;
			results.push(await send({item, name: entry.name, version: target, write}));
			if (progress)
				progress(results[results.length - 1], results.length, entries.length);
		}
		return results;
	}

	// What scripts give: a list of Files and FileSystemHandles (any
	// iterable object); anything else is refused as Web APIs refuse a bad
	// argument.
	/** @param {unknown} items @param {string} call @returns {Entry[]} */
	function entries(items, call) {
		if (items === null || typeof items !== "object" || !(Symbol.iterator in items) ||
			typeof items[Symbol.iterator] !== "function")
			throw new TypeError(`levelcap.${call}: the items are not a list of Files or FileSystemFileHandles`);
		// Casts: what was just tested, which the checker does not follow
		// through Symbol.iterator and instanceof FileSystemHandle.
		return Array.from(/** @type {Iterable<unknown>} */ (items), (item, index) => {
			const handle = typeof FileSystemHandle === "function" && item instanceof FileSystemHandle;
			if (!handle && !(item instanceof File))
				throw new TypeError(`levelcap.${call}: item ${index} is not a File or a FileSystemFileHandle`);
			const given = /** @type {File | FileSystemHandle} */ (item);
			return {item: given, name: given.name};
		});
	}
	// The tool's answer to a target with no file: status 0, or 10 and its
	// refusal.
	/** @param {string} version */
	async function try_version(version) {
		await ready;
		return send({item: null, name: null, version: String(version), write: false});
	}
	return {
		try_version,
		// Lowers each item (a File or a FileSystemFileHandle) to version (22
		// when left out). A handle is lowered in place; a File is left as
		// it is and its lowered copy is the result's file. Anything else
		// is refused with a TypeError.
		/** @param {unknown} items @param {string | number | bigint} [version] */
		lower: async (items, version) => run(entries(items, "lower"), version, true),
		// The same runs, writing nothing: stdout holds the lines lower
		// would print.
		/** @param {unknown} items @param {string | number | bigint} [version] */
		check: async (items, version) => run(entries(items, "check"), version, false),
		run,
	};
}
