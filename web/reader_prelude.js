// Put at the start of the reader module (emcc --pre-js): its WebAssembly is
// inside the module as base64 and never fetched, so the module sees no
// fetch and decodes it at once, where it would otherwise first try to fetch
// its own data: address, which the page's security policy refuses.
// eslint-disable-next-line no-var, no-unused-vars
var fetch;
