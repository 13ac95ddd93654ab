// Zipped images in the page: a zip's only image opens at once, several are
// offered to choose from (in nested folders, under Shift_JIS names, or with
// no D88 name at all), a gzipped image in a zip opens as it does alone, a
// zip without one says so, and a zip bomb or a damaged zip is refused
// before it is unpacked, with the sizes its directory states checked while
// inflating. Archives made to keep the page busy (many files, many images,
// a gzip of a gibibyte of zeros) are unpacked while the page answers, and
// the work each can make is bounded.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { crc32, d88, deflatedZeros, regularTracks, zip } from './d88.mjs';
import { Fixtures } from './fixtures.mjs';
import { openBrowser, openPage, takeFile, takeFileBeating } from './browser.mjs';

const MIB = 1024 * 1024;
// How long the page may go without answering while it takes an archive:
// it does its unpacking in a worker and stays within a frame or two; the
// bound leaves room for a busy machine, and is far from the seconds a
// page that unpacks on its own thread takes.
const ANSWERS_WITHIN_MS = 500;
// The files of a zip tried as images when not named as one, and the images
// a zip offers (unpack.js).
const MAX_TRIED = 1000;
const MAX_OFFERED = 1000;
let fixtures;
let browser;

const disk = (name, count) => d88({ name: Buffer.from(name), tracks: regularTracks(count, 16, 1) }).bytes;
// ゲーム.d77 in Shift_JIS
const GAME_SJIS = Buffer.from([0x83, 0x51, 0x81, 0x5b, 0x83, 0x80, 0x2e, 0x64, 0x37, 0x37]);

before(async () => {
  fixtures = new Fixtures('web-zip');
  const readme = { name: 'readme.txt', data: Buffer.from('Three disks of a game.\n') };
  fixtures.write('three.zip', zip([
    { name: 'disks/a/ONE.D88', data: disk('ONE', 20) },
    readme,
    { nameBytes: GAME_SJIS, data: disk('TWO', 21) },
    // No D88 name, but it opens as one.
    { name: 'misc/THREE', data: disk('THREE', 22) },
  ]));
  fixtures.write('one.zip', zip([readme, { name: 'only/ONLY.88d', data: disk('ONLY', 19) }]));
  fixtures.write('none.zip', zip([readme, { name: 'notes/data.bin', data: Buffer.alloc(4000, 7) }]));
  fixtures.write('empty.zip', zip([]));
  // Two GiB of zeros in 2 MB, stated as 1 MiB: a bomb.
  const zeros = deflatedZeros(2048);
  const bomb = { packed: zeros, size: MIB, crc: 0 };
  fixtures.write('bomb.zip', zip([{ name: 'BOMB.D88', ...bomb }]));
  // The same, stated as what it is.
  fixtures.write('large.zip', zip([{ name: 'LARGE.D88', packed: zeros, size: 2048 * MIB, crc: 0 }]));
  // A bomb without a D88 name is tried as an image and found not to be one.
  fixtures.write('hidden-bomb.zip', zip([{ name: 'data.bin', ...bomb }]));
  fixtures.write('mixed.zip', zip([{ name: 'LARGE.D88', packed: zeros, size: 2048 * MIB, crc: 0 },
    { name: 'GOOD.D88', data: disk('GOOD', 19) }]));
  const image = disk('DAMAGED', 19);
  fixtures.write('damaged.zip', zip([{ name: 'DAMAGED.D88', data: image, crc: (crc32(image) ^ 1) >>> 0 }]));
  fixtures.write('short.zip', zip([{ name: 'SHORT.D88', data: image, size: image.length + 1 }]));
  const game = disk('GAME', 19);
  fixtures.write('game.d88.gz', gzipSync(game));
  fixtures.write('gzipped.zip', zip([readme, { name: 'GAME.D88.GZ', data: gzipSync(game) }]));
  fixtures.write('gzipped-two.zip', zip([{ name: 'game.d88.gz', data: gzipSync(game) },
    { name: 'OTHER.D88', data: disk('OTHER', 20) }]));
  // Archives made to keep the page busy. Empty files take no deflating.
  const small = (count, data) => Array.from({ length: count }, (_, i) => ({ name: `f${i}`, data }));
  const empty = (count) => Array.from({ length: count }, (_, i) => ({ name: `e${i}`, packed: Buffer.from([3, 0]),
    size: 0, crc: 0 }));
  fixtures.write('8000-files.zip', zip(small(8000, Buffer.from('abcde'))));
  fixtures.write('70000-files.zip', zip([...empty(70000), { name: 'LAST.D88', data: disk('LAST', 19) }]));
  // One image past the files tried: not looked for.
  fixtures.write('late-image.zip', zip([...small(MAX_TRIED, Buffer.from('abcde')),
    { name: 'image.bin', data: disk('LATE', 2) }]));
  const tiny = d88({ tracks: regularTracks(1, 1, 1) }).bytes;
  fixtures.write('many-images.zip', zip(Array.from({ length: MAX_OFFERED + 1 },
    (_, i) => ({ name: `D${i}.D88`, data: tiny }))));
  // A gibibyte of zeros in 1 MB.
  const gzipHeader = Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3]);
  fixtures.write('zeros.d88.gz', Buffer.concat([gzipHeader, deflatedZeros(1024), Buffer.alloc(8)]));
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);

