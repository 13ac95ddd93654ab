// Put at the start of the reader module (emcc --pre-js): its WebAssembly
// comes from the page (app.js hands it over through instantiateWasm) and is
// never fetched; with no fetch in sight the module cannot try either, which
// the page's security policy would refuse.
// eslint-disable-next-line no-var, no-unused-vars
var fetch;
