// Measures the page: its size, and the time from an image taken (the file
// picker's change event) to its map drawn (the frame after the map's first
// rows, more than its view holds, are in the page) and to the map's last
// row drawn, in headless Chromium, each run in a fresh tab as a user who
// opens the page and takes one image. Prints figures and the machine's load
// average; checks nothing.
//
//   node bench.mjs [RUNS]        (21 by default; needs the page and build/)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { constants, gzipSync } from 'node:zlib';
import { nativeBuild, openBrowser, openPage, pagePath, takeFile } from './test/browser.mjs';
import { d88, regularTracks } from './test/d88.mjs';

const runs = Number(process.argv[2] ?? 21);
const work = mkdtempSync(join(tmpdir(), 'vantrex-bench-'));
const sample = join(work, 'sample-2d.d88');
execFileSync(join(nativeBuild, 'builder', 'vantrex-sample'), [sample]);
const cut = join(work, 'cut.d88');
writeFileSync(cut, readFileSync(sample).subarray(0, 31000));
// A 2HD disk as PC-98 and X68000 format it: 77 cylinders, two heads, 8
// sectors of 1024 bytes a track, 1,232 sectors.
const MEDIA_2HD = 0x20;
const twoHd = join(work, '2hd.d88');
writeFileSync(twoHd, d88({ mediaType: MEDIA_2HD, tracks: regularTracks(154, 8, 3) }).bytes);

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const page = statSync(pagePath).size;
console.log(`page ${pagePath}: ${page} bytes (${kib(page)})`);
const readerPath = join(pagePath, '..', 'vantrex-wasm.js');
const wasmPath = join(pagePath, '..', 'vantrex-wasm.wasm');
if (existsSync(readerPath) && existsSync(wasmPath)) {
  const reader = statSync(readerPath).size;
  const wasm = statSync(wasmPath).size;
  const inPage = Math.ceil(gzipSync(readFileSync(wasmPath), { level: constants.Z_BEST_COMPRESSION }).length / 3) * 4;
  console.log(`  of which the reader module: ${reader} bytes (${kib(reader)}), and its WebAssembly ` +
    `(${wasm} bytes) gzipped as base64: ${inPage} bytes (${kib(inPage)})`);
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, min ${sorted[0].toFixed(1)}, ` +
    `90th percentile ${at(0.9).toFixed(1)}, max ${sorted.at(-1).toFixed(1)} (${times.length} runs)`;
}

const load = () => loadavg().map((value) => value.toFixed(2)).join(' ');
const browser = await openBrowser();
try {
  for (const [label, image] of [['2D sample, 160 tracks of 16 sectors', sample],
    ['2HD, 154 tracks of 8 sectors of 1024 bytes (1,232 sectors)', twoHd],
    ['sample cut at 31,000 bytes', cut]]) {
    const parts = ['image-to-map', 'reading', 'building', 'drawing', 'image-to-whole-map'];
    const times = Object.fromEntries(parts.map((part) => [part, []]));
    const loadBefore = load();
    for (let run = 0; run < runs; ++run) {
      const tab = await openPage(browser.browser);
      if (await takeFile(tab, image) !== 'shown') throw new Error(`the page did not take ${image}`);
      const measured = await tab.evaluate((names) =>
        names.map((name) => performance.getEntriesByName(name)[0].duration), parts);
      parts.forEach((part, i) => times[part].push(measured[i]));
      await tab.close();
    }
    console.log(`image taken to map drawn, ${label}: ${summary(times['image-to-map'])}`);
    console.log(`  reading the file ${summary(times.reading)}`);
    console.log(`  reader and page built ${summary(times.building)}`);
    console.log(`  layout and paint ${summary(times.drawing)}`);
    console.log(`  image taken to the map's last row drawn ${summary(times['image-to-whole-map'])}`);
    console.log(`  load average (1, 5, 15 min) before ${loadBefore}, after ${load()}`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
