// The page's words in its reader's language: which language, the translations, plurals and numbers by its rules.
import {read_catalogs} from "./catalogs.js";

/** @typedef {import("./catalogs.js").Catalog} Catalog */

// Each language the page speaks, by its own name, and the order of its
// plural forms in its catalog by the plural categories of Intl.PluralRules
// (its PO file's Plural-Forms gives the same form for every count: the test
// of the catalogs holds them to it). English is the page's own text.
/** @type {Record<string, {name: string, plurals: string[], dir?: "rtl"}>} */
export const LANGUAGES = {
	"en": {name: "English", plurals: ["one", "other"]},
	"ru": {name: "Русский", plurals: ["one", "few", "many"]},
	"uk": {name: "Українська", plurals: ["one", "few", "many"]},
	"zh-CN": {name: "简体中文", plurals: ["other"]},
	"de": {name: "Deutsch", plurals: ["one", "other"]},
	"fr": {name: "Français", plurals: ["one", "other"]},
	"es": {name: "Español", plurals: ["one", "other"]},
	"pt-BR": {name: "Português (Brasil)", plurals: ["one", "other"]},
	"fa": {name: "فارسی", plurals: ["one", "other"], dir: "rtl"},
};

/** @type {Map<string, Catalog>} */
let catalogs = new Map();
// The languages the page offers: English and those it has a catalog of, in
// the order above; a catalog of another language (such as the tests'
// pseudo-language) after them.
/** @type {string[]} */
let offered = ["en"];
export const offered_languages = () => offered;

// Takes the catalogs of the build's text (po/catalogs.sh).
/** @param {string} text */
export function use_catalogs(text) {
	catalogs = new Map(read_catalogs(text).map((catalog) => [catalog.code, catalog]));
	offered = ["en", ...Object.keys(LANGUAGES).filter((code) => catalogs.has(code)),
		...[...catalogs.keys()].filter((code) => !(code in LANGUAGES))];
}

let language = "en";
/** @type {Catalog | undefined} */
let catalog;
// The language's rules for plurals and numbers, made when first needed:
// most of the page's words have no number.
/** @type {Intl.PluralRules | null} */
let plural_rules = null;
/** @type {Intl.NumberFormat | null} */
let numbers = null;

// The language of a tag the browser gives, of those offered: the tag
// itself, else its language alone (pt-PT is read as Brazilian Portuguese
// rather than in English). Chinese is Simplified: a browser set to
// Traditional Chinese (zh-TW, zh-HK, zh-MO, zh-Hant) gets the next language
// of its list.
/** @param {string} tag @returns {string | undefined} */
export function language_of(tag) {
	const exact = offered.find((code) => code.toLowerCase() === tag.toLowerCase());
	if (exact)
		return exact;
	const [first, ...rest] = tag.toLowerCase().split("-");
	if (first === "zh" && rest.some((part) => ["tw", "hk", "mo", "hant"].includes(part)))
		return undefined;
	return offered.find((code) => code.split("-")[0].toLowerCase() === first);
}

/** @returns {string} */
export const current_language = () => language;

/** @param {string} code */
export function set_language(code) {
	language = offered.includes(code) ? code : "en";
	catalog = catalogs.get(language);
	plural_rules = numbers = null;
}

// Fills each {name} of a text with its value: a number in the language's
// digits and grouping, anything else as it is.
/** @param {string} text @param {Record<string, string | number>} values */
function fill(text, values) {
	return text.replace(/\{(\w+)\}/g, (place, name) => {
		const value = values[name];
		if (typeof value === "number")
			return (numbers ||= new Intl.NumberFormat(language)).format(value);
		return value === undefined ? place : value;
	});
}

// A message in the chosen language, with its {name}s filled. The message
// is its English text, which xgettext reads from the call.
/** @param {string} message @param {Record<string, string | number>} [values] */
export function _(message, values = {}) {
	const form = catalog && catalog.forms().get(message);
	return fill(form && form[0] ? form[0] : message, values);
}

// A message whose words depend on a count, n: the form the language's
// rules choose for it. {n} in it is the count.
/** @param {string} one @param {string} many @param {number} n @param {Record<string, string | number>} [values] */
export function ngettext(one, many, n, values = {}) {
	const all = {n, ...values};
	const forms = catalog && catalog.forms().get(one);
	if (forms) {
		plural_rules ||= new Intl.PluralRules(language);
		const index = (LANGUAGES[language] || LANGUAGES.en).plurals.indexOf(plural_rules.select(n));
		const form = forms[index < 0 ? forms.length - 1 : index];
		if (form)
			return fill(form, all);
	}
	return fill(n === 1 ? one : many, all);
}

// A version number, as the tool prints it: digits alone, never grouped.
/** @param {number | string} version */
export const version_text = (version) => String(version);

// Writing right to left.
export const right_to_left = () => LANGUAGES[language]?.dir === "rtl";
