// What the page and its worker use of browsers that the type check's libraries do not declare yet.

declare global {
	// JavaScript Promise Integration: a call to JavaScript that the
	// WebAssembly waits for (Suspending), and an export that can wait
	// (promising). Chromium has them; where they are missing, the page
	// reads a block at a time instead (worker_base.js: can_wait).
	namespace WebAssembly {
		class Suspending {
			constructor(call: (...args: any[]) => unknown);
		}
		// A Suspending is given to an instance as its import, as a
		// function is; the library's type of imports has room for
		// functions alone.
		interface Suspending extends Function {}
		function promising(call: (...args: any[]) => unknown): (...args: any[]) => Promise<unknown>;
	}

	// Asking for permission to write a handle's file, where the browser
	// asks (Chromium): other browsers have neither call.
	interface FileSystemHandlePermissionDescriptor {
		mode?: "read" | "readwrite";
	}
	interface FileSystemHandle {
		queryPermission?(descriptor?: FileSystemHandlePermissionDescriptor): Promise<PermissionState>;
		requestPermission(descriptor?: FileSystemHandlePermissionDescriptor): Promise<PermissionState>;
	}
}

export {};
