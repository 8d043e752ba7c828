// The page's side of the runs: the worker, the queue of runs, permission, the browser's leftovers.
// The page's side: one worker, fed one file at a time, in order.
const engine = (() => {
	const bytes = Uint8Array.from(atob(LEVELCAP_WASM), (c) => c.charCodeAt(0));
	const source = URL.createObjectURL(new Blob(["(" + worker_main.toString() + ")()"], {type: "text/javascript"}));
	const worker = new Worker(source);
	// The worker tries to read this as it starts (read_by_page).
	const probe = new File([new Uint8Array(1)], "probe");
	const ready = WebAssembly.compile(bytes).then((module) => worker.postMessage({module, probe}));
	const waiting = new Map();
	let next_id = 0;

	// The bytes of a File, for a worker that cannot read it. A File that
	// this thread cannot read either has changed on disk since it was
	// chosen, unless this thread reads no File at all: the browser's
	// refusal, said so (NotAllowedError).
	function read_for_worker({id, file, offset, length}) {
		const answer = (bytes) => worker.postMessage({answer: id, bytes}, [bytes]);
		file.slice(offset, offset + length).arrayBuffer().then(answer, async (error) => {
			const readable = await probe.arrayBuffer().then(() => true, () => false);
			const refused = error.name === "NotReadableError" && !readable;
			worker.postMessage({answer: id, error: {name: refused ? "NotAllowedError" : error.name,
				message: error.message}});
		});
	}
	// While the browser writes a file's copy, leaving the page brings up
	// the browser's own question first (a browser asks only on a page the
	// user has pressed or typed in), and at no other time.
	let writing = 0;
	const ask_first = (event) => {
		event.preventDefault();
		event.returnValue = true;
	};
	worker.onmessage = (event) => {
		if ("writing" in event.data) {
			writing += event.data.writing ? 1 : -1;
			if (writing > 0)
				window.addEventListener("beforeunload", ask_first);
			else
				window.removeEventListener("beforeunload", ask_first);
			return;
		}
		const {id, reply, read} = event.data;
		if (read)
			return read_for_worker(read);
		waiting.get(id)(reply);
		waiting.delete(id);
	};

	function send(request) {
		return new Promise((resolve) => {
			const id = next_id++;
			waiting.set(id, resolve);
			worker.postMessage({...request, id});
		});
	}

	// Write permission is asked for once for everything under a folder the
	// user chose or dropped (its handle, when given), else once a file.
	async function may_write(handle, folder) {
		const asked = folder || handle;
		if (typeof asked.queryPermission !== "function")
			return true;
		const mode = {mode: "readwrite"};
		if (await asked.queryPermission(mode) === "granted")
			return true;
		try {
			return await asked.requestPermission(mode) === "granted";
		} catch (error) {
			return false;
		}
	}

	// What a tab closed or a browser stopped in the middle of an in-place
	// lowering can leave: the browser's copy of a file beside it, as large as
	// the file, named NAME.crswap, then NAME.1.crswap and on as they pile
	// up. The browser refuses to remove a copy that is still being written,
	// by this page or another; the rest of those beside DjVu files are
	// removed. Quietly: they are the browser's, and no file of the user's.
	// Only a file named exactly so is the browser's: "crswap" in small
	// letters, at the end, and NAME a name the page takes for a DjVu file
	// (.djvu or .djv, in any case). Any other name is the user's.
	const leftover = /^.*\.[Dd][Jj][Vv][Uu]?(\.\d+)?\.crswap$/;
	async function remove_leftovers(folder, deep) {
		const found = [];
		try {
			for await (const entry of folder.values())
				found.push(entry);
		} catch (error) {
			return; // a folder the page may no longer read
		}
		for (const entry of found)
			if (entry.kind === "directory" && deep)
				await remove_leftovers(entry, deep);
			else if (entry.kind === "file" && leftover.test(entry.name))
				await folder.removeEntry(entry.name).catch(() => {});
	}
	// Those of scripts that lowered files of the origin's own file system,
	// looked for once, as the page loads.
	if (navigator.storage && navigator.storage.getDirectory)
		navigator.storage.getDirectory().then((top) => remove_leftovers(top, true), () => {});

	// entries: {item, name, folder, parent}; item a File or a
	// FileSystemHandle, name what the tool is given and names in its lines,
	// folder the folder chosen or dropped that holds it (permission is asked
	// for there) and parent the folder it lies in, when known. One result
	// an entry, in order; each file's run waits for the one before.
	async function run(entries, version, write, progress) {
		await ready;
		version = version === undefined ? "22" : String(version);
		// Every permission is asked for before the first file is done, while
		// the press of the button that started it still counts as the
		// user's: the browser asks only then.
		const allowed = new Map();
		if (write)
			for (const entry of entries) {
				const asked = entry.folder || entry.item;
				if (typeof entry.item.getFile === "function" && !allowed.has(asked))
					allowed.set(asked, await may_write(entry.item, entry.folder));
			}
		if (write)
			for (const parent of new Set(entries.map((entry) => entry.parent).filter(Boolean)))
				await remove_leftovers(parent, false);
		const results = [];
		for (const entry of entries) {
			// A handle the user does not let the page write is a file that
			// cannot be opened for update: the tool's open fails.
			const item = allowed.get(entry.folder || entry.item) === false ? null : entry.item;
			results.push(await send({item, name: entry.name, version, write}));
			if (progress)
				progress(results[results.length - 1], results.length, entries.length);
		}
		return results;
	}

	// What scripts give: a list of Files and FileSystemHandles (any
	// iterable object); anything else is refused as Web APIs refuse a bad
	// argument.
	function entries(items, call) {
		if (items === null || typeof items !== "object" || typeof items[Symbol.iterator] !== "function")
			throw new TypeError(`levelcap.${call}: the items are not a list of Files or FileSystemFileHandles`);
		return Array.from(items, (item, index) => {
			const handle = typeof FileSystemHandle === "function" && item instanceof FileSystemHandle;
			if (!handle && !(item instanceof File))
				throw new TypeError(`levelcap.${call}: item ${index} is not a File or a FileSystemFileHandle`);
			return {item, name: item.name};
		});
	}
	// The tool's answer to a target with no file: status 0, or 10 and its
	// refusal.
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
		lower: async (items, version) => run(entries(items, "lower"), version, true),
		// The same runs, writing nothing: stdout holds the lines lower
		// would print.
		check: async (items, version) => run(entries(items, "check"), version, false),
		run,
	};
})();
