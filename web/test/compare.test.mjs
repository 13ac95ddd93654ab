// Two images side by side in headless Chromium: an image compared with a
// changed copy of itself shows each difference on the map where it is, in
// words at the cursor, in the list of header differences and in the list of
// vantrex's files; an identical copy shows none, in both languages; the
// second image may come in a zip, and the page goes back to the image alone.
// The comparison is the page's reader's, under the schema report-schema.d.ts
// declares.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { d88, pattern, regularTracks, zip } from './d88.mjs';
import { Fixtures, OUTPUTS } from './fixtures.mjs';
import { compareWith, nativeBuild, openBrowser, openPage, takeFile, startTestReader } from './browser.mjs';

const RECORD = 16 + 256;

// A 2D disk of 20 tracks named GAME, and a copy named "GAME (REDUMP)" in
// which track 3's R5 has 3 bytes changed (DRIVER.BIN reads it, at its byte
// 3072 + 10) and track 5's R7 the status of a data CRC error. The original
// ends one sector short: track 19's last sector, R17, is only in the copy.
function changedPair() {
  const tracks = (change) => regularTracks(20, 16, 1, (index, sectors) => {
    if (index === 19) sectors.push({ c: 9, h: 1, r: 17, n: 1 });
    change(index, sectors);
  });
  const original = d88({ name: Buffer.from('GAME'), tracks: tracks(() => {}) }).bytes;
  const copy = d88({ name: Buffer.from('GAME (REDUMP)'), tracks: tracks((index, sectors) => {
    if (index === 3) {
      const data = pattern(3, 5, 256);
      for (const at of [10, 11, 200]) data[at] ^= 0xff;
      sectors[4] = { ...sectors[4], data };
    }
    if (index === 5) sectors[6] = { ...sectors[6], status: 0xb0 };
  }) }).bytes;
  return { original: original.subarray(0, original.length - RECORD), copy };
}

let fixtures;
let browser;

