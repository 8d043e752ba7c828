// The messages between the page and its worker, each declared once here for the type check.

// The page's first message: the tool, compiled, and a File the worker
// tries to read as it starts (worker_page.js).
export interface Start {
	module: WebAssembly.Module;
	probe: File;
}

// A run of the tool: on item, named name in its lines, or with no file
// (item and name null) to try the target alone.
export interface Request {
	id: number;
	item: File | FileSystemHandle | null;
	name: string | null;
	version: string;
	write: boolean;
}

// What a run gave: its status and streams as the tool wrote them, the
// lowered copy of a File, how many pages it lowered, whether the file
// changed on disk while it ran, and how many pages of each version its
// change lines name.
export interface Reply {
	name: string | null;
	status: number;
	stdout: string;
	stderr: string;
	file: Blob | null;
	pages: number;
	changed: boolean;
	versions: Record<string, number>;
}

// The reply to the request of the same id.
export interface Replied {
	id: number;
	reply: Reply;
}

// A block of a File the worker cannot read itself, asked of the page.
export interface PageRead {
	read: {id: number, file: Blob, offset: number, length: number};
}

// The page's answer to the read of the same id: the block's bytes
// (transferred), or why it could not be read.
export type ReadAnswer = {answer: number, bytes: ArrayBuffer} | {answer: number, error: {name: string, message: string}};

// The worker starts (true) or ends (false) writing a file in place.
export interface Writing {
	writing: boolean;
}

export type ToWorker = Start | Request | ReadAnswer;
export type FromWorker = Replied | PageRead | Writing;
