// The built page in headless Chromium, opened from file:// as a user would:
// it takes the project's sample image and damaged ones, draws the map that
// the data attributes describe, says why each of vantrex's files stops,
// gives the files byte for byte as the native vantrex writes them, and says
// clearly why it cannot take a file.
//
// Needs the page (build-web/vantrex.html) and a native build with vantrex
// and vantrex-sample (build/); VANTREX_PAGE and VANTREX_BUILD point elsewhere.
import assert from 'node:assert/strict';
import { mkdirSync, statSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { d88, regularTracks, unzip } from './d88.mjs';
import { Fixtures, OUTPUTS, stopsImage } from './fixtures.mjs';
import { openBrowser, openPage, pagePath, settled, takeFile, clickShown } from './browser.mjs';

// The sample image's layout as the builder lays it out: a 0x2B0-byte disk
// header whose table at 0x20 gives each track's offset, and 16 records per
// track, each a 16-byte header (C, H, R, N first) and 256 bytes of data.
const TRACK_TABLE = 0x20;
const RECORD_SIZE = 16 + 256;
const RECORD_R = 2;
const RECORD_N = 3;

function recordOffset(image, track, index) {
  return image.readUInt32LE(TRACK_TABLE + 4 * track) + index * RECORD_SIZE;
}

let fixtures;
let browser;

before(async () => {
  fixtures = new Fixtures('web-test');
  const sample = fixtures.sample();
  // Ends inside track 6, in the data of its last sector (R16).
  fixtures.write('cut.d88', sample.subarray(0, 31000));
  fixtures.write('sample.d88.gz', gzipSync(sample));
  // Track 4's R3 says R2, so (2,0,2,1) occurs twice and R3 is missing;
  // track 5's R7 says N 2 (512 bytes) over its 256 bytes of data.
  const damaged = Buffer.from(sample);
  damaged[recordOffset(damaged, 4, 2) + RECORD_R] = 2;
  damaged[recordOffset(damaged, 5, 6) + RECORD_N] = 2;
  fixtures.write('two-disks.d88', Buffer.concat([sample, damaged]));
  fixtures.write('stops.d88', stopsImage().bytes);
  // 40 formatted tracks and 8 of zero-filled records, as a blank FM-7 disk
  // has: 1,408 records with ID (0,0,0,0) that no lookup reaches.
  const zeroRecord = { c: 0, h: 0, r: 0, n: 0, sectorCount: 0, data: Buffer.alloc(0) };
  fixtures.write('zero-filled.d88', d88({ tracks: regularTracks(48, 16, 1, (index, sectors) => {
    if (index >= 40) sectors.splice(0, sectors.length, ...Array(176).fill(zeroRecord));
  }) }).bytes);
  // Every sector 512 bytes: vantrex asks for 256-byte sectors and finds none.
  fixtures.write('n2.d88', d88({ tracks: regularTracks(40, 16, 2) }).bytes);
  // A disk whose name starts with the bytes gzip starts with.
  fixtures.write('gzip-name.d88', d88({ name: Buffer.from([0x1f, 0x8b, 0x08, 0x41, 0x42]),
    tracks: regularTracks(40, 16, 1) }).bytes);
  fixtures.write('notes.txt', 'These are notes, not a disk image.\n');
  fixtures.write('long-notes.txt', 'Not a disk image either, but longer than a disk header.\n'.repeat(40));
  fixtures.write('empty.d88', Buffer.alloc(0));
  fixtures.write('broken.d88.gz', Buffer.concat([gzipSync(sample).subarray(0, 10), Buffer.alloc(64, 0xA5)]));
  // Small, but over the page's limit once decompressed.
  fixtures.write('bomb.d88.gz', gzipSync(Buffer.alloc(256 * 1024 * 1024 + 1)));
  // Sparse, so it costs nothing: the page refuses it by its size alone.
  truncateSync(fixtures.write('huge.d88', Buffer.alloc(0)), 300 * 1024 * 1024);
  mkdirSync(join(fixtures.work, 'a folder.d88'));
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

// The page on one image: its state, and what the map and the plan show.
async function show(name, options) {
  const page = await openPage(browser.browser, options);
  const state = await takeFile(page, fixtures.path(name));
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

const cellInfo = (page) => page.$eval('#cell-info', (info) => info.textContent);

// The map's column headings, and whether the whole width of the map is in
// its view (nothing to scroll sideways to).
function mapWidth(page) {
  return page.evaluate(() => {
    const view = document.querySelector('#map').closest('.map-scroll');
    const box = view.getBoundingClientRect();
    const cells = [...document.querySelectorAll('#map .row[data-row="0"] .cell')];
    return { heads: [...document.querySelectorAll('#map .head')].map((head) => head.textContent),
      inView: view.scrollWidth <= view.clientWidth && cells.every((cell) => cell.getBoundingClientRect().right <= box.right) };
  });
}

describe('an image the page can read', () => {
  test('the sample: one 2D disk, every sector present, every file whole', async () => {
    const { page, state } = await show('sample.d88');
    assert.equal(state, 'shown');
    const disks = await page.$$eval('#disks label', (labels) => labels.map((l) => l.textContent));
    assert.deepEqual(disks, [' Disk 0: “VANTREX SAMPLE”, 2D (0x00), not write-protected, 697,008 bytes at offset 0']);
    const kinds = await cellKinds(page);
    assert.equal(Object.keys(kinds).length, 160 * 16);
    assert.deepEqual(new Set(Object.values(kinds)), new Set(['present']));
    assert.deepEqual(await planRows(page), OUTPUTS.map((file, i) =>
      ({ file, delivered: i === 0 ? 4608 : 4096, held: i === 0 ? 4608 : 4096, length: i === 0 ? 4608 : 4096 })));
    assert.equal(await page.$$eval('#map .bar', (bars) => new Set(bars.map((b) => b.dataset.window)).size), 16);
    assert.equal(await page.$$eval('#map [data-stop]', (cells) => cells.length), 0);
    // Every sector has the disk's usual size code: no cell shows one.
    assert.equal(await page.$$eval('#map .cell[data-n]', (cells) => cells.length), 0);
    assert.equal((await mapWidth(page)).inView, true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('zero-filled tracks: all 17 columns, R 0 to 16, in view at 1280 px', async () => {
    const { page, state } = await show('zero-filled.d88');
    assert.equal(state, 'shown');
    assert.deepEqual(await mapWidth(page), { heads: Array.from({ length: 17 }, (_, r) => String(r)), inView: true });
    await page.close();
  });

  test('zero-filled tracks: N 1 is the usual size code, not the N 0 of records no lookup reaches', async () => {
    const { page } = await show('zero-filled.d88');
    // The formatted tracks' sectors show no size code; the records of N 0
    // that no lookup reaches show theirs.
    assert.match(await page.$eval('#legend-n', (legend) => legend.textContent), /usual N = 1$/);
    const digits = await page.$$eval('#map .cell[data-n]', (cells) => cells.map((cell) =>
      [Number(cell.dataset.track), cell.dataset.r, cell.dataset.kind, cell.textContent]));
    assert.deepEqual(digits, Array.from({ length: 8 }, (_, i) => [40 + i, '0', 'missing', '0']));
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
          track === 6 ? 'cut' : 'none';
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
    await page.waitForSelector('body[data-state="shown"]');
    const kinds = await cellKinds(page);
    assert.equal(kinds['4/2'], 'duplicate');
    assert.equal(kinds['4/3'], 'none');
    assert.equal(kinds['5/7'], 'size');
    const others = Object.entries(kinds).filter(([cell]) => !['4/2', '4/3', '5/7'].includes(cell));
    assert.ok(others.every(([, kind]) => kind === 'present'));
    // The one sector with N 2 on a disk of N 1 shows its size code.
    assert.deepEqual(await page.$$eval('#map .cell[data-n]', (cells) =>
      cells.map((cell) => [cell.dataset.track, cell.dataset.r, cell.textContent])), [['5', '7', '2']]);
    // vantrex reads disk 0 only: no windows over disk 1.
    assert.equal(await page.$$eval('#map .bar', (bars) => bars.length), 0);
    await page.focus('#map');
    // Focus puts the cursor on track 0, R1.
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await cellInfo(page), 'Track 5 (C 2 H 1), sector 3: (2,1,3,1), 256 bytes.');
    for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowRight');
    assert.equal(await cellInfo(page), 'Track 5 (C 2 H 1), sector 7: (2,1,7,2) holds 256 of 512 bytes.');
    await page.close();
  });
});

describe('why each file stops, in words, on the map and in the table', () => {
  // file, the cell it stops at, the mark's reason, and the words.
  const stops = [
    ['MDAT1', '6/12', 'not_found', 'the sector asked for, (3,0,12,1), is not on the track'],
    ['MDAT2', '7/12', 'other_size', 'the sector is on the track with another size, N = 2, where (3,1,12,1) is asked for'],
    ['MDAT3', '8/3', 'short_sector', 'the sector (4,0,3,1) is shorter than its size: it holds 100 of 256 bytes'],
    ['MDAT15', '18/4', 'cut_by_end', 'the image ends inside the sector (9,0,4,1): 100 of its 256 bytes are there'],
  ];
  let page;
  before(async () => {
    ({ page } = await show('stops.d88'));
  });
  after(() => page?.close());

  test('only these four files are short', async () => {
    assert.deepEqual((await planRows(page)).filter((row) => row.delivered < row.length).map((row) => row.file),
      stops.map(([file]) => file));
    assert.equal(await page.$$eval('#map [data-stop]', (cells) => cells.length), stops.length);
  });

  for (const [file, at, why, words] of stops) {
    test(`${file}: ${why}`, async () => {
      const [track, r] = at.split('/');
      const cell = `.cell[data-track="${track}"][data-r="${r}"]`;
      assert.deepEqual(await page.$eval(cell, (c) => [c.dataset.stop, c.dataset.why]), [file, why]);
      // The mark in the cell is drawn, not only stated.
      assert.notEqual(await page.$eval(cell, (c) => getComputedStyle(c, '::before').content), 'none');
      const row = await page.$eval(`#plan tr[data-file="${file}"] .why`, (span) => [span.dataset.why, span.textContent]);
      assert.deepEqual(row, [why, words]);
      await clickShown(page, cell);
      assert.ok((await cellInfo(page)).endsWith(`${file} stops here: ${words}.`), await cellInfo(page));
    });
  }

  test('a sector whose size code differs from the disk\'s shows it; an absent one is empty', async () => {
    assert.equal(await page.$eval('.cell[data-track="7"][data-r="12"]', (c) => c.textContent), '2');
    assert.equal(await page.$eval('.cell[data-track="6"][data-r="12"]', (c) => [c.dataset.kind, c.textContent].join()),
      'none,');
  });

  test('a disk of 512-byte sectors: DRIVER.BIN stops on a sector that is there with N 2', async () => {
    const { page: n2 } = await show('n2.d88');
    assert.equal(await n2.$eval('.cell[data-track="2"][data-r="1"]', (c) => c.dataset.kind), 'present');
    // N 2 is the disk's usual size code, so the cells show none.
    assert.equal(await n2.$$eval('#map .cell[data-n]', (cells) => cells.length), 0);
    assert.equal(await n2.$eval('#plan tr[data-file="DRIVER.BIN"] .why', (span) => span.textContent),
      'the sector is on the track with another size, N = 2, where (1,0,9,1) is asked for');
    await n2.close();
  });
});

describe('rows and bars', () => {
  test('each bar lies in its own row\'s lanes, every row as tall, rows labelled with C and H', async () => {
    const { page } = await show('sample.d88');
    const rows = await page.$$eval('#map .row[data-row]', (all) => all.map((row) => {
      const cells = row.querySelector('.cell').getBoundingClientRect();
      const rowBox = row.getBoundingClientRect();
      return {
        track: Number(row.dataset.row),
        place: row.querySelector('.place').textContent,
        height: rowBox.height,
        bars: [...row.querySelectorAll('.bar')].map((bar) => {
          const box = bar.getBoundingClientRect();
          return { window: bar.dataset.window, lane: Number(bar.dataset.lane), from: Number(bar.dataset.from),
            to: Number(bar.dataset.to), top: box.top, bottom: box.bottom, cellsBottom: cells.bottom,
            rowBottom: rowBox.bottom };
        }),
      };
    }));
    const heights = rows.map((row) => row.height);
    assert.ok(Math.max(...heights) - Math.min(...heights) < 0.5, `rows of one height: ${heights}`);
    assert.equal(rows[8].place, 'C 4 H 0');
    assert.equal(rows[9].place, 'C 4 H 1');
    // Track 8 holds MDAT2's end, MDAT3 and MDAT4's start: three bars in two
    // lanes, none over another.
    assert.deepEqual(rows[8].bars.map((bar) => [bar.window, bar.lane, bar.from, bar.to]),
      [['MDAT2', 0, 1, 8], ['MDAT3', 1, 1, 16], ['MDAT4', 0, 9, 16]]);
    for (const row of rows) {
      for (const bar of row.bars) {
        assert.ok(bar.top >= bar.cellsBottom && bar.bottom <= bar.rowBottom, `${bar.window} on track ${row.track}`);
        const overlapping = row.bars.filter((other) => other !== bar && other.lane === bar.lane &&
          other.from <= bar.to && bar.from <= other.to);
        assert.deepEqual(overlapping, [], `${bar.window} on track ${row.track}`);
      }
    }
    await page.close();
  });

  test('at 200 % zoom the page keeps its width and the map works with the keyboard', async () => {
    // 200 % zoom of a 1280-pixel window: 640 CSS pixels.
    const { page, state } = await show('sample.d88', { viewport: { width: 640, height: 450, deviceScaleFactor: 2 } });
    assert.equal(state, 'shown');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth));
    await page.focus('#map');
    await page.keyboard.press('PageDown');
    await page.keyboard.press('ArrowRight');
    assert.equal(await cellInfo(page), 'Track 8 (C 4 H 0), sector 2: (4,0,2,1), 256 bytes. ' +
      'Read into MDAT2 and MDAT3.');
    const cursor = await page.$eval('#map .cursor', (cell) => {
      const box = cell.getBoundingClientRect();
      const view = document.querySelector('.map-scroll').getBoundingClientRect();
      return box.top >= view.top && box.bottom <= view.bottom;
    });
    assert.ok(cursor, 'the cursor is scrolled into view');
    await page.close();
  });
});

describe('the files, byte for byte as vantrex writes them', () => {
  for (const name of ['sample.d88', 'cut.d88', 'sample.d88.gz', 'stops.d88', 'gzip-name.d88']) {
    test(`${name}: the zip and each link`, async () => {
      const expected = fixtures.nativeOutputs(fixtures.path(name === 'sample.d88.gz' ? 'sample.d88' : name));
      assert.deepEqual(Object.keys(expected).sort(), [...OUTPUTS].sort());
      const { page, state } = await show(name);
      assert.equal(state, 'shown');
      // Reading blob: links from the page's own script is refused by its
      // security policy, as it should be: the test reads them from outside it.
      await page.setBypassCSP(true);
      await page.reload();
      assert.equal(await takeFile(page, fixtures.path(name)), 'shown');
      const [zip] = await blobBytes(page, '#zip');
      const unpacked = unzip(zip);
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

test('the page, all of it in one file, stays under 400 KiB', () => {
  assert.ok(statSync(pagePath).size < 400 * 1024, `${statSync(pagePath).size} bytes`);
});

test('a D88 whose disk name starts with the bytes of gzip opens as the D88 it is', async () => {
  const { page, state } = await show('gzip-name.d88');
  assert.equal(state, 'shown');
  assert.match(await page.$eval('#disks label', (label) => label.textContent), /^ Disk 0: “\\x1F/);
  assert.equal(await page.$$eval('#map .cell[data-kind="present"]', (cells) => cells.length), 40 * 16);
  await page.close();
});

describe('a file the page cannot take says why, in the page', () => {
  const cases = [
    ['notes.txt', /^“notes\.txt” is not a D88 image: at 35 bytes it is too short to hold a disk header\.$/],
    ['empty.d88', /^“empty\.d88” is not a D88 image: at 0 bytes/],
    ['long-notes.txt', /^“long-notes\.txt” is not a D88 image, or holds only unformatted disks/],
    ['broken.d88.gz', /^“broken\.d88\.gz” starts like a gzipped file but could not be decompressed, and it does not open as a D88 image either\.$/],
    ['bomb.d88.gz', /^“bomb\.d88\.gz” is too large once decompressed: over 256\.0 MiB, the most this page reads\.$/],
    ['huge.d88', /^“huge\.d88” is too large: 300\.0 MiB\. This page reads images up to 256\.0 MiB\.$/],
    ['a folder.d88', /^“a folder\.d88” could not be read: it may be a folder, or it was moved or deleted after it was chosen\.$/],
  ];
  for (const [name, message] of cases) {
    test(name, async () => {
      const page = await openPage(browser.browser);
      const state = await takeFile(page, join(fixtures.work, name));
      assert.equal(state, 'error');
      const error = await page.$eval('#error', (box) => ({ hidden: box.hidden, text: box.textContent }));
      assert.equal(error.hidden, false);
      assert.match(error.text, message);
      assert.equal(await page.$eval('#result', (result) => result.hidden), true);
      // The page still takes the next image.
      assert.equal(await takeFile(page, fixtures.path('sample.d88')), 'shown');
      assert.equal(await page.$eval('#error', (box) => box.hidden), true);
      await page.close();
    });
  }

  test('a drop that holds no file, then a dropped image', async () => {
    const page = await openPage(browser.browser);
    await page.evaluate(() => window.dispatchEvent(new DragEvent('drop',
      { dataTransfer: new DataTransfer(), cancelable: true })));
    assert.match(await page.$eval('#error', (box) => box.textContent), /not a file/);
    const cut = [...fixtures.sample().subarray(0, 31000)];
    await page.evaluate((bytes) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], 'dropped.d88'));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
    }, cut);
    await page.waitForSelector('body[data-state="shown"]');
    assert.equal(await page.$eval('#disks-title', (title) => title.textContent), 'Disks in “dropped.d88”');
    await page.close();
  });

  test('a dropped folder', async () => {
    const page = await openPage(browser.browser);
    await page.evaluate(() => { document.body.dataset.state = 'taking'; });
    const box = await (await page.$('#take')).boundingBox();
    const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const data = { items: [], files: [join(fixtures.work, 'a folder.d88')], dragOperationsMask: 1 };
    await page.mouse.dragEnter(point, data);
    await page.mouse.dragOver(point, data);
    await page.mouse.drop(point, data);
    assert.equal(await settled(page), 'error');
    assert.equal(await page.$eval('#error', (box) => box.textContent),
      '“a folder.d88” is a folder. Drop the image file itself, or a zip of it.');
    await page.close();
  });
});