before(async () => {
  fixtures = new Fixtures('web-compare');
  const { original, copy } = changedPair();
  fixtures.write('game.d88', original);
  fixtures.write('redump.d88', copy);
  fixtures.write('same.d88', original);
  // Track 7's R12 as a 512-byte sector, the original cut where it is cut.
  const otherSize = d88({ name: Buffer.from('GAME'), tracks: regularTracks(20, 16, 1, (index, sectors) => {
    if (index === 19) sectors.push({ c: 9, h: 1, r: 17, n: 1 });
    if (index === 7) sectors[11] = { ...sectors[11], n: 2 };
  }) }).bytes;
  fixtures.write('other-size.d88', otherSize.subarray(0, otherSize.length - RECORD));
  // Track 4's R3 says R2: the second (2,0,2,1) cannot be read by its ID.
  fixtures.write('duplicate.d88', d88({ tracks: regularTracks(20, 16, 1, (index, sectors) => {
    if (index === 4) sectors[2] = { ...sectors[2], r: 2 };
  }) }).bytes);
  // Small disks: two alike, and three where the second has a status set.
  const small = d88({ name: Buffer.from('SMALL'), tracks: regularTracks(4, 16, 1) }).bytes;
  const flagged = d88({ name: Buffer.from('SMALL'), tracks: regularTracks(4, 16, 1, (index, sectors) => {
    if (index === 2) sectors[3] = { ...sectors[3], status: 0xb0 };
  }) }).bytes;
  fixtures.write('two-disks.d88', Buffer.concat([small, small]));
  fixtures.write('three-disks.d88', Buffer.concat([small, flagged, small]));
  fixtures.write('redump.zip', zip([{ name: 'disks/redump.d88', data: copy }]));
  fixtures.write('both.zip', zip([{ name: 'game.d88', data: original }, { name: 'redump.d88', data: copy }]));
  fixtures.write('notes.txt', 'These are notes, not a disk image.\n');
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

async function compared(first, second, options) {
  const page = await openPage(browser.browser, options);
  assert.equal(await takeFile(page, fixtures.path(first)), 'shown');
  assert.equal(await compareWith(page, fixtures.path(second)), 'shown');
  return page;
}

// What each cell shows, keyed "track/R": its kind and its mark.
function cells(page) {
  return page.$$eval('#compare-map .cell', (all) => Object.fromEntries(all.map((cell) =>
    [`${cell.dataset.track}/${cell.dataset.r}`, `${cell.dataset.diff} ${cell.textContent}`])));
}

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const shown = (page, selector) => page.$eval(selector, (node) => node.checkVisibility());

// The cells that are not "same", with their marks.
async function differences(page) {
  return Object.fromEntries(Object.entries(await cells(page)).filter(([, kind]) => kind !== 'same ='));
}

// Every track has R1..R16, and column 17 only track 19's.
const NONE_IN_COLUMN_17 = Object.fromEntries(Array.from({ length: 19 }, (_, track) => [`${track}/17`, 'none ']));

describe('an image and a changed copy', () => {
  let page;
  before(async () => {
    page = await compared('game.d88', 'redump.d88');
  });
  after(() => page?.close());

  test('the map shows each difference where it is, and the rest the same', async () => {
    assert.equal(Object.keys(await cells(page)).length, 20 * 17);
    assert.deepEqual(await differences(page), { ...NONE_IN_COLUMN_17, '3/5': 'data ≠', '5/7': 'flags ≈',
      '19/17': 'second 2' });
    // The image's own view makes way for the comparison.
    assert.equal(await shown(page, '#compare-map'), true);
    assert.equal(await shown(page, '#map'), false);
    assert.deepEqual(page.problems, []);
  });

  test('the header differences name the name change, and only it', async () => {
    assert.deepEqual(await page.$$eval('#compare-headers tbody tr', (rows) => rows.map((row) =>
      [row.dataset.field, ...[...row.cells].map((cell) => cell.textContent)])),
    [['name', '0', 'name', '“GAME”', '“GAME (REDUMP)”']]);
    assert.equal(await shown(page, '#compare-headers-none'), false);
  });

  test('the files\' list says which of the sixteen would be the same', async () => {
    const rows = await page.$$eval('#compare-files tbody tr', (all) => all.map((row) =>
      [row.dataset.file, row.dataset.same, row.cells[1].textContent]));
    assert.deepEqual(rows.map(([file]) => file), OUTPUTS);
    assert.deepEqual(rows.filter(([, same]) => same === 'false'),
      [['DRIVER.BIN', 'false', '3 of 4,608 bytes differ, the first at offset 3,082']]);
    assert.equal(await text(page, '#compare-files-text'),
      '15 of vantrex\'s sixteen files would be the same; DRIVER.BIN would differ.');
    assert.equal(await text(page, '#compare-summary'), 'Differences: the disk headers\' name, ' +
      '1 sector only in the second image, the data of 1 sector, the record fields of 1 sector (status), and ' +
      '1 of vantrex\'s sixteen files.');
  });

  test('the keyboard moves the cursor, and the cell it is on is told in words', async () => {
    await page.focus('#compare-map');
    // Focus puts the cursor on track 0, R1; a row is 17 cells.
    for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowDown');
    for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowRight');
    assert.equal(await text(page, '#compare-cell'),
      'Track 3 (C 1 H 1), sector 5: the data of (1,1,5,1) differ in 3 of 256 bytes.');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await text(page, '#compare-cell'), 'Track 5 (C 2 H 1), sector 7: the fields of (2,1,7,1) ' +
      'differ: status normal (0x00) in the first image, status data CRC error (0xB0) in the second.');
    await page.keyboard.press('End');
    assert.equal(await text(page, '#compare-cell'),
      'Track 19 (C 9 H 1), sector 17: only in the second image: (9,1,17,1).');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await text(page, '#compare-cell'),
      'Track 19 (C 9 H 1), sector 16: the same in both images: (9,1,16,1).');
    await page.keyboard.press('ArrowUp');
    assert.equal(await text(page, '#compare-cell'),
      'Track 18 (C 9 H 0), sector 16: the same in both images: (9,0,16,1).');
    assert.equal(await page.$$eval('#compare-map .cursor', (all) => all.map((c) => c.dataset.r)).then(String), '16');
  });

  test('in Japanese, the same differences in Japanese words', async () => {
    await page.click('[data-language="ja"]');
    await page.waitForSelector('body[data-state="shown"]');
    assert.equal(await text(page, '#compare-summary'), '違い: ディスクヘッダ（名前）、2 つ目のイメージにしかないセクタ 1 個、' +
      'データが違うセクタ 1 個、レコードのフィールド（ステータス）が違うセクタ 1 個、vantrex の 16 個のファイルのうち 1 個。');
    // The cursor stays where it was, told again.
    assert.equal(await text(page, '#compare-cell'),
      'トラック 18（C 9 H 0）、セクタ 16: 両方のイメージで同じです: (9,0,16,1)。');
    await page.$eval('#compare-map .cell[data-track="5"][data-r="7"]', (cell) => cell.click());
    assert.equal(await text(page, '#compare-cell'), 'トラック 5（C 2 H 1）、セクタ 7: (2,1,7,1) のフィールドが違います: ' +
      '1 つ目はステータス 正常（0x00）、2 つ目はステータス データ CRC エラー（0xB0）。');
    await page.click('[data-language="en"]');
    await page.waitForSelector('body[data-state="shown"]');
  });
});

