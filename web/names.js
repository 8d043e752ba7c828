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
