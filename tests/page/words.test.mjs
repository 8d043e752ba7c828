// The page's words in its languages: the build's catalogs, plural forms by each language's rules, the browser's language read, names shown.
import './helpers.mjs';
import {read_catalogs} from '../../web/catalogs.js';
import {LANGUAGES, _, language_of, ngettext, offered_languages, set_language, use_catalogs} from '../../web/i18n.js';
import {visible_name} from '../../web/names.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

const po = new URL('../../web/po/', import.meta.url);
const codes = fs.readFileSync(new URL('LINGUAS', po), 'utf8').split('\n').filter((line) => !line.startsWith('#'))
	.join(' ').split(/\s+/).filter(Boolean);
// The text the build put into its page.
const text = fs.readFileSync(process.env.LEVELCAP_CATALOGS, 'utf8');
use_catalogs(text);

// Every language of LINGUAS is in the page, in its order, and has every
// form of every message.
test('the page has every language, each complete', () => {
	const catalogs = read_catalogs(text);
	assert.deepEqual(catalogs.map(({code}) => code), codes.map((code) => code.replace('_', '-')));
	assert.deepEqual(offered_languages(), ['en', ...codes.map((code) => code.replace('_', '-'))]);
	for (const {code, plurals, forms: read} of catalogs) {
		const forms = read();
		const missing = [...forms].filter(([, translated]) => translated.length === 0 || translated.some((form) => !form))
			.map(([message]) => message);
		assert.deepEqual({code, plurals: plurals === LANGUAGES[code].plurals.length, missing},
			{code, plurals: true, missing: []});
	}
});

// A PO file's Plural-Forms is a C expression of n; the page chooses a form
// by Intl.PluralRules and the language's order of categories. Both must
// choose the same form for every count.
test('each language\'s plural forms as its catalog orders them', () => {
	for (const code of codes) {
		const header = fs.readFileSync(new URL(code + '.po', po), 'utf8');
		const expression = /"Plural-Forms: nplurals=\d+; plural=(.*);\\n"/.exec(header)[1];
		const by_catalog = new Function('n', `return Number(${expression});`);
		const tag = code.replace('_', '-');
		const rules = new Intl.PluralRules(tag);
		const differ = [];
		for (let n = 0; n <= 1200; n++)
			if (LANGUAGES[tag].plurals.indexOf(rules.select(n)) !== by_catalog(n))
				differ.push(n);
		assert.deepEqual({code, differ}, {code, differ: []});
	}
});

// Russian's three forms (1, 21: one; 3, 22: few; 5, 11, 111: many), in
// its grouping of digits; Persian's digits; English's own text.
test('counts and places filled in the language chosen', () => {
	const forms = (code) => read_catalogs(text).find((catalog) => catalog.code === code).forms().get('{n} file failed');
	const files = (code, n) => {
		set_language(code);
		return ngettext('{n} file failed', '{n} files failed', n);
	};
	const [one, few, many] = forms('ru');
	const counts = {1: one, 3: few, 5: many, 11: many, 21: one, 22: few, 25: many, 111: many, 1000: many};
	const [fa_one, fa_other] = forms('fa');
	assert.deepEqual({
		ru: Object.keys(counts).map((n) => files('ru', Number(n))),
		fa: [files('fa', 1), files('fa', 1234)],
		en: [files('en', 1), files('en', 2), files('en', 1234), _('Save the lowered copy of {name}', {name: '{n}'})],
	}, {
		ru: Object.entries(counts).map(([n, form]) => form.replace('{n}', new Intl.NumberFormat('ru').format(Number(n)))),
		fa: [fa_one.replace('{n}', '۱'), fa_other.replace('{n}', '۱٬۲۳۴')],
		en: ['1 file failed', '2 files failed', '1,234 files failed', 'Save the lowered copy of {n}'],
	});
});

test('the language of each of the browser\'s tags', () => {
	const tags = ['ru', 'ru-RU', 'uk-UA', 'zh', 'zh-CN', 'zh-Hans-CN', 'zh-TW', 'zh-Hant', 'zh-HK', 'de-AT', 'fr-CA',
		'es-419', 'pt-BR', 'pt-PT', 'PT-br', 'fa-IR', 'en-GB', 'ja', 'he'];
	assert.deepEqual(Object.fromEntries(tags.map((tag) => [tag, language_of(tag)])), {
		'ru': 'ru', 'ru-RU': 'ru', 'uk-UA': 'uk', 'zh': 'zh-CN', 'zh-CN': 'zh-CN', 'zh-Hans-CN': 'zh-CN',
		'zh-TW': undefined, 'zh-Hant': undefined, 'zh-HK': undefined, 'de-AT': 'de', 'fr-CA': 'fr', 'es-419': 'es',
		'pt-BR': 'pt-BR', 'pt-PT': 'pt-BR', 'PT-br': 'pt-BR', 'fa-IR': 'fa', 'en-GB': 'en', 'ja': undefined, 'he': undefined,
	});
});

// A name with marks that steer the direction of text cannot pass for
// another name: the marks show.
test('direction marks in names shown', () => {
	const names = ['book.djvu', 'كتاب.djvu', 'evil\u202eudjv.exe', 'a\u2066b\u2069\u200e\u200f\u061c.djvu', 'Кни\u0301га.djvu'];
	assert.deepEqual(names.map(visible_name), ['book.djvu', 'كتاب.djvu', 'evil<U+202E>udjv.exe',
		'a<U+2066>b<U+2069><U+200E><U+200F><U+061C>.djvu', 'Кни\u0301га.djvu']);
});
