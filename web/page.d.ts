// What the page's own thread uses that the type check's DOM library does not declare yet, and the build's two files.

declare global {
	// The pickers of the File System Access API, in Chromium alone.
	interface Window {
		showOpenFilePicker(options?: {multiple?: boolean, id?: string,
			types?: {description?: string, accept: Record<string, string[]>}[]}): Promise<FileSystemFileHandle[]>;
		showDirectoryPicker(options?: {mode?: "read" | "readwrite", id?: string}): Promise<FileSystemDirectoryHandle>;
		// What scripts call (page_main.js).
		levelcap: {lower: (items: unknown, version?: string | number | bigint) => Promise<unknown>,
			check: (items: unknown, version?: string | number | bigint) => Promise<unknown>};
	}
	// A handle of what was dropped, in Chromium alone.
	interface DataTransferItem {
		getAsFileSystemHandle?(): Promise<FileSystemHandle | null>;
	}
}

export {};
