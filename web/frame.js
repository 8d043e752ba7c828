// The page's fixed words and the language they are in: chosen from the browser's languages, switched, kept.
import {LANGUAGES, _, current_language, language_of, offered_languages, right_to_left, set_language} from "./i18n.js";
import {readers, reasons} from "./readers.js";
import {say, say_again, say_attribute} from "./speak.js";

// Where the browser keeps the page's settings: its local storage, which a
// page opened from a file may not have (then the choice lasts as long as
// the page).
const KEY = "levelcap-language";
/** @returns {string | null} */
function kept() {
	try {
		return window.localStorage.getItem(KEY);
	} catch (error) {
		return null;
	}
}
/** @param {string} code */
function keep(code) {
	try {
		window.localStorage.setItem(KEY, code);
	} catch (error) {
		// Not kept: the page goes on in the language chosen.
	}
}

// The language the page opens in: the one chosen here before, else the
// first of the browser's languages the page has, else English.
function first_language() {
	const chosen = kept();
	if (chosen && offered_languages().includes(chosen))
		return chosen;
	for (const tag of navigator.languages || [navigator.language]) {
		const code = language_of(tag);
		if (code)
			return code;
	}
	return "en";
}

// The page's own elements, by their ids in page.html.
const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));

// The page's language, its direction and the switch's choice.
function show_language() {
	const code = current_language();
	document.documentElement.lang = code;
	document.documentElement.dir = right_to_left() ? "rtl" : "ltr";
	/** @type {HTMLSelectElement} */ ($("language")).value = code;
}

// Why the chosen reader needs its target.
export function show_reason() {
	const reader = /** @type {HTMLSelectElement} */ ($("reader"));
	say($("reason"), () => reasons()[reader.selectedIndex]);
}

// The words of page.html, the reader list and the language switch, in the
// language the page opens in.
export function start_frame() {
	set_language(first_language());
	say(/** @type {HTMLTitleElement} */ (document.querySelector("title")), () => _("levelcap: lower the version of DjVu files"));
	say($("language-label"), () => _("Language"));
	say($("lead"), () => _("Lowers the format version recorded in each page of DjVu files, so that older DjVu readers " +
		"open them again. Two bytes of each page change and nothing else. Everything happens in this page: nothing " +
		"is installed, and nothing is sent anywhere."));
	say($("reader-legend"), () => _("Which reader must open the files?"));
	say($("reader-label"), () => _("Reader"));
	say($("version-label"), () => _("Target version"));
	say($("drop-text"), () => _("Drop DjVu files or folders here, or"));
	say($("choose-files"), () => _("Choose files…"));
	say($("choose-folder"), () => _("Choose a folder…"));
	say($("check"), () => _("Check"));
	say($("lower"), () => _("Lower"));
	say($("save-all"), () => _("Save all lowered copies in one ZIP archive"));
	say($("check-note"), () => _("Check lists the pages that Lower would change, with their versions, and writes " +
		"nothing."));
	say_attribute($("progress"), "aria-label", () => _("Files done"));
	say_attribute($("results"), "aria-label", () => _("Results, one file after another"));

	const reader = /** @type {HTMLSelectElement} */ ($("reader"));
	readers().forEach(([target], index) => {
		const option = document.createElement("option");
		option.value = target;
		option.selected = index === 0;
		say(option, () => readers()[index][1]);
		reader.append(option);
	});
	show_reason();

	// Each language by its own name, in its own language.
	const switch_ = /** @type {HTMLSelectElement} */ ($("language"));
	for (const code of offered_languages()) {
		const option = document.createElement("option");
		option.value = code;
		option.lang = code;
		option.textContent = LANGUAGES[code] ? LANGUAGES[code].name : code;
		switch_.append(option);
	}
	switch_.addEventListener("change", () => {
		keep(switch_.value);
		set_language(switch_.value);
		show_language();
		say_again();
	});
	show_language();
}
