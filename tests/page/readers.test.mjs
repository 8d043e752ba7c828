// The page's list of readers: one reason for each choice, in its order, each naming the target the choice sets.
import {reasons} from '../../web/readers.js';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {test} from 'node:test';

// The choices of page.html's list, as the browser reads them; the list's
// targets against doc/readers.tsv are the test ReaderTableAgrees's.
const page = fs.readFileSync(new URL('../../web/page.html', import.meta.url), 'utf8');
const choices = [...page.matchAll(/^<option value="([^"]*)"( selected)?>(.*)<\/option>$/gm)]
	.map(([, value, selected, text]) => ({value, selected: Boolean(selected), text}));

// The screen shows reasons[i] for the i-th choice: each reason names the
// target its choice sets (19, the lowest, for a target of the user's
// own), and the first choice, the one selected, is 22.
test('a reason for each choice, naming its target', () => {
	const named = (value, reason) => new RegExp(`(^|\\D)${value || '19'}(\\D|$)`).test(reason);
	assert.deepEqual(choices.map(({value, selected}, i) => ({value, selected, named: named(value, reasons[i] ?? '')}))
		.concat(reasons.slice(choices.length).map((reason) => ({reason}))), [
		{value: '22', selected: true, named: true},
		{value: '21', selected: false, named: true},
		{value: '22', selected: false, named: true},
		{value: '22', selected: false, named: true},
		{value: '22', selected: false, named: true},
		{value: '22', selected: false, named: true},
		{value: '49', selected: false, named: true},
		{value: '', selected: false, named: true},
	]);
});
