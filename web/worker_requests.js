// What the worker is asked, one file at a time, and its replies.
import {given_name} from "./names.js";
import {E} from "./worker_base.js";
import {lower_handle, lowered_copy, taking_turns} from "./worker_files.js";
import {run} from "./worker_run.js";

/** @typedef {import("./messages").Request} Request */
/** @typedef {import("./messages").Reply} Reply */
/** @typedef {import("./worker_run.js").Result} Result */

// The versions of the pages a run lowered, or would lower, and how many
// pages of each, from its change lines: each is exactly the name it was
// given, ": converting version ", the version, " to ", the target and a
// line break, whatever the name holds.
/** @param {string} stdout @param {string | null} given @returns {Record<string, number>} */
export function versions_found(stdout, given) {
	/** @type {Record<string, number>} */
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

// Runs the tool on the request's file, as the request says.
/** @param {Request} request @returns {Promise<Reply>} */
export async function lower(request) {
	const {item, name, version, write} = request;
	const given = name === null ? null : given_name(name);
	/** @param {Result} result @param {Blob | null} copy @returns {Reply} */
	const reply = (result, copy) => ({name, status: result.status, stdout: result.stdout, stderr: result.stderr,
		file: copy, pages: result.pages, changed: result.changed, versions: versions_found(result.stdout, given)});
	// The target alone, no file: the tool accepts it or refuses it.
	if (given === null)
		return reply(await run(["levelcap", "--version=" + version], null, {open_error: E.NOENT}), null);
	const args = ["levelcap", "--version=" + version, given];
	// A handle the user does not let the page write is a file that
	// cannot be opened for update.
	if (item === null)
		return reply(await run(args, null, {open_error: E.ACCES}), null);
	if ("kind" in item && item.kind === "directory")
		return reply(await run(args, null, {open_error: E.ISDIR}), null);
	// A handle of kind "file", else a File (casts: the library's handles
	// do not narrow by their kind).
	if ("kind" in item && item.kind === "file")
		return reply(await taking_turns(item.name, () => lower_handle(/** @type {FileSystemFileHandle} */ (item), args,
			write)), null);
	// A File: left as it is, its lowered copy made from it.
	const file = /** @type {File} */ (item);
	const result = await run(args, file);
	return reply(result, write && result.writes.size > 0 ? await lowered_copy(file, result.writes) : null);
}