describe('a zip of images', () => {
  test('three images, in folders, under a Shift_JIS name and under no D88 name: a choice', async () => {
    const page = await openPage(browser.browser);
    assert.equal(await takeFile(page, fixtures.path('three.zip')), 'choosing');
    assert.equal(await text(page, '#choice-text'), '“three.zip” holds 3 images. Choose one:');
    const offered = await page.$$eval('#choice-list button', (buttons) => buttons.map((b) => b.textContent));
    const sizes = [20, 21, 22].map((count) => disk('', count).length.toLocaleString('en'));
    assert.deepEqual(offered, [`disks/a/ONE.D88, ${sizes[0]} bytes`, `ゲーム.d77, ${sizes[1]} bytes`,
      `misc/THREE, ${sizes[2]} bytes`]);
    const buttons = await page.$$('#choice-list button');
    await buttons[2].click();
    await page.waitForSelector('body[data-state="shown"]');
    assert.equal(await text(page, '#disks-title'), 'Disks in “three.zip › misc/THREE”');
    assert.match(await text(page, '#disks label'), /“THREE”/);
    assert.equal(await page.$$eval('#map .row[data-row]', (rows) => rows.length), 22);
    assert.equal(await page.$eval('#zip', (link) => link.download), 'THREE-vantrex.zip');
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test('one image beside other files opens at once', async () => {
    const page = await openPage(browser.browser);
    assert.equal(await takeFile(page, fixtures.path('one.zip')), 'shown');
    assert.equal(await text(page, '#disks-title'), 'Disks in “one.zip › only/ONLY.88d”');
    await page.close();
  });
});

test('an image of a zip that fails says why, and the others stay to choose from', async () => {
  const page = await openPage(browser.browser);
  assert.equal(await takeFile(page, fixtures.path('mixed.zip')), 'choosing');
  await page.click('#choice-list li:first-child button');
  await page.waitForSelector('body[data-state="error"]');
  assert.match(await text(page, '#error'), /^“LARGE\.D88” in “mixed\.zip” is 2048\.0 MiB once unpacked/);
  await page.click('#choice-list li:last-child button');
  await page.waitForSelector('body[data-state="shown"]');
  assert.equal(await text(page, '#disks-title'), 'Disks in “mixed.zip › GOOD.D88”');
  assert.equal(await page.$eval('#choice', (choice) => choice.hidden), true);
  await page.close();
});

describe('a zip the page cannot take says why', () => {
  const cases = [
    ['none.zip', '“none.zip” is a zip without a D88 image: none of its 2 files opens as one.'],
    ['empty.zip', '“empty.zip” is an empty zip: it holds no D88 image.'],
    ['hidden-bomb.zip', '“hidden-bomb.zip” is a zip without a D88 image: its one file does not open as one.'],
    ['bomb.zip', '“BOMB.D88” in “bomb.zip” unpacks to more than the 1,048,576 bytes the zip states: the zip ' +
      'is damaged, or made to fill memory. It was not unpacked further.'],
    ['large.zip', '“LARGE.D88” in “large.zip” is 2048.0 MiB once unpacked. This page reads images up to 256.0 MiB.'],
    ['damaged.zip', '“DAMAGED.D88” in “damaged.zip” is damaged: what it unpacks to does not match the size ' +
      'and checksum the zip states.'],
    ['short.zip', '“SHORT.D88” in “short.zip” is damaged: what it unpacks to does not match the size and ' +
      'checksum the zip states.'],
  ];
  for (const [name, message] of cases) {
    test(name, async () => {
      const page = await openPage(browser.browser);
      assert.equal(await takeFile(page, fixtures.path(name)), 'error');
      assert.equal(await text(page, '#error'), message);
      // The page still takes the next file.
      assert.equal(await takeFile(page, fixtures.path('one.zip')), 'shown');
      await page.close();
    });
  }
});

test('a gzipped image in a zip opens as it does alone', async () => {
  const page = await openPage(browser.browser);
  const shown = async (name) => {
    assert.equal(await takeFile(page, fixtures.path(name)), 'shown', name);
    return page.$$eval('#disks label, #map .cell', (nodes) => nodes.map((node) => node.dataset.kind ?? node.textContent));
  };
  const alone = await shown('game.d88.gz');
  assert.deepEqual(await shown('gzipped.zip'), alone);
  assert.equal(await text(page, '#disks-title'), 'Disks in “gzipped.zip › GAME.D88.GZ”');
  // Offered beside another image, at the size it unpacks to.
  assert.equal(await takeFile(page, fixtures.path('gzipped-two.zip')), 'choosing');
  const offered = await page.$$eval('#choice-list button', (buttons) => buttons.map((b) => b.textContent));
  assert.deepEqual(offered, [`game.d88.gz, ${disk('', 19).length.toLocaleString('en')} bytes`,
    `OTHER.D88, ${disk('', 20).length.toLocaleString('en')} bytes`]);
  await page.click('#choice-list li:first-child button');
  await page.waitForSelector('body[data-state="shown"]');
  assert.deepEqual(await page.$$eval('#disks label, #map .cell', (nodes) =>
    nodes.map((node) => node.dataset.kind ?? node.textContent)), alone);
  await page.close();
});

describe('an archive made to keep the page busy is unpacked while the page answers', () => {
  const cases = [
    ['8000-files.zip', 'error', '“8000-files.zip” is a zip without a D88 image that this page could find. Of its ' +
      '8,000 files, none of those tried opens as one; files not named as images are tried only up to 1,000 of ' +
      'them and 256.0 MiB in all.'],
    ['late-image.zip', 'error', '“late-image.zip” is a zip without a D88 image that this page could find. Of its ' +
      '1,001 files, none of those tried opens as one; files not named as images are tried only up to 1,000 of ' +
      'them and 256.0 MiB in all.'],
    ['70000-files.zip', 'shown', '“70000-files.zip › LAST.D88”: 1 disk; all sixteen files are whole.'],
    ['many-images.zip', 'choosing', '“many-images.zip” holds more than 1,000 images; the first 1,000 are listed ' +
      'here. Choose one:'],
    ['zeros.d88.gz', 'error', '“zeros.d88.gz” is too large once decompressed: over 256.0 MiB, the most this page ' +
      'reads.'],
  ];
  for (const [name, state, message] of cases) {
    test(name, { timeout: 120000 }, async () => {
      const page = await openPage(browser.browser);
      const taken = await takeFileBeating(page, fixtures.path(name));
      assert.ok(taken.longest < ANSWERS_WITHIN_MS, `the page did not answer for ${taken.longest.toFixed(0)} ms`);
      assert.equal(taken.state, state);
      const said = { error: '#error', shown: '#status', choosing: '#choice-text' }[state];
      assert.equal(await text(page, said), message);
      if (state === 'choosing') {
        assert.equal(await page.$$eval('#choice-list button', (buttons) => buttons.length), MAX_OFFERED);
      }
      await page.close();
    });
  }
});
