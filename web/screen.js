// The screen: choosing files, the reader and target, Check and Lower, what each file gave, Save all.
import {_, ngettext, version_text} from "./i18n.js";
import {show_reason, start_frame} from "./frame.js";
import {cause} from "./causes.js";
import {by_name, is_djvu, visible_name} from "./names.js";
import {forget_gone, name_element, say, say_with} from "./speak.js";
import {zip_archive} from "./zip.js";

/** @typedef {import("./engine.js").Entry} Entry */
/** @typedef {import("./messages").Reply} Reply */
/** @typedef {ReturnType<typeof import("./engine.js").engine_on>} Engine */

// How often at most the status region tells how far a run is.
const SPOKEN_EVERY_MS = 10000;

// The page itself: choosing files, the two actions, what each file gave,
// each run through engine.
/** @param {Engine} engine */
export function start_screen(engine) {
	// The page's elements, by their ids in page.html; every one is there.
	const $ = (/** @type {string} */ id) => /** @type {any} */ (document.getElementById(id));
	const in_place = typeof window.showOpenFilePicker === "function" && typeof FileSystemFileHandle === "function" &&
		"createWritable" in FileSystemFileHandle.prototype;
	/** @type {Entry[]} */
	let chosen = [];
	/** @type {{name: string, file: Blob, link: HTMLAnchorElement}[]} */
	let saves = [];

	start_frame();
	say($("mode"), () => in_place
		? _("Files are lowered where they lie. The browser asks once for permission to change them (once for a " +
			"whole folder). Each file is written into a copy of it that takes its place when the file is done: a " +
			"closed tab or a crash leaves the file as it was.")
		: _("This browser cannot change files where they lie. Each lowered file is offered for you to save under " +
			"its own name; the file you chose stays as it is."));
	if (!in_place)
		$("mode").classList.add("copies");
	say($("chosen"), () => _("No files chosen."));

	const reader = $("reader"), version_field = $("version");
	reader.addEventListener("change", () => {
		if (reader.value !== "")
			version_field.value = reader.value;
		show_reason();
	});
	// A number typed that is not the chosen reader's target is a target of
	// the user's own.
	version_field.addEventListener("input", () => {
		if (version_field.value !== reader.value) {
			reader.value = "";
			show_reason();
		}
	});

	function choose(entries) {
		chosen = entries;
		if (entries.length === 1)
			say_with($("chosen"), () => _("1 file chosen: {name}"), {name: name_element(entries[0].name)});
		else
			say($("chosen"), () => entries.length === 0 ? _("No DjVu files chosen.")
				: ngettext("{n} file chosen.", "{n} files chosen.", entries.length));
		$("check").disabled = $("lower").disabled = entries.length === 0;
	}

	// Every .djvu and .djv file under a folder, in name order, named by its
	// path from the folder, the folder's own name first.
	async function folder_entries(folder, path, top) {
		const found = [];
		for await (const handle of folder.values())
			found.push(handle);
		found.sort(by_name);
		const entries = [];
		for (const handle of found) {
			const name = path + "/" + handle.name;
			if (handle.kind === "directory")
				entries.push(...await folder_entries(handle, name, top));
			else if (is_djvu(handle.name))
				entries.push({item: handle, name, folder: top, parent: folder});
		}
		return entries;
	}

	// The same for browsers that give folders as entries of the older API.
	async function entry_entries(entry, path) {
		if (entry.isFile)
			return is_djvu(entry.name) || !path.includes("/")
				? [{item: await new Promise((ok, fail) => entry.file(ok, fail)), name: path}] : [];
		const reader = entry.createReader();
		const children = [];
		for (;;) {
			const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
			if (batch.length === 0)
				break;
			children.push(...batch);
		}
		children.sort(by_name);
		const entries = [];
		for (const child of children)
			entries.push(...await entry_entries(child, path + "/" + child.name));
		return entries;
	}

	async function handle_entries(handles) {
		const entries = [];
		for (const handle of handles) {
			if (!handle)
				continue;
			if (handle.kind === "directory")
				entries.push(...await folder_entries(handle, handle.name, handle));
			else
				entries.push({item: handle, name: handle.name});
		}
		return entries;
	}

	const quietly = (error) => {
		if (error.name !== "AbortError")
			say($("chosen"), () => _("Could not open that: {reason}", {reason: error.message}));
	};

	$("choose-files").addEventListener("click", () => {
		if (!in_place)
			return $("file-input").click();
		window.showOpenFilePicker({multiple: true, id: "levelcap",
			types: [{description: _("DjVu documents"), accept: {"image/vnd.djvu": [".djvu", ".djv"]}}]})
			.then(handle_entries).then(choose, quietly);
	});
	$("choose-folder").addEventListener("click", () => {
		if (!in_place)
			return $("folder-input").click();
		window.showDirectoryPicker({mode: "readwrite", id: "levelcap"}).then((folder) => handle_entries([folder]))
			.then(choose, quietly);
	});
	$("file-input").addEventListener("change", (event) => {
		choose(Array.from(event.target.files, (file) => ({item: file, name: file.name})));
	});
	$("folder-input").addEventListener("change", (event) => {
		choose(Array.from(event.target.files)
			.filter((file) => is_djvu(file.name))
			.map((file) => ({item: file, name: file.webkitRelativePath || file.name}))
			.sort(by_name));
	});

	const drop = $("drop");
	drop.addEventListener("dragover", (event) => {
		event.preventDefault();
		drop.classList.add("over");
	});
	drop.addEventListener("dragleave", () => drop.classList.remove("over"));
	drop.addEventListener("drop", (event) => {
		event.preventDefault();
		drop.classList.remove("over");
		// The items last only as long as the event: every handle or entry
		// is asked for before the first wait.
		const items = Array.from(event.dataTransfer.items).filter((item) => item.kind === "file");
		if (in_place && items.every((item) => typeof item.getAsFileSystemHandle === "function")) {
			Promise.all(items.map((item) => item.getAsFileSystemHandle())).then(handle_entries).then(choose, quietly);
			return;
		}
		const entries = items.map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
		if (entries.every((entry) => entry)) {
			Promise.all(entries.map((entry) => entry_entries(entry, entry.name)))
				.then((lists) => choose(lists.flat()), quietly);
			return;
		}
		choose(Array.from(event.dataTransfer.files, (file) => ({item: file, name: file.name})));
	});

	// What became of a file, in words, counted from the run itself: a name
	// may hold a line break, and a change line may have been printed for a
	// page whose write then failed.
	function outcome(result, write, in_place, version) {
		const n = result.pages, target = version_text(version);
		if (result.changed)
			return !in_place ? _("The file changed on disk after it was chosen. Choose it again.")
				: write ? _("The file changed on disk while levelcap had it open, so nothing was written. Lower it again.")
				: _("The file changed on disk while levelcap had it open, so nothing was written. Check it again.");
		if (result.status !== 0 && !write)
			return _("Fails.");
		if (result.status !== 0)
			return n === 0 ? _("Failed. Nothing was lowered.")
				: in_place ? ngettext("Failed after {n} page was lowered.", "Failed after {n} pages were lowered.", n)
				: ngettext("Failed after {n} page was lowered: the copy below has them lowered.",
					"Failed after {n} pages were lowered: the copy below has them lowered.", n);
		if (n === 0)
			return _("Nothing to lower: no page is above {target}.", {target});
		if (write)
			return ngettext("{n} page lowered to {target}.", "{n} pages lowered to {target}.", n, {target});
		const found = Object.entries(result.versions).sort(([a], [b]) => Number(a) - Number(b))
			.map(([at, count]) => ngettext("{n} at version {version}", "{n} at version {version}", count,
				{version: version_text(at)}))
			// TRANSLATORS: what stands between the counts of pages at each version found.
			.join(_(", "));
		return ngettext("Would lower {n} page to {target}: {found}.", "Would lower {n} pages to {target}: {found}.", n,
			{target, found});
	}

	function show_file(result, write, in_place, target) {
		const block = document.createElement("div");
		block.className = "file";
		const title = document.createElement("h2");
		title.append(name_element(result.name));
		block.append(title);
		for (const [text, kind] of [[result.stdout, "out"], [result.stderr, "err"]]) {
			if (!text)
				continue;
			const lines = document.createElement("pre");
			lines.className = kind;
			// The tool's lines as it printed them, but for the marks that
			// steer the direction of text, shown: a name's override would
			// turn the rest of its line around ("22 ot 52 noisrev").
			lines.textContent = visible_name(text);
			// The tool's lines are English, left to right, in a page laid
			// out right to left too.
			lines.dir = "ltr";
			block.append(lines);
		}
		const note = document.createElement("p");
		note.className = "status";
		say(note, () => outcome(result, write, in_place, target));
		block.append(note);
		// Why it failed, beside the tool's own report.
		if (result.status !== 0 && !result.changed && cause(result.stderr)) {
			const why = document.createElement("p");
			why.className = "status why";
			say(why, () => cause(result.stderr));
			block.append(why);
		}
		if (result.file) {
			const link = document.createElement("a");
			link.className = "save";
			link.href = URL.createObjectURL(result.file);
			link.download = result.name.split("/").pop();
			say_with(link, () => _("Save the lowered copy of {name}"), {name: name_element(result.name)});
			block.append(link);
			saves.push({name: result.name, file: result.file, link});
		}
		return block;
	}

	function summary(results, write) {
		const count = (test) => results.filter(test).length;
		const lowered = count((r) => r.status === 0 && r.pages > 0);
		const nothing = count((r) => r.status === 0 && r.pages === 0);
		const failed = count((r) => r.status !== 0);
		const pages = results.reduce((n, r) => n + r.pages, 0);
		// TRANSLATORS: the counts of a run, each a phrase of its own below.
		return _("{files}, {pages}; {nothing}; {failed}.", {
			files: write ? ngettext("{n} file lowered", "{n} files lowered", lowered)
				: ngettext("{n} file would be lowered", "{n} files would be lowered", lowered),
			pages: write ? ngettext("{n} page lowered", "{n} pages lowered", pages) : ngettext("{n} page", "{n} pages", pages),
			nothing: ngettext("{n} file with nothing to do", "{n} files with nothing to do", nothing),
			failed: ngettext("{n} file failed", "{n} files failed", failed),
		});
	}

	// The target as the user meant it. The field gives a number as the
	// browser reads it (1e3 is 1000), handed to the tool whole, in full, for
	// the tool to accept or refuse; what is no whole number is refused here.
	function target() {
		const field = $("version");
		const value = field.valueAsNumber;
		if (Number.isInteger(value))
			return {version: BigInt(value).toString()};
		return {refusal: field.value === "" && !field.validity.badInput
			? () => _("Give a target version: a whole number, such as 22.")
			: field.value ? () => _("The target version is a whole number, such as 22: {typed} is not.", {typed: field.value})
			: () => _("The target version is a whole number, such as 22: what was typed is not.")};
	}

	async function act(write) {
		// The buttons are disabled while the files are done, which takes
		// the focus from the one pressed; it gets it back after.
		// A button, as a rule; whatever else has the focus has no
		// disabled, which then reads as undefined.
		const pressed = /** @type {HTMLButtonElement | null} */ (document.activeElement);
		for (const id of ["check", "lower", "choose-files", "choose-folder"])
			$(id).disabled = true;
		for (const save of saves)
			URL.revokeObjectURL(save.link.href);
		saves = [];
		$("results").replaceChildren();
		say($("summary"), () => "");
		forget_gone();
		$("save-all").classList.add("hidden");
		const {version, refusal} = target();
		const tried = refusal ? null : await engine.try_version(version);
		if (refusal || tried.status !== 0) {
			say($("summary"), refusal || (() => tried.stderr.trim()));
		} else {
			const progress = $("progress");
			progress.max = chosen.length;
			progress.value = 0;
			progress.classList.remove("hidden");
			// Results are shown a batch at a time: a page laid out again for
			// every one of thousands of files would take longer than the
			// files.
			let shown = document.createDocumentFragment(), done = 0, timer = null;
			// The status region, which screen readers read out, says how far
			// the run is as it starts, then at most once every ten seconds:
			// a line at every batch would queue lines that a screen reader
			// reads long after the run has ended. The bar counts every batch.
			const all = chosen.length;
			let spoken = 0;
			const speak_progress = () => {
				const at = done;
				say($("summary"), () => ngettext("{done} of {n} file done.", "{done} of {n} files done.", all, {done: at}));
				spoken = Date.now();
			};
			speak_progress();
			const show = () => {
				timer = null;
				$("results").append(shown);
				shown = document.createDocumentFragment();
				progress.value = done;
				if (done < all && Date.now() - spoken >= SPOKEN_EVERY_MS)
					speak_progress();
			};
			const results = await engine.run(chosen, version, write, (result, count) => {
				const {item} = chosen[count - 1];
				shown.append(show_file(result, write, "kind" in item && item.kind === "file", version));
				done = count;
				if (timer === null)
					timer = setTimeout(show, 100);
			});
			clearTimeout(timer);
			show();
			progress.classList.add("hidden");
			say($("summary"), () => summary(results, write));
			if (saves.length > 1)
				$("save-all").classList.remove("hidden");
		}
		for (const id of ["choose-files", "choose-folder"])
			$(id).disabled = false;
		$("check").disabled = $("lower").disabled = chosen.length === 0;
		if (document.activeElement === document.body && pressed && !pressed.disabled)
			pressed.focus();
	}

	// Every lowered copy in one ZIP archive, each under its name, the path
	// from the folder it was chosen in: copies of files of the same name in
	// different folders are all kept, as saving them one by one would not.
	async function save_all() {
		$("save-all").disabled = true;
		try {
			const link = document.createElement("a");
			link.href = URL.createObjectURL(await zip_archive(saves, new Date()));
			// TRANSLATORS: the name of the archive saved; keep .zip at its end.
			link.download = _("lowered copies.zip");
			link.click();
			setTimeout(() => URL.revokeObjectURL(link.href), 60000);
		} finally {
			$("save-all").disabled = false;
		}
	}

	$("check").addEventListener("click", () => act(false));
	$("lower").addEventListener("click", () => act(true));
	$("save-all").addEventListener("click", save_all);
}