test('the other way round, the copy\'s last sector is only in the first image', async () => {
  const page = await compared('redump.d88', 'game.d88');
  assert.deepEqual(await differences(page), { ...NONE_IN_COLUMN_17, '3/5': 'data ≠', '5/7': 'flags ≈',
    '19/17': 'first 1' });
  await page.close();
});

test('a sector dumped with another size is in each image only, and shows both marks', async () => {
  const page = await compared('game.d88', 'other-size.d88');
  assert.deepEqual(await differences(page), { '7/12': 'second 12' });
  await page.$eval('#compare-map .cell[data-track="7"][data-r="12"]', (cell) => cell.click());
  assert.equal(await text(page, '#compare-cell'), 'Track 7 (C 3 H 1), sector 12: ' +
    'only in the first image: (3,1,12,1); only in the second image: (3,1,12,2).');
  await page.close();
});

test('a sector whose data a lookup cannot reach is never called the same', async () => {
  const page = await compared('duplicate.d88', 'duplicate.d88');
  assert.deepEqual(await differences(page), { '4/2': 'unknown ?', '4/3': 'none ' });
  await page.$eval('#compare-map .cell[data-track="4"][data-r="2"]', (cell) => cell.click());
  assert.equal(await text(page, '#compare-cell'), 'Track 4 (C 2 H 0), sector 2: the data of (2,0,2,1) (copy 2) ' +
    'were not compared: a lookup by ID reads only the first sector with it.');
  assert.equal(await text(page, '#compare-summary'), 'Differences: 1 sector whose data could not be compared.');
  await page.close();
});

describe('an identical copy', () => {
  for (const [languages, summary, files] of [
    [['en-US'], 'No differences: the disk headers, the sectors and their flags are the same in both images, ' +
      'and so would be vantrex\'s sixteen files.', 'All sixteen of vantrex\'s files would be the same from either image.'],
    [['ja-JP'], '違いはありません: 2 つのイメージのディスクヘッダ、セクタ、フラグはすべて同じで、vantrex の 16 個のファイルも同じになります。',
      'vantrex の 16 個のファイルは、どちらのイメージからでも同じになります。'],
  ]) {
    test(`says there are no differences, ${languages[0]}`, async () => {
      const page = await compared('game.d88', 'same.d88', { languages });
      assert.equal(await text(page, '#compare-summary'), summary);
      assert.equal(await text(page, '#compare-files-text'), files);
      // Neither has track 19's R17.
      assert.equal(Object.keys(await cells(page)).length, 20 * 16);
      assert.deepEqual(await differences(page), {});
      assert.equal(await shown(page, '#compare-headers'), false);
      assert.equal(await shown(page, '#compare-headers-none'), true);
      await page.close();
    });
  }
});

