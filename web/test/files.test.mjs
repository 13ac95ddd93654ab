// The files panel: the files on the chosen disk as vantrex-files lists them
// (from the same object its --json writes, which the report carries), each
// file's bytes as vantrex-files -x writes them, one by one and as a zip of
// all, a file's sectors framed on the map and a sector's file named, the
// file in hex and as text in its machine's characters, and the panel in
// both languages.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { unzip } from './d88.mjs';
import { Fixtures } from './fixtures.mjs';
import { clickShown, openBrowser, openPage, takeFile } from './browser.mjs';

let fixtures;
let browser;
// The images with a file system: the project's N88-BASIC sample, the same
// damaged, and the real X1 Hu-BASIC, FM TOWNS FAT12 (a label and a folder)
// and F-BASIC disks.
const IMAGES = ['files.d88', 'damaged.d88', 'hu_2d_x1ndp_sample.d88', 'fat12_towns_2hd_fputest.d77',
  'fb_2d_2019fm77avdemo.d77'];
const REAL_IMAGES = IMAGES.slice(2);

// The offset of the record with ID c/h/r in a one-disk D88 image: its
// 16-byte header (C, H, R, N, sector count, density, deleted mark, status,
// five bytes, data size), walked track by track from the track table.
const TRACK_TABLE = 0x20;
const TRACKS = 164;
const RECORD_HEADER = 16;
function recordAt(image, c, h, r) {
  for (let track = 0; track < TRACKS; ++track) {
    let at = image.readUInt32LE(TRACK_TABLE + 4 * track);
    if (at === 0) continue;
    const count = image.readUInt16LE(at + 4);
    for (let k = 0; k < count; ++k) {
      if (image[at] === c && image[at + 1] === h && image[at + 2] === r) return at;
      at += RECORD_HEADER + image.readUInt16LE(at + 14);
    }
  }
  throw new Error(`no record (${c},${h},${r})`);
}

before(async () => {
  fixtures = new Fixtures('web-files');
  // NOTES.TXT's sector (0,1,3) dumped with a data CRC error, and its
  // (0,1,4) stored as R 32: missing.
  const damaged = readFileSync(fixtures.filesSample());
  damaged[recordAt(damaged, 0, 1, 3) + 8] = 0xb0;
  damaged[recordAt(damaged, 0, 1, 4) + 2] = 32;
  fixtures.write('damaged.d88', damaged);
  for (const name of REAL_IMAGES) fixtures.realImage(`${name}.gz`);
  // Two disks in one image: the N88-BASIC sample, then the X1 one.
  fixtures.write('two.d88', Buffer.concat([readFileSync(fixtures.path('files.d88')),
    readFileSync(fixtures.path('hu_2d_x1ndp_sample.d88'))]));
  // A boot-only X1 disk: no file system.
  fixtures.realImage('x1_2d_iplonly_x1balls.d88.gz');
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

// The page on an image, once its disk's files are listed and zipped.
async function show(name, options = {}) {
  const page = await openPage(browser.browser, options);
  if (options.bypass) {
    // Reading blob: links from the page's own script is refused by its
    // security policy, as it should be: the test reads them from outside it.
    await page.setBypassCSP(true);
    await page.reload();
  }
  assert.equal(await takeFile(page, fixtures.path(name)), 'shown');
  await page.waitForSelector('#disk-files[data-state="ready"]');
  return page;
}

function rows(page) {
  return page.$$eval('#disk-files-table tbody tr[data-index]', (all) => all.map((row) => ({
    index: Number(row.dataset.index),
    path: row.dataset.path,
    kind: row.dataset.kind,
    size: Number(row.dataset.size),
    name: row.querySelector('.name').textContent,
  })));
}

async function blobBytes(page, href) {
  return Buffer.from(await page.evaluate(async (url) =>
    Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer())), href));
}

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);

