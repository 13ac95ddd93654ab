// Measures the page: its size and what it is made of, how long it takes to
// start (and of that, its first pass over a small disk), and the time from
// an image taken (the file picker's change event) to its map drawn (the
// frame after the map's first rows, more than its view holds, are in the
// page), step by step, and to the map's last row drawn, in headless
// Chromium. Each run is a fresh tab, as a user who opens the page and takes
// an image, then takes the same image again: the first take pays for the
// first run of the page's code, the second shows what it costs once run.
//
// A busy machine slows everything alike, so each time is also given as a
// ratio to a reference step measured in the same tab just before: a fixed
// piece of plain JavaScript (a CRC-32 of 1 MiB, a few milliseconds on an
// idle machine), the median of five runs after one to warm it. A ratio of
// 20 means the step took as long as twenty reference steps. Prints figures
// and the machine's load average; checks nothing.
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
const html = readFileSync(pagePath, 'utf8');
for (const [, tag, attributes, content] of html.matchAll(/<(script|style)([^>]*)>([\s\S]*?)<\/\1>/g)) {
  const id = /id="([^"]+)"/.exec(attributes)?.[1] ?? (/type="module"/.test(attributes) ? 'the page\'s modules' : tag);
  const bytes = Buffer.byteLength(content);
  if (bytes > 1024) console.log(`  ${id}: ${bytes} bytes (${kib(bytes)})`);
}
const wasmPath = join(pagePath, '..', 'vantrex-wasm.wasm');
if (existsSync(wasmPath)) {
  const wasm = statSync(wasmPath).size;
  const gzipped = gzipSync(readFileSync(wasmPath), { level: constants.Z_BEST_COMPRESSION }).length;
  console.log(`  (the reader's WebAssembly: ${wasm} bytes, ${gzipped} gzipped, in the page as base64)`);
}

// The reference step, run in the tab: milliseconds, the median of five.
function referenceStep() {
  const table = Int32Array.from({ length: 256 }, (_, byte) => {
    let value = byte;
    for (let bit = 0; bit < 8; ++bit) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
    return value;
  });
  const bytes = Uint8Array.from({ length: 1 << 20 }, (_, i) => (i * 7) & 0xff);
  const step = () => {
    let crc = -1;
    for (let i = 0; i < bytes.length; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return crc;
  };
  step();
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const start = performance.now();
    step();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[2];
}

// The page's own measures (app.js), in order; a page without the steps
// leaves them out.
const STEPS = [
  ['image-to-map', 'image taken to map drawn'],
  ['reading', '  reading the file'],
  ['reporting', '  the reader\'s report (WebAssembly)'],
  ['modelling', '  the report read into the map\'s model'],
  ['building', '  the page\'s elements made'],
  ['drawing', '  layout and paint'],
  ['image-to-whole-map', 'image taken to the map\'s last row drawn'],
];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0].toFixed(1)}–${sorted.at(-1).toFixed(1)}`;
};
function line(label, times, ratios) {
  if (times.length === 0) return;
  console.log(`${label}: median ${median(times).toFixed(1)} ms (${spread(times)}); ` +
    `${median(ratios).toFixed(1)} reference steps (${spread(ratios)})`);
}

const load = () => loadavg().map((value) => value.toFixed(2)).join(' ');
const browser = await openBrowser();
try {
  const starts = { times: [], ratios: [] };
  const warmings = { times: [], ratios: [] };
  for (const [label, image] of [['2D sample, 160 tracks of 16 sectors', sample],
    ['2HD, 154 tracks of 8 sectors of 1024 bytes (1,232 sectors)', twoHd],
    ['sample cut at 31,000 bytes', cut]]) {
    // The same image under another name, for the second take (a file
    // picker given the same file again does not tell the page).
    const again = join(work, `again-${label.length}.d88`);
    writeFileSync(again, readFileSync(image));
    const results = { first: {}, again: {} };
    for (const take of Object.values(results)) for (const [step] of STEPS) take[step] = { times: [], ratios: [] };
    const loadBefore = load();
    for (let run = 0; run < runs; ++run) {
      const opened = performance.now();
      const tab = await openPage(browser.browser);
      const started = performance.now() - opened;
      const reference = await tab.evaluate(referenceStep);
      starts.times.push(started);
      starts.ratios.push(started / reference);
      const warming = await tab.evaluate(() => performance.getEntriesByName('warming-up')[0]?.duration ?? null);
      if (warming !== null) {
        warmings.times.push(warming);
        warmings.ratios.push(warming / reference);
      }
      for (const [take, path] of [['first', image], ['again', again]]) {
        if (await takeFile(tab, path) !== 'shown') throw new Error(`the page did not take ${path}`);
        const measured = await tab.evaluate((names) =>
          names.map((name) => performance.getEntriesByName(name)[0]?.duration ?? null), STEPS.map(([step]) => step));
        STEPS.forEach(([step], i) => {
          if (measured[i] === null) return;
          results[take][step].times.push(measured[i]);
          results[take][step].ratios.push(measured[i] / reference);
        });
      }
      await tab.close();
    }
    for (const [take, heading] of [['first', 'first image of the tab'], ['again', 'the same image again']]) {
      console.log(`${label}, ${heading} (${runs} runs):`);
      for (const [step, words] of STEPS) line(`  ${words}`, results[take][step].times, results[take][step].ratios);
    }
    console.log(`  load average (1, 5, 15 min) before ${loadBefore}, after ${load()}`);
  }
  line('page opened to ready (reader started), from outside the tab', starts.times, starts.ratios);
  line('  of which the first pass of the page\'s code (in the tab)', warmings.times, warmings.ratios);
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
