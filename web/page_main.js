// The page's entry: the worker and its tool, what scripts call, the screen.
// The build bundles these modules into the page's one script; the three
// imports below are the build's own files beside them: the worker's
// modules bundled on their own (worker.js), as text, the tool compiled to
// WebAssembly from the same sources as the command line, and the page's
// words in each of its languages (po/catalogs.sh), as text.
import worker_source from "./levelcap-worker.txt";
import tool from "./levelcap.wasm";
import catalogs from "./levelcap-catalogs.txt";
import {engine_on, remove_leftovers} from "./engine.js";
import {use_catalogs} from "./i18n.js";
import {start_screen} from "./screen.js";

/** @typedef {import("./messages").Start} Start */

const worker = new Worker(URL.createObjectURL(new Blob([worker_source], {type: "text/javascript"})));
// The worker tries to read this as it starts (worker_page.js).
const probe = new File([new Uint8Array(1)], "probe");
const ready = WebAssembly.compile(tool).then((module) => {
	/** @type {Start} */
	const start = {module, probe};
	worker.postMessage(start);
});
const engine = engine_on(worker, ready, probe);

// Leftovers of scripts that lowered files of the origin's own file
// system, looked for once, as the page loads.
if (navigator.storage && navigator.storage.getDirectory)
	navigator.storage.getDirectory().then((top) => remove_leftovers(top, true), () => {});

// What scripts call (doc/page.md: Scripting it).
window.levelcap = {lower: engine.lower, check: engine.check};
use_catalogs(catalogs);
start_screen(engine);
