// What the worker is asked, one file at a time, and its replies.
// The versions of the pages a run lowered, or would lower, and how many
// pages of each, from its change lines: each is exactly the name it was
// given, ": converting version ", the version, " to ", the target and a
// line break, whatever the name holds.
function versions_found(stdout, given) {
	const found = {};
	const prefix = given + ": converting version ";
	for (let at = 0; stdout.startsWith(prefix, at);) {
		const end = stdout.indexOf("\n", at + prefix.length);
		const version = stdout.slice(at + prefix.length, end).split(" ")[0];
		found[version] = (found[version] || 0) + 1;
		at = end + 1;
	}
	return found;
}

async function lower(request) {
	const {item, name, version, write} = request;
	// A file is never taken for an option: a name the tool would read
	// as --version= is given as ./NAME, as one gives it at a shell, and
	// so named in the tool's lines.
	const given = name !== null && name.startsWith("--version=") ? "./" + name : name;
	const reply = (result, copy) => ({name, status: result.status, stdout: result.stdout, stderr: result.stderr,
		file: copy, pages: result.pages, changed: result.changed, versions: versions_found(result.stdout, given)});
	// The target alone, no file: the tool accepts it or refuses it.
	if (name === null)
		return reply(await run(["levelcap", "--version=" + version], null, {open_error: E.NOENT}), null);
	const args = ["levelcap", "--version=" + version, given];
	// A handle the user does not let the page write is a file that
	// cannot be opened for update.
	if (item === null)
		return reply(await run(args, null, {open_error: E.ACCES}), null);
	if (item.kind === "directory")
		return reply(await run(args, null, {open_error: E.ISDIR}), null);
	if (item.kind === "file")
		return reply(await taking_turns(item.name, () => lower_handle(item, args, write)), null);
	// A File: left as it is, its lowered copy made from it.
	const result = await run(args, item);
	return reply(result, write && result.writes.size > 0 ? await lowered_copy(item, result.writes) : null);
}

self.onmessage = async (event) => {
	const message = event.data;
	if (message.module) {
		module = message.module;
		probe = message.probe;
		read_by_page = !reads_files();
		return;
	}
	if (message.answer !== undefined) {
		const {resolve, reject} = asked.get(message.answer);
		asked.delete(message.answer);
		if (message.error)
			reject(new DOMException(message.error.message, message.error.name));
		else
			resolve(new Uint8Array(message.bytes));
		return;
	}
	let reply;
	try {
		reply = await lower(message);
	} catch (error) {
		// A fault of the page's own, never expected: nothing was written.
		reply = {name: message.name, status: 10, stdout: "",
			stderr: "levelcap: " + String(error && error.message || error) + ": " + message.name + "\n",
			file: null};
	}
	self.postMessage({id: message.id, reply});
};
