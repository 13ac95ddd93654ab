// A sector's bytes and an output file's bytes in the page: the hex view is
// checked against the image's own bytes at the sector's offset and against
// what the native vantrex writes, with the sector's ID, size, flags and
// offset beside it, and its text as ASCII or Shift_JIS.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { d88, pattern } from './d88.mjs';
import { Fixtures, stopsImage } from './fixtures.mjs';
import { openBrowser, openPage, takeFile, clickShown } from './browser.mjs';

let fixtures;
let browser;
let stops;
let page;

before(async () => {
  fixtures = new Fixtures('web-bytes');
  stops = stopsImage();
  fixtures.write('stops.d88', stops.bytes);
  // Two records with one ID on track 0, apart, with other bytes.
  const twice = [{ c: 0, h: 0, r: 1, n: 1, data: Buffer.alloc(256, 0x11) }, { c: 0, h: 0, r: 2, n: 1 },
    { c: 0, h: 0, r: 1, n: 1, data: Buffer.alloc(256, 0x22) }];
  fixtures.write('twice.d88', d88({ tracks: [twice] }).bytes);
  browser = await openBrowser();
  page = await openPage(browser.browser);
  assert.equal(await takeFile(page, fixtures.path('stops.d88')), 'shown');
});

after(async () => {
  await page?.close();
  await browser?.close();
  fixtures?.remove();
});

// The hex view as bytes, and its text column, line by line.
async function hexView(view = page) {
  const { text, offset, length } = await view.$eval('#hex', (hex) =>
    ({ text: hex.textContent, offset: hex.dataset.offset, length: Number(hex.dataset.length) }));
  const lines = text === '' ? [] : text.split('\n');
  const bytes = Buffer.from(lines.flatMap((line) =>
    line.slice(5, 5 + 49).trim().split(/\s+/).filter(Boolean).map((digits) => parseInt(digits, 16))));
  return { bytes, length, offset: offset === undefined ? null : Number(offset),
    text: lines.map((line) => line.slice(5 + 49 + 2)) };
}

const cell = (track, r) => `.cell[data-track="${track}"][data-r="${r}"]`;
const what = (view = page) => view.$eval('#bytes-what', (node) => node.textContent);

test('the empty view names the buttons that show a file\'s bytes by their words, in both languages', async () => {
  const view = await openPage(browser.browser);
  assert.equal(await takeFile(view, fixtures.path('stops.d88')), 'shown');
  for (const [language, quoted] of [['en', /“(.+?)”/], ['ja', /「(.+?)」/]]) {
    await view.click(`[data-language="${language}"]`);
    await view.waitForSelector('body[data-state="shown"]');
    const [, named] = (await what(view)).match(quoted);
    const buttons = await view.$$eval('#plan button', (all) => [...new Set(all.map((button) => button.textContent))]);
    assert.deepEqual(buttons, [named], language);
  }
  await view.close();
});

describe('a sector\'s bytes', () => {
  test('are the image\'s bytes at its data offset, with its ID, size, flags and offset', async () => {
    await clickShown(page, cell(5, 7));
    const view = await hexView();
    const offset = stops.offsets.get('5/7');
    assert.equal(view.offset, offset);
    assert.equal(view.length, 256);
    assert.ok(view.bytes.equals(stops.bytes.subarray(offset, offset + 256)));
    assert.ok(view.bytes.equals(pattern(5, 7, 256)));
    assert.equal(await what(), `Track 5, sector 7: (2,1,7,1), 256 bytes. Its record stands at offset ` +
      `${(offset - 16).toLocaleString('en')} (0x${(offset - 16).toString(16).toUpperCase()}); its 256 bytes of ` +
      `data start at ${offset.toLocaleString('en')}. Flag bytes: single density (0x40), deleted data mark ` +
      '(0x10), status data CRC error (0xB0).');
  });

  test('of a sector cut by the end of the image are those it holds', async () => {
    await clickShown(page, cell(18, 4));
    const view = await hexView();
    assert.equal(view.length, 100);
    assert.ok(view.bytes.equals(stops.bytes.subarray(view.offset)));
  });

  test('of a number with no sector: none, and why', async () => {
    await clickShown(page, cell(6, 12));
    assert.equal((await hexView()).length, 0);
    assert.equal(await what(), 'Track 6, sector 12: no sector with this number, so no bytes to show.');
  });

  test('as ASCII, or Shift_JIS with a character across two lines', async () => {
    await clickShown(page, cell(4, 2));
    assert.deepEqual((await hexView()).text.slice(0, 2), ['................', 'e.X.g .A........']);
    await page.click('#sjis');
    assert.deepEqual((await hexView()).text.slice(0, 2), ['...............テ', ' スト ｱA........']);
    await page.click('#sjis');
  });

  test('of each record when a sector number has several', async () => {
    const twice = await openPage(browser.browser);
    assert.equal(await takeFile(twice, fixtures.path('twice.d88')), 'shown');
    await clickShown(twice, cell(0, 1));
    assert.deepEqual(await twice.$$eval('#bytes-records button', (buttons) =>
      buttons.map((b) => [b.textContent, b.getAttribute('aria-pressed')])),
    [['Record 1: (0,0,1,1)', 'true'], ['Record 2: (0,0,1,1)', 'false']]);
    assert.ok((await hexView(twice)).bytes.equals(Buffer.alloc(256, 0x11)));
    await twice.click('#bytes-records button:nth-child(2)');
    assert.ok((await hexView(twice)).bytes.equals(Buffer.alloc(256, 0x22)));
    await twice.close();
  });
});

test('each output file\'s bytes are what vantrex writes', async () => {
  const expected = fixtures.nativeOutputs(fixtures.path('stops.d88'));
  for (const file of ['DRIVER.BIN', 'MDAT1', 'MDAT15']) {
    await page.click(`#plan tr[data-file="${file}"] button`);
    const view = await hexView();
    assert.equal(view.offset, null);
    assert.ok(view.bytes.equals(expected[file]), file);
    assert.match(await what(), new RegExp(`^${file}: ${expected[file].length} bytes as vantrex writes it`));
  }
  // The view has the focus, to be read or scrolled at once.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'hex');
});
