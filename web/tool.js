// The tool's WebAssembly, put in by the build as base64.
// The tool itself, compiled to WebAssembly from the same sources as the
// command line, with its calls to the system answered by the worker below.
const LEVELCAP_WASM = "@LEVELCAP_WASM_BASE64@";

