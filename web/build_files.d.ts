// The build's two files beside the page's modules (make_page.cmake): the worker's bundle, as text, and the tool, as bytes.

declare module "*.txt" {
	const text: string;
	export default text;
}
declare module "*.wasm" {
	const bytes: Uint8Array<ArrayBuffer>;
	export default bytes;
}
