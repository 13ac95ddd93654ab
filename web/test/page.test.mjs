// The built page in headless Chromium, opened from file:// as a user would:
// it takes the project's sample image and damaged ones, draws the map that
// the data attributes describe, gives the files byte for byte as the native
// vantrex writes them, and says clearly why it cannot take a file.
//
// Needs the page (build-web/vantrex.html) and a native build with vantrex
// and vantrex-sample (build/); VANTREX_PAGE and VANTREX_BUILD point elsewhere.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, truncateSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { unzipSync } from 'fflate';
import { nativeBuild, openBrowser, openPage, pagePath, takeFile } from './browser.mjs';

const OUTPUTS = ['DRIVER.BIN', ...Array.from({ length: 15 }, (_, i) => `MDAT${i + 1}`)];

// The sample image's layout as the builder lays it out: a 0x2B0-byte disk
// header whose table at 0x20 gives each track's offset, and 16 records per
// track, each a 16-byte header (C, H, R, N first, the data size at 14) and
// 256 bytes of data.
const TRACK_TABLE = 0x20;
const RECORD_SIZE = 16 + 256;
const RECORD_R = 2;
const RECORD_N = 3;

function recordOffset(image, track, index) {
  return image.readUInt32LE(TRACK_TABLE + 4 * track) + index * RECORD_SIZE;
}

let work;
let browser;
const images = {};

function writeImage(name, bytes) {
  images[name] = join(work, name);
  writeFileSync(images[name], bytes);
}

// The files the native command writes for the image, by name.
function nativeOutputs(image) {
  const folder = mkdtempSync(join(work, `out-${basename(image)}-`));
  execFileSync(join(nativeBuild, 'tool', 'vantrex'), [image], { cwd: folder });
  return Object.fromEntries(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name))]));
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'vantrex-web-test-'));
  images['sample.d88'] = join(work, 'sample.d88');
  execFileSync(join(nativeBuild, 'builder', 'vantrex-sample'), [images['sample.d88']]);
  const sample = readFileSync(images['sample.d88']);
  // Ends inside track 6, in the data of its last sector (R16).
  writeImage('cut.d88', sample.subarray(0, 31000));
  writeImage('sample.d88.gz', gzipSync(sample));
  // Track 4's R3 says R2, so (2,0,2,1) occurs twice and R3 is missing;
  // track 5's R7 says N 2 (512 bytes) over its 256 bytes of data.
  const damaged = Buffer.from(sample);
  damaged[recordOffset(damaged, 4, 2) + RECORD_R] = 2;
  damaged[recordOffset(damaged, 5, 6) + RECORD_N] = 2;
  writeImage('two-disks.d88', Buffer.concat([sample, damaged]));
  writeImage('notes.txt', 'These are notes, not a disk image.\n');
  writeImage('long-notes.txt', 'Not a disk image either, but longer than a disk header.\n'.repeat(40));
  writeImage('empty.d88', Buffer.alloc(0));
  writeImage('broken.d88.gz', Buffer.concat([gzipSync(sample).subarray(0, 10), Buffer.alloc(64, 0xA5)]));
  // Small, but over the page's limit once decompressed.
  writeImage('bomb.d88.gz', gzipSync(Buffer.alloc(256 * 1024 * 1024 + 1)));
  // Sparse, so it costs nothing: the page refuses it by its size alone.
  writeImage('huge.d88', Buffer.alloc(0));
  truncateSync(images['huge.d88'], 300 * 1024 * 1024);
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

// The page on one image: its state, and what the map and the plan show.
async function show(name) {
  const page = await openPage(browser.browser);
  const state = await takeFile(page, images[name]);
  return { page, state };
}

// kind of every cell, keyed "track/R"
function cellKinds(page) {
  return page.$$eval('#map .cell', (cells) =>
    Object.fromEntries(cells.map((cell) => [`${cell.dataset.track}/${cell.dataset.r}`, cell.dataset.kind])));
}

