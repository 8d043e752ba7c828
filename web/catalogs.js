// The page's catalogs of translations, read from the text the build makes of web/po (make_page.cmake).

// The build's text is the template's messages, then each language's
// translations, as msgexec gives them: sections apart by a group
// separator, strings by a null. A template message is its English text,
// and for a message with plural forms a unit separator and the English
// plural. A language's section begins with its PO header, then holds each
// message's translation in the template's order, every plural form of it
// in turn, as many as the header's nplurals.
const SECTION = "\x1d", STRING = "\0", PLURAL = "\x01";

/**
 * A language's translations: its code (as a browser's language tag), its
 * number of plural forms, and each message's forms by its English text,
 * read from the text when first asked for (a page shows one language). An
 * English text with no forms, or an empty form, is not translated.
 * @typedef {{code: string, plurals: number, forms: () => Map<string, string[]>}} Catalog
 */

/** @param {string} text @returns {Catalog[]} */
export function read_catalogs(text) {
	const [template, ...languages] = text.split(SECTION);
	/** @type {string[][] | null} */
	let messages = null;
	return languages.map((section) => {
		const header = section.slice(0, section.indexOf(STRING));
		const code = (/^Language: *(\S+)$/m.exec(header) || ["", ""])[1].replace("_", "-");
		const plurals = Number((/^Plural-Forms: *nplurals=(\d+);/m.exec(header) || ["", "2"])[1]);
		/** @type {Map<string, string[]> | null} */
		let forms = null;
		const read = () => {
			messages ||= template.split(STRING).slice(0, -1).map((message) => message.split(PLURAL));
			const strings = section.split(STRING);
			const found = new Map();
			let at = 1;
			for (const [one, many] of messages) {
				const count = many === undefined ? 1 : plurals;
				found.set(one, strings.slice(at, at + count));
				at += count;
			}
			if (at !== strings.length - 1)
				throw new Error(`The catalog of ${code} has ${strings.length - 1 - at} strings the template has not`);
			return found;
		};
		return {code, plurals, forms: () => (forms ||= read())};
	});
}