test('images of several disks: the disk on show first, each disk\'s state, a disk only in one', async () => {
  const page = await openPage(browser.browser);
  assert.equal(await takeFile(page, fixtures.path('two-disks.d88')), 'shown');
  await page.click('#disks input[value="1"]');
  await page.waitForSelector('body[data-state="shown"]');
  assert.equal(await compareWith(page, fixtures.path('three-disks.d88')), 'shown');
  assert.equal(await text(page, '#compare-map-title'), 'Differences on disk 1');
  assert.deepEqual(await differences(page), { '2/4': 'flags ≈' });
  assert.deepEqual(await page.$$eval('#compare-disks label', (labels) => labels.map((l) => l.textContent)),
    [' Disk 0: the same', ' Disk 1: differs', ' Disk 2: only in the second image']);
  assert.deepEqual(await page.$$eval('#compare-headers tbody td', (cells) => cells.map((c) => c.textContent)),
    ['2', 'the disk', 'not there', '“SMALL”, 2D (0x00), 18,096 bytes']);
  assert.equal(await text(page, '#compare-summary'), 'Differences: 1 disk only in the second image and ' +
    'the record fields of 1 sector (status).');
  await page.click('#compare-disks input[value="2"]');
  assert.deepEqual(new Set(Object.values(await cells(page))), new Set(['second 2']));
  assert.equal(await text(page, '#compare-notes'), 'Disk 2 is only in the second image.');
  await page.close();
});

describe('the second image', () => {
  test('may come in a zip, or be chosen from a zip\'s images', async () => {
    const page = await compared('game.d88', 'redump.zip');
    assert.equal(await text(page, '#compare-title'), '“game.d88” compared with “redump.zip › disks/redump.d88”');
    assert.equal(await compareWith(page, fixtures.path('both.zip')), 'choosing');
    const options = await page.$$('#compare-choice-list button');
    assert.equal(options.length, 2);
    await options[1].click();
    await page.waitForSelector('#compare-take[data-state="shown"]');
    assert.equal((await differences(page))['3/5'], 'data ≠');
    await page.close();
  });

  test('that is not an image is said so, and the image stays shown', async () => {
    const page = await openPage(browser.browser);
    assert.equal(await takeFile(page, fixtures.path('game.d88')), 'shown');
    assert.equal(await compareWith(page, fixtures.path('notes.txt')), 'error');
    assert.equal(await text(page, '#compare-error'),
      '“notes.txt” is not a D88 image: at 35 bytes it is too short to hold a disk header.');
    assert.equal(await shown(page, '#map'), true);
    assert.equal(await shown(page, '#compare'), false);
    await page.close();
  });
});

describe('back to the image alone', () => {
  test('by leaving the comparison', async () => {
    const page = await compared('game.d88', 'redump.d88');
    await page.click('#compare-leave');
    assert.equal(await shown(page, '#compare'), false);
    assert.equal(await shown(page, '#compare-leave'), false);
    assert.equal(await shown(page, '#map'), true);
    assert.equal(await shown(page, '#plan'), true);
    assert.equal(await page.$eval('#compare-take', (take) => take.dataset.state), 'idle');
    await page.close();
  });

  test('by taking a new first image', async () => {
    const page = await compared('game.d88', 'redump.d88');
    assert.equal(await takeFile(page, fixtures.path('redump.d88')), 'shown');
    assert.equal(await shown(page, '#compare'), false);
    assert.equal(await shown(page, '#map'), true);
    assert.equal(await page.$eval('#disks-title', (title) => title.textContent), 'Disks in “redump.d88”');
    await page.close();
  });
});