function planRows(page) {
  return page.$$eval('#plan tbody tr', (rows) => rows.map((row) => ({
    file: row.dataset.file,
    delivered: Number(row.dataset.delivered),
    held: Number(row.dataset.held),
    length: Number(row.dataset.length),
  })));
}

async function blobBytes(page, selector) {
  const hrefs = await page.$$eval(selector, (links) => links.map((link) => link.href));
  return Promise.all(hrefs.map(async (href) => Buffer.from(await page.evaluate(async (url) =>
    Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), href))));
}

describe('an image the page can read', () => {
  test('the sample: one 2D disk, every sector present, every file whole', async () => {
    const { page, state } = await show('sample.d88');
    assert.equal(state, 'shown');
    const disks = await page.$$eval('#disks label', (labels) => labels.map((l) => l.textContent));
    assert.deepEqual(disks, [' Disk 0: “VANTREX SAMPLE”, 2D (0x00), 697,008 bytes at offset 0']);
    const kinds = await cellKinds(page);
    assert.equal(Object.keys(kinds).length, 160 * 16);
    assert.deepEqual(new Set(Object.values(kinds)), new Set(['present']));
    assert.deepEqual(await planRows(page), OUTPUTS.map((file, i) =>
      ({ file, delivered: i === 0 ? 4608 : 4096, held: i === 0 ? 4608 : 4096, length: i === 0 ? 4608 : 4096 })));
    assert.equal(await page.$$eval('#map .bar', (bars) => new Set(bars.map((b) => b.dataset.window)).size), 16);
    assert.equal(await page.$$eval('#map [data-stop]', (cells) => cells.length), 0);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('the sample cut inside track 6: the cut sector, missing tracks and short files', async () => {
    const { page, state } = await show('cut.d88');
    assert.equal(state, 'shown');
    const kinds = await cellKinds(page);
    // Rows run through track 18, the last the plan reads.
    assert.equal(Object.keys(kinds).length, 19 * 16);
    for (let track = 0; track <= 18; ++track) {
      for (let r = 1; r <= 16; ++r) {
        const expected = track < 6 || (track === 6 && r < 16) ? 'present' :
          track === 6 ? 'cut' : 'missing';
        assert.equal(kinds[`${track}/${r}`], expected, `track ${track} R${r}`);
      }
    }
    const plan = await planRows(page);
    assert.deepEqual(plan[0], { file: 'DRIVER.BIN', delivered: 4608, held: 4608, length: 4608 });
    // MDAT1 holds the 104 bytes of R16 that the image does have, as vantrex writes them.
    assert.deepEqual(plan[1], { file: 'MDAT1', delivered: 1792, held: 1896, length: 4096 });
    assert.ok(plan.slice(2).every((row) => row.delivered === 0 && row.held === 0));
    // Each short file's stop is marked on the map where the reader stopped.
    assert.equal(await page.$eval('[data-track="6"][data-r="16"]', (cell) => cell.dataset.stop), 'MDAT1');
    assert.equal(await page.$eval('[data-track="7"][data-r="9"]', (cell) => cell.dataset.stop), 'MDAT2');
    assert.equal(await page.$$eval('#map [data-stop]', (cells) => cells.length), 15);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('two disks: the second, with a duplicate ID and a sector of the wrong size, drawn on choice', async () => {
    const { page, state } = await show('two-disks.d88');
    assert.equal(state, 'shown');
    assert.equal(await page.$$eval('#disks input', (radios) => radios.length), 2);
    await page.click('#disks input[value="1"]');
    const kinds = await cellKinds(page);
    assert.equal(kinds['4/2'], 'duplicate');
    assert.equal(kinds['4/3'], 'missing');
    assert.equal(kinds['5/7'], 'size');
    const others = Object.entries(kinds).filter(([cell]) => !['4/2', '4/3', '5/7'].includes(cell));
    assert.ok(others.every(([, kind]) => kind === 'present'));
    // vantrex reads disk 0 only: no windows over disk 1.
    assert.equal(await page.$$eval('#map .bar', (bars) => bars.length), 0);
    await page.focus('#map');
    // Focus puts the cursor on track 0, R1.
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.match(await page.$eval('#cell-info', (info) => info.textContent),
      /^Track 5, sector 3: \(2,1,3,1\), 256 bytes\.$/);
    for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowRight');
    assert.match(await page.$eval('#cell-info', (info) => info.textContent),
      /^Track 5, sector 7: \(2,1,7,2\) holds 256 of 512 bytes\.$/);
    await page.close();
  });
});

test('the same page from a static server', async () => {
  const server = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(readFileSync(pagePath));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    const page = await openPage(browser.browser, undefined, `http://127.0.0.1:${server.address().port}/`);
    assert.equal(await takeFile(page, images['cut.d88']), 'shown');
    assert.equal(await page.$eval('[data-track="6"][data-r="16"]', (cell) => cell.dataset.kind), 'cut');
    assert.deepEqual(page.problems, []);
    await page.close();
  } finally {
    server.close();
  }
});

describe('the files, byte for byte as vantrex writes them', () => {
  for (const name of ['sample.d88', 'cut.d88', 'sample.d88.gz']) {
    test(`${name}: the zip and each link`, async () => {
      const expected = nativeOutputs(name.endsWith('.gz') ? images['sample.d88'] : images[name]);
      assert.deepEqual(Object.keys(expected).sort(), [...OUTPUTS].sort());
      const { page, state } = await show(name);
      assert.equal(state, 'shown');
      const [zip] = await blobBytes(page, '#zip');
      const unpacked = unzipSync(zip);
      assert.deepEqual(Object.keys(unpacked), OUTPUTS);
      for (const file of OUTPUTS) {
        assert.ok(Buffer.from(unpacked[file]).equals(expected[file]), `${file} in the zip`);
      }
      const linked = await blobBytes(page, '#plan tbody a');
      assert.deepEqual(await page.$$eval('#plan tbody a', (links) => links.map((l) => l.download)), OUTPUTS);
      linked.forEach((bytes, i) => assert.ok(bytes.equals(expected[OUTPUTS[i]]), `${OUTPUTS[i]} link`));
      await page.close();
    });
  }
});

describe('a file the page cannot take says why, in the page', () => {
  const cases = [
    ['notes.txt', /^“notes\.txt” is not a D88 image: at 35 bytes it is too short to hold a disk header\.$/],
    ['empty.d88', /^“empty\.d88” is not a D88 image: at 0 bytes/],
    ['long-notes.txt', /^“long-notes\.txt” is not a D88 image, or holds only unformatted disks/],
    ['broken.d88.gz', /^“broken\.d88\.gz” starts like a gzipped file but could not be decompressed/],
    ['bomb.d88.gz', /^“bomb\.d88\.gz” is too large once decompressed: over 256\.0 MiB, the most this page reads\.$/],
    ['huge.d88', /^“huge\.d88” is too large: 300\.0 MiB\. This page reads images up to 256\.0 MiB\.$/],
  ];
  for (const [name, message] of cases) {
    test(name, async () => {
      const { page, state } = await show(name);
      assert.equal(state, 'error');
      const error = await page.$eval('#error', (box) => ({ hidden: box.hidden, text: box.textContent }));
      assert.equal(error.hidden, false);
      assert.match(error.text, message);
      assert.equal(await page.$eval('#result', (result) => result.hidden), true);
      // The page still takes the next image.
      assert.equal(await takeFile(page, images['sample.d88']), 'shown');
      assert.equal(await page.$eval('#error', (box) => box.hidden), true);
      await page.close();
    });
  }

  test('a drop that holds no file, then a dropped image', async () => {
    const page = await openPage(browser.browser);
    await page.evaluate(() => window.dispatchEvent(new DragEvent('drop',
      { dataTransfer: new DataTransfer(), cancelable: true })));
    assert.match(await page.$eval('#error', (box) => box.textContent), /not a file/);
    const cut = [...readFileSync(images['cut.d88'])];
    await page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'dropped.d88'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
    }, cut);
    await page.waitForSelector('body[data-state="shown"]');
    assert.equal(await page.$eval('#image-name', (name) => name.textContent), '“dropped.d88”');
    await page.close();
  });
});
