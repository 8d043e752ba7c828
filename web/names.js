// The page's rules for names: which files are DjVu files, which are the browser's leftovers, what the tool is given.

// A DjVu file, as the page takes it: .djvu or .djv, in any case.
/** @param {string} name */
export const is_djvu = (name) => /\.djvu?$/i.test(name);

// What a tab closed or a browser stopped in the middle of an in-place
// lowering can leave: the browser's copy of a file beside it, as large as
// the file, named NAME.crswap, then NAME.1.crswap and on as they pile up.
// Only a file named exactly so is the browser's: "crswap" in small
// letters, at the end, and NAME a name the page takes for a DjVu file.
// Any other name is the user's.
/** @param {string} name */
export const is_leftover = (name) => /^.*\.[Dd][Jj][Vv][Uu]?(\.\d+)?\.crswap$/.test(name);

// Names in the order of their UTF-16 code units, as the page lists files.
/** @param {{name: string}} a @param {{name: string}} b */
export const by_name = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

// A file is never taken for an option: a name the tool would read as
// --version= is given as ./NAME, as one gives it at a shell, and so named
// in the tool's lines.
/** @param {string} name */
export const given_name = (name) => (name.startsWith("--version=") ? "./" + name : name);

// A name as the page shows it: the characters that steer the direction of
// text (embeddings, overrides, isolates and marks) made visible, as
// <U+202E>, so that a name holding an override cannot pass for another
// file's name. Every other character is shown as it is.
/** @param {string} name */
export const visible_name = (name) =>
	name.replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g,
		(mark) => "<U+" + mark.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0") + ">");
