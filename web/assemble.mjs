// Puts the page together as one file that works from disk or any server:
// page.html with page.css, the zip library, the reader module built by
// Emscripten (its WebAssembly already inside it) and app.js inlined.
//
//   node assemble.mjs READER_MODULE.js OUTPUT.html
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [readerPath, outputPath] = process.argv.slice(2);
if (!readerPath || !outputPath) {
  console.error('Usage: node assemble.mjs READER_MODULE.js OUTPUT.html');
  process.exit(2);
}
const read = (path) => readFileSync(path, 'utf8');
const fflate = join(here, 'node_modules', 'fflate');

// Inlined text must not end its element early or open an HTML comment.
function inline(tag, text, source) {
  if (new RegExp(`</${tag}|<!--`, 'i').test(text)) {
    throw new Error(`${source} holds text that would break out of its <${tag}>`);
  }
  return text;
}

const escapeHtml = (text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Each marker is replaced once, and must be there.
function fill(page, marker, content) {
  const at = page.indexOf(marker);
  if (at < 0) throw new Error(`page.html lacks ${marker}`);
  return page.slice(0, at) + content + page.slice(at + marker.length);
}

let page = read(join(here, 'page.html'));
page = fill(page, '<!-- page.css -->',
  `<style>\n${inline('style', read(join(here, 'page.css')), 'page.css')}</style>`);
page = fill(page, '<!-- fflate licence -->', escapeHtml(read(join(fflate, 'LICENSE')).trim()));
page = fill(page, '<!-- scripts -->', [
  `<script>${inline('script', read(join(fflate, 'umd', 'index.js')), 'fflate')}</script>`,
  `<script>${inline('script', read(readerPath), readerPath)}</script>`,
  `<script type="module">\n${inline('script', read(join(here, 'app.js')), 'app.js')}</script>`,
].join('\n'));
writeFileSync(outputPath, page);
console.log(`${outputPath}: ${Buffer.byteLength(page)} bytes`);