// Field names of each interface report-schema.d.ts declares, those it extends
// included.
function declaredFields() {
  const source = readFileSync(new URL('../report-schema.d.ts', import.meta.url), 'utf8').replace(/\/\*\*[\s\S]*?\*\//g, '');
  const interfaces = new Map();
  for (const [, name, base, body] of source.matchAll(/interface (\w+)(?:<\w+>)? (?:extends (\w+) )?\{([^}]*)\}/g)) {
    interfaces.set(name, { base, fields: [...body.matchAll(/^\s*(\w+)\??:/gm)].map((m) => m[1]) });
  }
  const fields = (name) => {
    const { base, fields: own } = interfaces.get(name);
    return [...(base ? fields(base) : []), ...own].sort();
  };
  return fields;
}

test('the comparison the page reads is the one report-schema.d.ts declares', async () => {
  const page = await openPage(browser.browser);
  const { original, copy } = changedPair();
  await startTestReader(page);
  const report = JSON.parse(await page.evaluate(async (a, b) => {
    const module = globalThis.testReader;
    const first = new module.Image(new Uint8Array(a));
    const second = new module.Image(new Uint8Array(b));
    try {
      return first.compare(second);
    } finally {
      first.delete();
      second.delete();
    }
  }, [...original], [...copy]));
  const fields = declaredFields();
  const check = (value, name, where) => assert.deepEqual(Object.keys(value).sort(), fields(name), where);
  check(report, 'Comparison', 'comparison');
  check(report.totals, 'ComparisonTotals', 'totals');
  report.images.forEach((image) => check(image, 'ComparedImage', 'image'));
  report.files.forEach((file) => check(file, 'ComparedFile', file.file));
  const [disk] = report.disks;
  check(disk, 'ComparedDisk', 'disk');
  disk.headers.forEach((header) => check(header, 'ComparedHeader', 'header'));
  assert.equal(disk.files.compared, false, 'neither disk holds a file system');
  assert.equal(disk.tracks.length, 3);
  for (const track of disk.tracks) {
    check(track, 'ComparedTrack', `track ${track.track}`);
    for (const [listing, entry] of [[track.only_in[0], 'OnlyInEntry'], [track.only_in[1], 'OnlyInEntry'],
      [track.data_differ, 'DataEntry'], [track.fields_differ, 'FieldsEntry'], [track.not_compared, 'NotComparedEntry']]) {
      check(listing, 'Listing', `a list of track ${track.track}`);
      listing.listed.forEach((item) => check(item, entry, `${entry} of track ${track.track}`));
    }
  }
  await page.close();
});

// Two dumps of a disk with files, one of its files changed: the page's
// comparison is the command's, to the byte, files and all.
test('the page compares two dumps as vantrex-info --compare --json does, files included', async () => {
  const first = fixtures.filesSample();
  const original = readFileSync(first);
  const changed = Buffer.from(original);
  // The listing's first file starts at cluster 0, track 0's R1 (header and
  // record header before it): change its first byte of data.
  const disk = 0x2b0;
  const firstData = disk + 16;
  changed[firstData] ^= 0xff;
  const second = fixtures.write('files-changed.d88', changed);
  let native;
  try {
    native = execFileSync(join(nativeBuild, 'info', 'vantrex-info'), ['--compare', '--json', first, second],
      { encoding: 'utf8' });
  } catch (error) {
    assert.equal(error.status, 1, 'the dumps differ');
    native = error.stdout;
  }
  const page = await openPage(browser.browser);
  await startTestReader(page);
  const inPage = await page.evaluate(async (a, b) => {
    const module = globalThis.testReader;
    const one = new module.Image(new Uint8Array(a));
    const other = new module.Image(new Uint8Array(b));
    try {
      return one.compare(other);
    } finally {
      one.delete();
      other.delete();
    }
  }, [...original], [...changed]);
  assert.equal(inPage, native);
  const files = JSON.parse(inPage).disks[0].files;
  assert.equal(files.compared, true);
  assert.equal(files.differ_count, 1);
  assert.equal(files.differ[0].first_difference, 0);
  await page.close();
});
