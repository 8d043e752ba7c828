// levelcap.html in Debian's Chromium, headless, beside the command-line tool.
//
// Every case of the shared table (levelcap_cases writes them out) runs file
// by file, as `levelcap --version=N NAME` runs it: through the native tool
// on a copy of the case's folder, and through window.levelcap on files in
// the origin-private file system (lowered in place, as files the user
// chose are) and on Files (lowered into copies). Status, standard output,
// standard error and every byte of every file must be the same. Check must
// give the same runs and write nothing.
//
// The same again in a browser whose runs cannot wait for a read (no
// WebAssembly promise integration). Then: a file the browser will not let
// the page write, a folder of 2,000 files in several scripts dropped on the
// page, one pass through the page by keyboard alone (whose screenshot the
// README shows), a wide book and a close one in place and as a copy with
// the renderer's memory (printed, not judged), the close one again with
// streams that stop answering, the page without the browser's file system
// access, pages beyond 4 GiB as a copy, the shared cases again from disk,
// and the page's requests (none after it has loaded) and errors (none, a
// refusal of its policy included). Its policy refuses scripts slipped into
// the page, and its own still runs.
//
// And what makes the page as careful as the command line: another
// program's edit of a file being lowered is kept and the run reported as
// failed; runs on one file, in one tab or two, take turns; the browser's
// errors are worded as the tool words the system's on Linux; what is not a
// file is refused, and a file named as the option is a file; what a closed
// tab leaves is removed, and nothing of the user's whatever its name;
// leaving the page asks first while a file is written, and only then; by
// the buttons, names the command line would misread, the reader list and
// the target field, a file changed after it was chosen, copies of files of
// one name in one archive, and axe-core's rules after every kind of run;
// and the archive of "Save all" as each unzipper reads it, one of 4.25 GiB
// included.
//
// The parts are in page_choosing.mjs, page_books.mjs, page_careful.mjs,
// page_leftovers.mjs, page_buttons.mjs and page_archive.mjs, the browser
// and its tab in chromium.mjs, what the browsers share in common.mjs.
//
// usage: node page_test.mjs TOOL CASES_TOOL PAGE SCREENSHOT
import * as chromium from './chromium.mjs';
import {context, load, new_tab, page, page_file, tool, url, variant, watched, work} from './chromium.mjs';
import * as common from './common.mjs';
import {blocked_injections, fail, failures, leaving} from './common.mjs';
import {book, far_pages} from './page_books.mjs';
import {archive_names} from './page_archive.mjs';
import {by_the_buttons} from './page_buttons.mjs';
import {edited_meanwhile, error_texts, locked_file, refused_items, taking_turns} from './page_careful.mjs';
import {dropped_folder, keyboard, without_file_system_access} from './page_choosing.mjs';
import {closed_tab, leftovers_by_name} from './page_leftovers.mjs';
import {pathToFileURL} from 'node:url';

await chromium.start(process.argv.slice(2));

// LEVELCAP_PAGE_TESTS, when set, names the parts to run (comma-separated),
// for a shorter loop while working on one.
const only = process.env.LEVELCAP_PAGE_TESTS ? process.env.LEVELCAP_PAGE_TESTS.split(',') : null;

// The shared cases through the page loaded in the test's tab.
const shared_cases = (cases, in_place, where) => common.shared_cases(page, {tool, work, cases, in_place, where});

// The parts in order: each with the page it loads first (the page itself,
// a variant of it, or nothing: it stays on the one loaded, or opens its
// own tab).
const close = {Sjbz: 4000, BG44: 7100, TXTz: 901};
const parts = (cases) => [
	['injected scripts', null, () => blocked_injections(context, watched, variant('injected'), {tool, work, cases})],
	['shared cases on localhost', url, () => shared_cases(cases, true, 'localhost')],
	['shared cases without waits', variant('without-waits'), () => shared_cases(cases, true, 'without waits')],
	['locked file', url, () => locked_file(cases)],
	['dropped folder', null, () => dropped_folder(cases)],
	['keyboard', null, () => keyboard(cases)],
	['wide book', null, () => book('wide book', {Sjbz: 40000, BG44: 71000, TXTz: 9001})],
	['close book', null, () => book('close book', close)],
	['close book, streams stalling', variant('stalling'), () => book('close book, streams stalling', close)],
	['without file system access', url, () => without_file_system_access(cases)],
	['pages beyond 4 GiB', null, () => far_pages(cases)],
	['edited meanwhile', null, () => edited_meanwhile(cases)],
	['error texts', null, () => error_texts(cases)],
	['taking turns', url, () => taking_turns(cases)],
	['refused items', null, () => refused_items(cases)],
	['closed tab', null, () => closed_tab()],
	['leftovers by name', url, () => leftovers_by_name(cases)],
	['leaving', null, () => leaving((address) => new_tab(null, address), url, variant('held-writes'),
		{tool, work, cases})],
	['by the buttons', null, () => by_the_buttons(cases)],
	['archive names', null, () => archive_names(cases)],
	// Opened from disk, where the page has no private file system.
	['shared cases from disk', pathToFileURL(page_file).href, () => shared_cases(cases, false, 'file')],
];

try {
	const cases = common.write_cases(chromium.cases_tool, work);
	for (const [what, address, work_to_do] of parts(cases)) {
		if (address)
			await load(address);
		if (only && !only.includes(what))
			continue;
		await common.timed(what, work_to_do);
	}
} finally {
	await chromium.stop();
}
if (watched.after_load.length > 0)
	fail('requests after load: ' + watched.after_load.join(' '));
console.log(failures === 0 ? 'all passed' : failures + ' failed');
process.exit(failures === 0 ? 0 : 1);
