// Puts the page together as one file that works from disk or any server:
// page.html with page.css, the two text tables, the reader module built by
// Emscripten, its WebAssembly (gzipped, as base64: a third of what the
// module's own base64 would take), the page's modules and the unpacking
// worker's (a data block the page makes its worker from, with the reader
// module) inlined, under a Content Security
// Policy that allows exactly these inline scripts and style (by their
// hashes), workers made by the page itself, and nothing from any network.
//
//   node assemble.mjs READER_MODULE.js OUTPUT.html
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { constants, gzipSync } from 'node:zlib';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [readerPath, outputPath] = process.argv.slice(2);
if (!readerPath || !outputPath) {
  console.error('Usage: node assemble.mjs READER_MODULE.js OUTPUT.html');
  process.exit(2);
}
const read = (path) => readFileSync(path, 'utf8');
const LANGUAGES = ['ja', 'en'];

// Inlined text must not end its element early or open an HTML comment.
function inline(tag, text, source) {
  if (new RegExp(`</${tag}|<!--`, 'i').test(text)) {
    throw new Error(`${source} holds text that would break out of its <${tag}>`);
  }
  return text;
}


// Each marker is replaced once, and must be there.
function fill(page, marker, content) {
  const at = page.indexOf(marker);
  if (at < 0) throw new Error(`page.html lacks ${marker}`);
  return page.slice(0, at) + content + page.slice(at + marker.length);
}

// The page's modules as one: app.js and the modules it imports (only
// `import { names } from './file.js'`, names imported as exported), each
// after those it imports, with their imports and `export` keywords taken
// out, and the lines that are only a comment too, types for TypeScript
// (/** ... */) included, and each line's indentation: they are for readers
// of the sources, not of the page. Indentation is safe to take only where
// no line starts inside a template literal: a module with a line whose
// backquotes do not pair up is refused. A name declared at the top of two
// modules is refused.
const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*'(\.\/[\w.-]+\.js)';[ \t]*\n/gm;
const COMMENT_LINE = /^[ \t]*\/\/.*\n/gm;
const DOC_COMMENT = /^[ \t]*\/\*\*[\s\S]*?\*\/[ \t]*\n/gm;
function bundle(entry) {
  const order = [];
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(path)) return;
    seen.add(path);
    const text = read(path);
    for (const [, names, file] of text.matchAll(IMPORT)) {
      if (/\sas\s/.test(names)) throw new Error(`${path}: imports are not renamed`);
      visit(join(dirname(path), file));
    }
    order.push({ path, text });
  };
  visit(entry);
  const declared = new Map();
  return order.map(({ path, text }) => {
    const name = relative(here, path);
    const body = text.replace(IMPORT, '').replace(DOC_COMMENT, '').replace(COMMENT_LINE, '')
      .replace(/^export (?=(async )?(function|const|let|class) )/gm, '');
    const unpaired = body.split('\n').find((line) => (line.match(/`/g) ?? []).length % 2 !== 0);
    if (unpaired !== undefined) throw new Error(`${name}: backquotes that do not pair up in "${unpaired.trim()}"`);
    if (/^(import|export)\b/m.test(body)) throw new Error(`${name}: an import or export the page cannot join`);
    for (const [, , declaredName] of body.matchAll(/^(async function|function|const|let|class) (\w+)/gm)) {
      if (declared.has(declaredName)) {
        throw new Error(`${name} and ${declared.get(declaredName)} both declare ${declaredName}`);
      }
      declared.set(declaredName, name);
    }
    return `// ${name}\n${body.replace(/^[ \t]+/gm, '').replace(/\n{2,}/g, '\n')}`;
  }).join('\n');
}

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// The style without its comments, indentation and blank lines, which are
// for readers of page.css; none of its strings holds a comment's marks.
function compactStyle(text) {
  if (/"[^"\n]*(\/\*|\*\/)/.test(text)) throw new Error('page.css: a string holds a comment\'s marks');
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^[ \t]+/gm, '').replace(/\n{2,}/g, '\n');
}
const style = `\n${inline('style', compactStyle(read(join(here, 'page.css'))), 'page.css')}`;
// The page's classic script, by the id the page finds it by to make its
// worker.
const scripts = [['reader-module', inline('script', read(readerPath), readerPath)]];
const module = `\n${inline('script', bundle(join(here, 'app.js')), 'the page\'s modules')}`;
// The worker's modules run after the script above, in a scope of their
// own.
const worker = `(() => {\n'use strict';\n${inline('script', bundle(join(here, 'unpack-worker.js')),
  'the worker\'s modules')}\n})();\n`;

let page = read(join(here, 'page.html'));
// The fallback script in page.html runs under the policy too.
const pageScripts = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((match) => match[1]);
page = fill(page, '<!-- page.css -->', `<style>${style}</style>`);
// Each language's table, and for a language other than English the file
// system library's words in it (the library's own are English).
const TABLES = [...LANGUAGES, ...LANGUAGES.filter((language) => language !== 'en').map((l) => `${l}-library`)];
page = fill(page, '<!-- texts -->', TABLES.map((name) => {
  const table = JSON.stringify(JSON.parse(read(join(here, 'texts', `${name}.json`))));
  return `<script type="application/json" id="texts-${name}">` +
    `${inline('script', table, `texts/${name}.json`)}</script>`;
}).join('\n'));
// The WebAssembly beside the reader module, as data the page's script
// unpacks (a data block, not a script the browser runs).
const wasmPath = readerPath.replace(/\.js$/, '.wasm');
const wasm = gzipSync(readFileSync(wasmPath), { level: constants.Z_BEST_COMPRESSION });
page = fill(page, '<!-- reader code -->',
  `<script type="application/octet-stream" id="reader-wasm">${wasm.toString('base64')}</script>`);
page = fill(page, '<!-- scripts -->', [
  ...scripts.map(([id, script]) => `<script id="${id}">${script}</script>`),
  `<script type="application/x-vantrex-worker" id="unpack-worker">${worker}</script>`,
  `<script type="module">${module}</script>`,
].join('\n'));
// Compiling the reader's WebAssembly is allowed, and so are workers from
// blob: addresses, which only the page's own scripts can make; evaluating
// strings as code, other scripts, styles, fonts, images, frames, forms and
// every connection are not (a worker keeps the page's policy).
const policy = ["default-src 'none'",
  `script-src ${[...scripts.map(([, script]) => script), module, ...pageScripts].map(hash).join(' ')} ` +
  "'wasm-unsafe-eval'", 'worker-src blob:',
  `style-src ${hash(style)}`, "base-uri 'none'", "form-action 'none'"].join('; ');
page = fill(page, '<!-- content security policy -->',
  `<meta http-equiv="Content-Security-Policy" content="${policy}">`);
writeFileSync(outputPath, page);
console.log(`${outputPath}: ${Buffer.byteLength(page)} bytes`);
