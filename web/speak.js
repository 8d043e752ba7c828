// Words on the screen that follow the chosen language: each is put again when the language changes.
import {visible_name} from "./names.js";

// What puts each text that is on the screen, by the element that shows
// it, and by the attribute when the text is one ("" for the text itself).
/** @type {Map<Element, Map<string, () => void>>} */
const shown = new Map();

// Puts a text now, and again in every language chosen later.
/** @param {Element} element @param {string} where @param {() => void} put */
function keep(element, where, put) {
	let texts = shown.get(element);
	if (!texts)
		shown.set(element, texts = new Map());
	texts.set(where, put);
	put();
}

// Shows words() as element's text.
/** @param {Element} element @param {() => string} words */
export function say(element, words) {
	keep(element, "", () => {
		element.textContent = words();
	});
}

// The same for an attribute (aria-label and the like).
/** @param {Element} element @param {string} attribute @param {() => string} words */
export function say_attribute(element, attribute, words) {
	keep(element, attribute, () => element.setAttribute(attribute, words()));
}

// A file's name in a <bdi> of its own: the name reads in its own direction
// whatever the text around it, with its direction marks shown.
/** @param {string} name */
export function name_element(name) {
	const isolated = document.createElement("bdi");
	isolated.textContent = visible_name(name);
	return isolated;
}

// Shows words() with each {place} in it replaced by the node given for it:
// a sentence with a file's name in it, the name isolated.
/** @param {Element} element @param {() => string} words @param {Record<string, Node>} nodes */
export function say_with(element, words, nodes) {
	keep(element, "", () => element.replaceChildren(...words().split(/\{(\w+)\}/).map((part, i) =>
		i % 2 === 0 ? part : nodes[part] || "{" + part + "}")));
}

// Puts every text on the screen again, in the language now chosen; an
// element no longer on the screen is forgotten.
export function say_again() {
	forget_gone();
	for (const texts of shown.values())
		for (const put of texts.values())
			put();
}

// Forgets the elements no longer on the screen, such as a run's results
// once they are cleared.
export function forget_gone() {
	for (const element of shown.keys())
		if (!element.isConnected)
			shown.delete(element);
}
