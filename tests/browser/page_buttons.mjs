// The page's tests in Chromium: by the buttons where the browser cannot write in place, with axe-core's rules.
import {work, native_run, native_failing, new_tab, without_pickers} from './chromium.mjs';
import {case_files, differ, read_tree, write_files} from './common.mjs';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

// axe-core's rules over the page as it stands: the violations, by rule.
const axe_source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js')).toString();
async function accessibility(tab) {
	if (!await tab.evaluate(() => typeof axe === 'object'))
		await tab.evaluate(axe_source);
	return tab.evaluate(async () => (await axe.run(document)).violations.map((v) => v.id + ': ' +
		v.nodes.map((node) => node.target.join(' ')).join(', ')));
}

// The page where the browser cannot write files in place, by its buttons:
// chosen files whose names the command line would misread, a target
// field read as the user meant it, a file that changed on disk after it
// was chosen, copies of files of one name in several folders saved in one
// archive, and axe-core's rules after every kind of run.
export async function by_the_buttons(cases) {
	const contents = case_files(cases);
	const other = await new_tab(without_pickers);
	const axe_after = {};
	axe_after['no run'] = await accessibility(other);

	const chosen = path.join(work, 'buttons');
	const native = path.join(work, 'buttons-native');
	const put = (name, content) => write_files([chosen, native], {[name]: content}, contents);
	const results = () => other.evaluate(() => Array.from(document.querySelectorAll('#results .file'), (block) => ({
		name: block.querySelector('h2').textContent,
		stdout: block.querySelector('pre.out')?.textContent || '',
		stderr: block.querySelector('pre.err')?.textContent || '',
		note: block.querySelector('p.status').textContent,
		save: block.querySelector('a.save')?.textContent || null,
	})));
	const press = async (button) => {
		await other.evaluate(() => {
			document.getElementById('summary').textContent = '';
		});
		await other.click(button);
		await other.waitForFunction(() => / failed\.$|^levelcap: |^Give |^The target/.test(
			document.getElementById('summary').textContent), null, {timeout: 120000});
		return {files: await results(), summary: await other.textContent('#summary')};
	};
	const native_shown = (name, given, note, save = null) => {
		const run = native_run(native, '22', given);
		return {name, stdout: run.stdout, stderr: run.stderr, note, save};
	};

	// Names the command line would misread: the option's own, and one that
	// holds a line break (whose change lines are each two lines of text).
	put('--version=30.djvu', 'bundle');
	put('two\npages.djvu', 'bundle');
	put('torn.djvu', 'bad');
	await other.setInputFiles('#file-input', ['--version=30.djvu', 'two\npages.djvu', 'torn.djvu']
		.map((name) => path.join(chosen, name)));
	const checked = await press('#check');
	axe_after.Check = await accessibility(other);
	const lowered = await press('#lower');
	axe_after.Lower = await accessibility(other);
	const three = 'Would lower 3 pages to 22: 1 at version 24, 1 at version 25, 1 at version 279.';
	const check_expected = [
		{...native_shown('--version=30.djvu', './--version=30.djvu', three)},
		{...native_shown('two\npages.djvu', 'two\npages.djvu', three)},
		{...native_shown('torn.djvu', 'torn.djvu', 'Fails.')},
	];
	differ('by the buttons: names the command line would misread, checked', checked, {files: check_expected,
		summary: '2 files would be lowered, 6 pages; 0 files with nothing to do; 1 file failed.'});
	differ('by the buttons: names the command line would misread, lowered', lowered, {files: check_expected.map(
		(file, i) => ({...file, note: ['3 pages lowered to 22.', '3 pages lowered to 22.', 'Failed. Nothing was lowered.'][i],
			save: i < 2 ? 'Save the lowered copy of ' + file.name : null})),
	summary: '2 files lowered, 6 pages lowered; 0 files with nothing to do; 1 file failed.'});

	// The reader that must open the files sets the target, as the list of
	// readers (doc/readers.tsv) says, with the reason beside it; a number
	// typed is a target of the user's own.
	const readers = [];
	for (let i = 0; i < 8; i++) {
		await other.selectOption('#reader', {index: i});
		readers.push(await other.evaluate(() => [document.getElementById('reader').selectedOptions[0].textContent,
			document.getElementById('version').value, document.getElementById('reason').textContent.split(':')[0]]));
	}
	await other.selectOption('#reader', {index: 1});
	await other.fill('#version', '23');
	readers.push(await other.evaluate(() => [document.getElementById('reader').selectedOptions[0].textContent,
		document.getElementById('version').value]));
	differ('by the buttons: the reader sets the target', readers, [
		['Most old readers (22, the default)', '22', '22 opens the pages in every reader of the list but those of ' +
			'the DjVu 2 family. If your reader still refuses the files after they are lowered, choose it above.'],
		['A DjVu 2 reader: the DjVu plug-in or viewer 2.x', '21', 'A DjVu 2 reader refuses pages of version 22 and above'],
		['DjVu Solo (3.1 too), DjVu Editor, the DjVu ActiveX control for Microsoft Office, the Any2DjVu server', '22',
			'These programs refuse pages of version 25 and above'],
		["LizardTech's DjVu browser plug-in 4.1 (July 2003) or later", '22', 'This plug-in reads pages of version 25, ' +
			'the version it saves them in; which version it refuses is not known. 22, the default, opens them (up to 25 ' +
			'does too).'],
		["LizardTech's DjVu browser plug-in before 4.1 (3.x, 4.0)", '22',
			'Which version this plug-in refuses is not known, likely 25, as DjVu Solo'],
		['DjVuLibre 3.5.1 to 3.5.12, and its djview', '22',
			'These releases refuse pages of version 26 or 27 and above, by the release'],
		['DjVuLibre 3.5.13 or later, and the readers on it: djview, Evince, Okular, Atril, zathura, qpdfview', '49',
			'These readers open every version written so far (they refuse 50 and above)'],
		['Another target: a version number', '49', 'A target of your own, 19 or more. Below 22 pages lose their rotation, in every reader.'],
		['Another target: a version number', '23'],
	]);

	// The target field: what it takes is read as a number, whole, or
	// refused in words that fit.
	put('plain.djvu', 'above');
	await other.setInputFiles('#file-input', path.join(chosen, 'plain.djvu'));
	const targets = {};
	for (const typed of ['1e3', '22.5', '', '18', '21']) {
		await other.fill('#version', typed);
		const {files, summary} = await press('#check');
		targets[typed] = {files: files.map(({stdout, stderr}) => stdout + stderr), summary};
		if (typed === '18')
			axe_after['a refused target'] = await accessibility(other);
	}
	const run_at = (version) => {
		const run = native_run(native, version, 'plain.djvu');
		return run.stdout + run.stderr;
	};
	differ('by the buttons: the target field', targets, {
		'1e3': {files: [run_at('1000')], summary: '0 files would be lowered, 0 pages; 1 file with nothing to do; 0 files failed.'},
		'22.5': {files: [], summary: 'The target version is a whole number, such as 22: 22.5 is not.'},
		'': {files: [], summary: 'Give a target version: a whole number, such as 22.'},
		'18': {files: [], summary: 'levelcap: Version argument should be greater than 18.'},
		'21': {files: [run_at('21')], summary: '1 file would be lowered, 1 page; 0 files with nothing to do; 0 files failed.'},
	});
	await other.fill('#version', '22');

	// A file that changed on disk after it was chosen.
	put('changing.djvu', 'above');
	await other.setInputFiles('#file-input', path.join(chosen, 'changing.djvu'));
	fs.appendFileSync(path.join(chosen, 'changing.djvu'), 'more');
	const stale = native_failing(native, '22', 'changing.djvu', 'pread64,preadv2', 'ESTALE');
	const changed = {name: 'changing.djvu', stdout: stale.stdout, stderr: stale.stderr,
		note: 'The file changed on disk after it was chosen. Choose it again.', save: null};
	const failed = '0 files would be lowered, 0 pages; 0 files with nothing to do; 1 file failed.';
	differ('by the buttons: a file changed after it was chosen, checked', await press('#check'),
		{files: [changed], summary: failed});
	differ('by the buttons: a file changed after it was chosen, lowered', await press('#lower'),
		{files: [changed], summary: failed.replace('would be lowered, 0 pages', 'lowered, 0 pages lowered')});
	axe_after.failure = await accessibility(other);

	// Files of one name in several folders: each copy named by its path,
	// and all of them in one archive.
	const shelf = {'shelf/A/book.djvu': 'above', 'shelf/B/book.djvu': 'bundle', 'shelf/C/D/book.djvu': 'above',
		'shelf/C/map.djvu': 'at'};
	for (const [name, content] of Object.entries(shelf))
		put(name, content);
	await other.setInputFiles('#folder-input', path.join(chosen, 'shelf'));
	const shelved = await press('#lower');
	axe_after['Lower, with copies to save'] = await accessibility(other);
	const [download] = await Promise.all([other.waitForEvent('download'), other.click('#save-all')]);
	const archive = path.join(work, 'archive.zip');
	await download.saveAs(archive);
	const unzipped = path.join(work, 'unzipped');
	const unzip = spawnSync('unzip', ['-q', archive, '-d', unzipped], {encoding: 'utf8'});
	const tested = spawnSync('unzip', ['-tq', archive], {encoding: 'utf8'});
	const lowered_shelf = Object.keys(shelf).filter((name) => shelf[name] !== 'at');
	differ('by the buttons: copies of files of one name', {
		links: shelved.files.map((file) => file.save),
		archive: download.suggestedFilename(),
		unzip: [unzip.status, unzip.stderr, tested.stdout.trim()],
		files: read_tree(unzipped),
	}, {
		links: Object.keys(shelf).sort().map((name) => (shelf[name] === 'at' ? null : 'Save the lowered copy of ' + name)),
		archive: 'lowered copies.zip',
		unzip: [0, '', 'No errors detected in compressed data of ' + archive + '.'],
		files: Object.fromEntries(lowered_shelf.sort().map((name) => {
			native_run(native, '22', name);
			return [name, fs.readFileSync(path.join(native, name)).toString('base64')];
		})),
	});
	differ('by the buttons: axe-core\'s rules before and after every kind of run', axe_after,
		{'no run': [], Check: [], Lower: [], 'a refused target': [], failure: [], 'Lower, with copies to save': []});
	await other.close();
	console.log('by the buttons: names, the target field, a changed file, one archive of copies, axe-core');
}
