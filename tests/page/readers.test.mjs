// The page's list of readers: one reason for each choice, in its order, each naming the target the choice sets.
import {readers, reasons} from '../../web/readers.js';
import assert from 'node:assert/strict';
import {test} from 'node:test';

// The screen shows reasons()[i] for the i-th choice: each reason names the
// target its choice sets (19, the lowest, for a target of the user's own);
// the first choice, the one selected as the page opens, is 22. The
// list's targets against doc/readers.tsv are the test ReaderTableAgrees's.
test('a reason for each choice, naming its target', () => {
	const named = (value, reason) => new RegExp(`(^|\\D)${value || '19'}(\\D|$)`).test(reason);
	const why = reasons();
	assert.deepEqual(readers().map(([value], i) => ({value, named: named(value, why[i] ?? '')}))
		.concat(why.slice(readers().length).map((reason) => ({reason}))), [
		{value: '22', named: true},
		{value: '21', named: true},
		{value: '22', named: true},
		{value: '22', named: true},
		{value: '22', named: true},
		{value: '22', named: true},
		{value: '49', named: true},
		{value: '', named: true},
	]);
});
