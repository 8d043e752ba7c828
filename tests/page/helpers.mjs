// What the tests of the page's parts share: the globals a browser has and Node 18 lacks, a work folder, programs run.
import {spawnSync} from 'node:child_process';
import {File} from 'node:buffer';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Node 18 has File in node:buffer alone; the page's modules take it as a
// global, as a browser gives it.
globalThis.File ??= File;

// A folder of the test's own, removed when the process ends.
export function work_folder() {
	const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'levelcap-page-'));
	process.on('exit', () => fs.rmSync(folder, {recursive: true, force: true}));
	return folder;
}

// A program's status and both streams, as text.
export function program(name, args, options = {}) {
	const run = spawnSync(name, args, {encoding: 'utf8', maxBuffer: 64 << 20, ...options});
	if (run.error)
		throw run.error;
	return {status: run.status, stdout: run.stdout, stderr: run.stderr};
}

// Every file under folder, by its path from there, as its bytes in hex.
export function tree(folder) {
	const files = {};
	const walk = (at, prefix) => {
		for (const entry of fs.readdirSync(at, {withFileTypes: true}).sort((a, b) => (a.name < b.name ? -1 : 1))) {
			const name = prefix + entry.name;
			if (entry.isDirectory())
				walk(path.join(at, entry.name), name + '/');
			else
				files[name] = fs.readFileSync(path.join(at, entry.name)).toString('hex');
		}
	};
	walk(folder, '');
	return files;
}
