// Why a file failed, in the page's words, from the tool's report: its error text first, else its message.
import {_} from "./i18n.js";

// The error texts the tool reports in the page (the worker's errors as
// numbers, worded as on Linux), each with what it means there.
/** @type {[string, () => string][]} */
const ERROR_TEXTS = [
	["Stale file handle", () => _("The browser no longer reads the file as it was chosen: it changed on disk, or " +
		"was moved or removed. Choose it again.")],
	["Permission denied", () => _("The browser was not allowed to change the file: permission was refused, or the " +
		"file or its folder may not be changed. Allow it when the browser asks, or copy the file to a folder of " +
		"your own.")],
	["Device or resource busy", () => _("The browser could not write the file: another window or program is " +
		"writing it, or the disk does not let the browser write there. Close what holds it and try again.")],
	["No space left on device", () => _("The disk is full: while it writes a file, the browser needs room for a " +
		"whole copy of it. Make room and try again.")],
	["No such file or directory", () => _("The file is no longer where it was chosen: it was moved, renamed or " +
		"removed.")],
	["Input/output error", () => _("The browser could not read or write the file: a disk or network error. Try " +
		"again; if it fails again, copy the file to a disk of this computer first.")],
	["Is a directory", () => _("This is a folder, not a file.")],
];

// The tool's messages about the file itself, each with what it means.
/** @type {[string, () => string][]} */
const MESSAGES = [
	["Premature end of file", () => _("The file ends before its DjVu structure does: it is cut short or damaged, " +
		"or it is not a DjVu file.")],
	["Cannot read", () => _("A page's version lies beyond the end of the file: it is cut short or damaged.")],
	["Cannot seek", () => _("The file's DjVu structure points outside the file: it is damaged.")],
];

// What a failed run's report means, or "" for a report the page has no
// words for. The report is the tool's: "levelcap: MESSAGE: NAME: : TEXT".
/** @param {string} report @returns {string} */
export function cause(report) {
	const ends = (/** @type {string} */ text) => report.includes(": " + text + "\n");
	const found = ERROR_TEXTS.find(([text]) => ends(text)) ||
		MESSAGES.find(([message]) => report.startsWith("levelcap: " + message + ":"));
	return found ? found[1]() : "";
}
