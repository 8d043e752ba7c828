// The worker's entry: runs the tool once for each file the page sends, as `levelcap --version=N NAME` would.
// Each run is a module instance of its own, so that nothing carries over
// from one file to the next. The build bundles these modules on their
// own and the page makes its worker from their text, so that the page
// stays one file and needs no request.
import {answered, start} from "./worker_page.js";
import {lower} from "./worker_requests.js";

/** @typedef {import("./messages").ToWorker} ToWorker */
/** @typedef {import("./messages").Replied} Replied */

self.onmessage = async (/** @type {MessageEvent<ToWorker>} */ event) => {
	const message = event.data;
	if ("module" in message) {
		start(message.module, message.probe);
		return;
	}
	if ("answer" in message) {
		answered(message);
		return;
	}
	let reply;
	try {
		reply = await lower(message);
	} catch (error) {
		// A fault of the page's own, never expected: nothing was written.
		const said = error instanceof Error ? error.message : String(error);
		reply = {name: message.name, status: 10, stdout: "", stderr: "levelcap: " + said + ": " + message.name + "\n",
			file: null, pages: 0, changed: false, versions: {}};
	}
	/** @type {Replied} */
	const replied = {id: message.id, reply};
	self.postMessage(replied);
};