describe('the listing is vantrex-files\' own', () => {
  for (const name of IMAGES) {
    test(name, async () => {
      const expected = fixtures.nativeListing(fixtures.path(name));
      assert.ok(expected.entries.length > 0);
      const page = await show(name);
      assert.deepEqual(await rows(page), expected.entries.map((entry) => ({ index: entry.index, path: entry.path,
        kind: entry.kind, size: entry.size, name: entry.kind === 'directory' ? `${entry.path}/` : entry.path })));
      assert.equal(await text(page, '#disk-files-system'),
        `${expected.format_name} (${expected.format}), recognised from its sectors.`);
      const { counts, space } = expected;
      assert.match(await text(page, '#disk-files-counts'),
        new RegExp(`^${counts.files} files? \\(${counts.bytes.toLocaleString('en')} bytes\\), .* ` +
          `${space.free_clusters.toLocaleString('en')} of ${space.clusters.toLocaleString('en')} clusters free`));
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  test('a finding on a file is said on its row, in the command\'s words', async () => {
    const expected = fixtures.nativeListing(fixtures.path('files.d88'));
    const game = expected.entries.find((entry) => entry.path === 'GAME.BIN');
    assert.equal(game.findings.length, 1);
    const page = await show('files.d88');
    assert.deepEqual(await page.$$eval(`tr[data-index="${game.index}"] .entry-findings li`,
      (items) => items.map((item) => item.textContent)), [game.findings[0].text]);
    await page.close();
  });

  test('a disk without a file system names the closest layout and the check it fails', async () => {
    const expected = fixtures.nativeListing(fixtures.path('x1_2d_iplonly_x1balls.d88'));
    const failed = expected.clues.find((clue) => !clue.held);
    const page = await show('x1_2d_iplonly_x1balls.d88');
    assert.equal(await text(page, '#disk-files-system'),
      'No file system found on this disk. The closest is Hu-BASIC 2D (hu-2d).');
    assert.deepEqual(await page.$$eval('#disk-files-clues li', (items) => items.map((item) => item.dataset.rule)),
      [failed.rule]);
    assert.equal(await text(page, '#disk-files-clues li'),
      `It fails: ${failed.text} (at C 0 H 0 R 15, byte 0: 60 80)`);
    assert.equal(await page.$eval('#disk-files-listing', (listing) => listing.hidden), true);
    await page.close();
  });
});

describe('downloads, byte for byte as vantrex-files -x writes them', () => {
  for (const name of IMAGES) {
    test(name, async () => {
      const { files, folders } = fixtures.nativeExtraction(fixtures.path(name));
      const page = await show(name, { bypass: true });
      const links = await page.$$eval('#disk-files-table tbody a[download]', (all) => all.map((link) =>
        ({ path: link.closest('tr').dataset.path, href: link.href, download: link.download })));
      const listing = fixtures.nativeListing(fixtures.path(name));
      const hostPath = new Map(listing.entries.map((entry) => [entry.path, entry.host_path]));
      // One link a file: directories and labels have none.
      assert.deepEqual(links.map((link) => hostPath.get(link.path)).sort(), Object.keys(files).sort());
      for (const link of links) {
        const path = hostPath.get(link.path);
        assert.equal(link.download, path.split('/').at(-1));
        assert.ok((await blobBytes(page, link.href)).equals(files[path]), path);
      }
      const zip = unzip(await blobBytes(page, await page.$eval('#disk-files-zip', (link) => link.href)));
      assert.deepEqual(Object.keys(zip).sort(), [...Object.keys(files), ...folders.map((f) => `${f}/`)].sort());
      for (const [path, bytes] of Object.entries(files)) assert.ok(Buffer.from(zip[path]).equals(bytes), path);
      assert.match(await page.$eval('#disk-files-zip', (link) => link.download), new RegExp(
        `^${name.replace(/\.[^.]*$/, '').replace(/\./g, '\\.')}-disk0-files\\.zip$`));
      await page.close();
    });
  }
});

// The map cells ("track/R") of an entry's sectors, from the listing: on
// these disks each C and H is at track index 2C + H.
function expectedCells(listing, entry) {
  const ofCluster = new Map(listing.cluster_sectors.map(({ cluster, sectors }) => [cluster,
    sectors.flatMap(([c, h, r, count]) => Array.from({ length: count }, (_, k) => `${2 * c + h}/${r + k}`))]));
  return entry.chain.flatMap((cluster) => ofCluster.get(cluster)).sort();
}

const framed = (page) => page.$$eval('#map .cell.in-file', (cells) =>
  cells.map((cell) => `${cell.dataset.track}/${cell.dataset.r}`).sort());

describe('a file\'s sectors on the map', () => {
  const cases = [
    ['files.d88', 'NOTES.TXT'],
    ['hu_2d_x1ndp_sample.d88', 'x1ndp.bin'],
    ['fat12_towns_2hd_fputest.d77', 'FPU2/MAIN.EXP'],
  ];
  for (const [name, path] of cases) {
    test(`${name}: ${path} framed, and its cells name it`, async () => {
      const listing = fixtures.nativeListing(fixtures.path(name));
      const entry = listing.entries.find((e) => e.path === path);
      const cells = expectedCells(listing, entry);
      assert.ok(cells.length > 1);
      const page = await show(name);
      assert.deepEqual(await framed(page), []);
      await page.click(`tr[data-index="${entry.index}"] button`);
      assert.deepEqual(await framed(page), cells);
      const [track, r] = cells.at(-1).split('/');
      await clickShown(page, `.cell[data-track="${track}"][data-r="${r}"]`);
      assert.ok((await text(page, '#cell-info')).endsWith(` Part of ${path}.`), await text(page, '#cell-info'));
      // A sector of the directory, say, is in no file, and names none.
      const taken = new Set(listing.entries.flatMap((other) => expectedCells(listing, other)));
      const free = await page.$$eval('#map .cell[data-kind="present"]', (all) =>
        all.map((cell) => `${cell.dataset.track}/${cell.dataset.r}`));
      const [freeTrack, freeR] = free.find((cell) => !taken.has(cell)).split('/');
      await clickShown(page, `.cell[data-track="${freeTrack}"][data-r="${freeR}"]`);
      assert.doesNotMatch(await text(page, '#cell-info'), /Part of/);
      // Shown again, the file is put away and so are its marks.
      await page.click(`tr[data-index="${entry.index}"] button`);
      assert.deepEqual(await framed(page), []);
      await page.close();
    });
  }

  test('the keyboard shows a file, and the marks stay when the language changes', async () => {
    const page = await show('files.d88');
    const listing = fixtures.nativeListing(fixtures.path('files.d88'));
    const entry = listing.entries.find((e) => e.path === 'DATA.BAS');
    await page.focus(`tr[data-index="${entry.index}"] button`);
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'disk-file-hex');
    assert.deepEqual(await framed(page), expectedCells(listing, entry));
    await page.click('[data-language="ja"]');
    await page.waitForSelector('body[data-state="shown"]');
    assert.deepEqual(await framed(page), expectedCells(listing, entry));
    await page.close();
  });
});

describe('a file in hex and as text', () => {
  test('text: its lines, as the file holds them', async () => {
    const { files } = fixtures.nativeExtraction(fixtures.path('files.d88'));
    const page = await show('files.d88');
    await page.click('tr[data-path="NOTES.TXT"] button');
    assert.equal(await page.$eval('#disk-file-hex', (hex) => hex.dataset.length), String(files['NOTES.TXT'].length));
    assert.equal(await text(page, '#disk-file-text'), files['NOTES.TXT'].toString('latin1').replace(/\r\n/g, '\n'));
    assert.equal(await text(page, '#disk-file-what'), 'Text, 3,092 bytes, read whole.');
    await page.close();
  });

  test('machine code: the text column in the machine\'s characters, not ASCII', async () => {
    // GAME.BIN: 00 C0 FF C0, then C9 to the end: C9 is katakana ﾉ on the
    // NEC machines as C0 is ﾀ, and FF a graphic with no character.
    const page = await show('files.d88');
    await page.click('tr[data-path="GAME.BIN"] button');
    const lines = (await text(page, '#disk-file-hex')).split('\n');
    assert.equal(lines[0], `0000  00 c0 ff c0 c9 c9 c9 c9  c9 c9 c9 c9 c9 c9 c9 c9  .ﾀ.ﾀ${'ﾉ'.repeat(12)}`);
    // Its size field disagrees with its chain, which the listing says; the
    // chain's sectors are all sound.
    assert.equal(await text(page, '#disk-file-what'), 'Machine code, 1,024 bytes, read whole.');
    await page.close();
  });
});

test('another disk chosen: its own files, read from it', async () => {
  const page = await show('two.d88', { bypass: true });
  assert.equal(await text(page, '#disk-files-title'), 'Files on disk 0');
  await page.click('#disk-files-table tr[data-path="NOTES.TXT"] button');
  await page.click('#disks input[value="1"]');
  await page.waitForSelector('body[data-state="shown"]');
  await page.waitForSelector('#disk-files[data-state="ready"]');
  assert.equal(await text(page, '#disk-files-title'), 'Files on disk 1');
  const expected = fixtures.nativeListing(fixtures.path('hu_2d_x1ndp_sample.d88'));
  assert.deepEqual((await rows(page)).map((row) => row.path), expected.entries.map((entry) => entry.path));
  // Nothing of disk 0's file is left shown or framed.
  assert.equal(await page.$eval('#disk-file', (view) => view.hidden), true);
  assert.deepEqual(await framed(page), []);
  const { files } = fixtures.nativeExtraction(fixtures.path('hu_2d_x1ndp_sample.d88'));
  const href = await page.$eval('tr[data-path="x1ndp.bin"] a', (link) => link.href);
  assert.ok((await blobBytes(page, href)).equals(files['x1ndp.bin']));
  assert.equal(await page.$eval('#disk-files-zip', (link) => link.download), 'two-disk1-files.zip');
  await page.close();
});

test('a file read in part: what went wrong, and its bytes as read', async () => {
  const page = await show('damaged.d88');
  await page.click('tr[data-path="NOTES.TXT"] button');
  assert.equal(await text(page, '#disk-file-what'), 'Text, 3,092 bytes, not read whole:');
  const findings = () => page.$$eval('#disk-file-findings li', (items) => items.map((item) => item.textContent));
  assert.deepEqual(await findings(), [
    'a sector carries an error status: C 0 H 1 R 3 N 1, bytes 2560-2815, status 0xB0',
    'a sector is missing: C 0 H 1 R 4, bytes 2816-3071']);
  await page.click('[data-language="ja"]');
  await page.waitForSelector('body[data-state="shown"]');
  assert.equal(await text(page, '#disk-file-what'), 'テキスト、3,092 バイト。正常に読み取れなかった部分があります:');
  assert.deepEqual(await findings(), [
    'セクタにエラーのステータスが付いています（C 0 H 1 R 3 N 1、2560〜2815 バイト目、ステータス 0xB0）',
    'セクタがありません（C 0 H 1 R 4、2816〜3071 バイト目）']);
  await page.close();
});

describe('the panel in both languages', () => {
  test('switches with the language control, and back', async () => {
    const page = await show('files.d88');
    await page.click('tr[data-path="NOTES.TXT"] button');
    const panel = () => Promise.all(['#disk-files-title', '#disk-files-system', '#disk-files-zip',
      'tr[data-path="NOTES.TXT"] td:nth-child(2)', '#disk-file-what', '#disk-files-counts',
      'tr[data-path="GAME.BIN"] .entry-findings li'].map((selector) => text(page, selector)));
    const english = await panel();
    assert.deepEqual(english.slice(0, 5), ['Files on disk 0', 'N88-BASIC 2D (n88-2d), recognised from its sectors.',
      'Save all as ZIP', 'Text', 'Text, 3,092 bytes, read whole.']);
    await page.click('[data-language="ja"]');
    await page.waitForSelector('body[data-state="shown"]');
    assert.deepEqual(await panel(), ['ディスク 0 のファイル', 'N88-BASIC 2D（n88-2d）: セクタの内容から判定しました。',
      'すべてを ZIP で保存', 'テキスト', 'テキスト、3,092 バイト。すべて正常に読み取れました。',
      'ファイル 4 個（5,678 バイト）、ディレクトリ 0 個。空き 153 / 160 クラスタ（313,344 バイト）、予約 2 クラスタ、1 クラスタ 2,048 バイト。',
      '記録されたサイズがチェーンと合いません（エントリの記録は 259 バイト、チェーンは 1024 バイト）']);
    await page.click('[data-language="en"]');
    await page.waitForSelector('body[data-state="shown"]');
    assert.deepEqual(await panel(), english);
    await page.close();
  });

  test('a disk without a file system, in Japanese', async () => {
    const page = await show('x1_2d_iplonly_x1balls.d88', { languages: ['ja-JP'] });
    assert.equal(await text(page, '#disk-files-system'),
      'このディスクにはファイルシステムが見つかりません。最も近いのは Hu-BASIC 2D（hu-2d）です。');
    assert.equal(await text(page, '#disk-files-clues li'), '当てはまらなかった条件: ' +
      'アロケーションテーブルが 01 8F（2HD では 01 8F 8F）で始まり、IPL・テーブル・ディレクトリのクラスタが予約されている。' +
      'IPL レコードだけでテーブルのない起動専用ディスクはここで外れる（C 0 H 0 R 15、0 バイト目: 60 80）');
    await page.close();
  });
});
