// Where the page's tests and its benchmark find the browser's processes for
// web pages, and their memory: Chromium's renderers, and Firefox's content
// processes for web pages, of the one browser whose profile lies in a folder.
import fs from 'node:fs';

function command(pid) {
	try {
		return fs.readFileSync(`/proc/${pid}/cmdline`).toString();
	} catch {
		return '';
	}
}

function parent(pid) {
	try {
		return fs.readFileSync(`/proc/${pid}/stat`).toString().replace(/^.*\) /, '').split(' ')[1];
	} catch {
		return '1';
	}
}

// The processes for web pages of the browser started with its profile
// under folder: a process is the browser's when an ancestor's command line
// names the folder. Firefox's content processes end their arguments with
// their kind (and join them with spaces once started).
export function renderers(folder) {
	const ours = (pid) => {
		for (let up = parent(pid); up !== '1' && up !== '0'; up = parent(up))
			if (command(up).includes(folder))
				return true;
		return false;
	};
	const renderer = (pid) => command(pid).includes('--type=renderer') ||
		/[\0 ]-contentproc[\0 ].*[\0 ]tab\0?$/s.test(command(pid));
	return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name) && renderer(name) && ours(name));
}

// Their resident size together, in MiB.
export function resident(folder) {
	return renderers(folder).reduce((total, pid) => {
		try {
			return total + Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`).toString())[1]) / 1024;
		} catch {
			return total;
		}
	}, 0);
}
