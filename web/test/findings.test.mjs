// The page tells what vantrex-info reports, from the very same report: the
// reader in the page gives the text `vantrex-info --json --disk N` writes,
// and the page shows write-protect, the records' flags and the findings,
// each finding leading to its place on the map. A track whose walk runs on
// into the next is told on the track that overruns, and the next track's
// own sectors stay on its row.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { d88, regularTracks } from './d88.mjs';
import { Fixtures, stopsImage } from './fixtures.mjs';
import { clickShown, openBrowser, openPage, takeFile, startTestReader } from './browser.mjs';

const WRITE_PROTECTED = 0x10;

// Write-protected; track 3's R2 has a deleted mark only; track 5's R7 is
// single density, deleted, with a data CRC error; track 7 lacks R7 but its
// records still say 16, so its walk runs on into track 8's first record;
// track 9 states two sector counts.
function storyImage() {
  const tracks = regularTracks(20, 16, 1, (index, sectors) => {
    if (index === 3) sectors[1] = { ...sectors[1], deleted: 0x10 };
    if (index === 5) sectors[6] = { ...sectors[6], density: 0x40, deleted: 0x10, status: 0xb0 };
    if (index === 7) {
      sectors.splice(6, 1);
      sectors.forEach((sector, i) => { sectors[i] = { ...sector, sectorCount: 16 }; });
    }
    if (index === 9) sectors[0] = { ...sectors[0], sectorCount: 15 };
  });
  return d88({ name: Buffer.from('STORY'), writeProtect: WRITE_PROTECTED, tracks }).bytes;
}

let fixtures;
let browser;

before(async () => {
  fixtures = new Fixtures('web-findings');
  fixtures.write('story.d88', storyImage());
  fixtures.write('stops.d88', stopsImage().bytes);
  const sample = fixtures.sample();
  fixtures.write('cut.d88', sample.subarray(0, 31000));
  fixtures.write('two.d88', Buffer.concat([storyImage(), sample]));
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

// The report the page's reader gives for the image's disk `disk`.
async function pageReport(page, path, disk) {
  const { readFileSync } = await import('node:fs');
  await startTestReader(page);
  return page.evaluate(async (bytes, wanted) => {
    const module = globalThis.testReader;
    const image = new module.Image(new Uint8Array(bytes));
    try {
      return image.report(wanted);
    } finally {
      image.delete();
    }
  }, [...readFileSync(path)], disk);
}

test('the page\'s reader gives the report vantrex-info writes, byte for byte', async () => {
  const page = await openPage(browser.browser);
  for (const [name, disk] of [['story.d88', 0], ['stops.d88', 0], ['cut.d88', 0], ['two.d88', 1]]) {
    assert.equal(await pageReport(page, fixtures.path(name), disk), fixtures.nativeReport(fixtures.path(name), disk),
      `${name} disk ${disk}`);
  }
  await page.close();
});

describe('what the report tells, on the page', () => {
  let page;
  before(async () => {
    page = await openPage(browser.browser);
    assert.equal(await takeFile(page, fixtures.path('story.d88')), 'shown');
  });
  after(() => page?.close());

  test('the disk list says the disk is write-protected', async () => {
    assert.deepEqual(await page.$$eval('#disks label', (labels) => labels.map((l) => l.textContent)),
      [' Disk 0: “STORY”, 2D (0x00), write-protected, 87,456 bytes at offset 0']);
  });

  test('flags are marked on their cells, and said in words', async () => {
    const flagged = await page.$$eval('#map .cell[data-flags]', (cells) =>
      cells.map((c) => [`${c.dataset.track}/${c.dataset.r}`, c.dataset.flags, c.querySelector('.flags').textContent]));
    assert.deepEqual(flagged, [['3/2', 'deleted', 'D'], ['5/7', 'single deleted error', 'SDE']]);
    await clickShown(page, '.cell[data-track="5"][data-r="7"]');
    assert.match(await page.$eval('#cell-info', (info) => info.textContent),
      /Flags: single density \(FM\), deleted data, and an error status\./);
    assert.match(await page.$eval('#bytes-what', (what) => what.textContent),
      /single density \(0x40\), deleted data mark \(0x10\), status data CRC error \(0xB0\)/);
  });

  test('a walk that runs on is told on the track that overruns, and the next track keeps its sectors', async () => {
    const kinds = await page.$$eval('#map .cell[data-track="8"]', (cells) => cells.map((c) => c.dataset.kind));
    assert.deepEqual(kinds, Array(16).fill('present'));
    assert.equal(await page.$eval('.cell[data-track="7"][data-r="7"]', (c) => c.dataset.kind), 'none');
    const findings = await page.$$eval('#findings-list li', (items) => items.map((item) => item.textContent));
    assert.deepEqual(findings, [
      'Track 7 runs on into track 8 for 1 record (its count says 16).',
      'Track 9: its records state different sector counts (15 and 16).',
    ]);
  });

  test('a finding leads to its place on the map', async () => {
    await page.click('#findings-list button[data-track="9"]');
    assert.deepEqual(await page.$eval('#map .cursor', (c) => [c.dataset.track, c.dataset.r]), ['9', '1']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'map');
  });
});

test('a finding whose words take two lines starts on its bullet\'s line', async () => {
  const page = await openPage(browser.browser, { viewport: { width: 400, height: 800 } });
  assert.equal(await takeFile(page, fixtures.path('story.d88')), 'shown');
  // The bullet stands on the item's first line: where an empty span put
  // before the button lies, beside the first of the button's words.
  const lines = await page.$$eval('#findings-list button', (buttons) => buttons.map((button) => {
    const probe = document.createElement('span');
    button.before(probe);
    const words = document.createRange();
    words.setStart(button.firstChild, 0);
    words.setEnd(button.firstChild, 1);
    const first = words.getClientRects()[0];
    const lineHeight = parseFloat(getComputedStyle(button).lineHeight);
    return { lines: Math.round(button.getBoundingClientRect().height / lineHeight),
      apart: Math.abs(probe.getBoundingClientRect().bottom - first.bottom) };
  }));
  assert.ok(lines.some((line) => line.lines > 1), JSON.stringify(lines));
  for (const line of lines) assert.ok(line.apart < 3, JSON.stringify(lines));
  await page.close();
});

test('findings of the image, the disk and tracks in a row are told once each, in both languages', async () => {
  const page = await openPage(browser.browser);
  assert.equal(await takeFile(page, fixtures.path('cut.d88')), 'shown');
  const items = () => page.$$eval('#findings-list li', (all) => all.map((item) => item.textContent));
  assert.deepEqual(await items(), [
    'Disk 0\'s size runs 666,008 bytes past the end of the image.',
    'Track 6: the image ends inside the data of (3,0,16,1).',
    'Tracks 7–159 are not read: the image ends before their offsets.',
  ]);
  await page.click('[data-language="ja"]');
  await page.waitForSelector('body[data-state="shown"]');
  assert.equal((await items()).at(-1), 'トラック 7〜159 は読まれません: その位置より前でイメージが終わっています。');
  await page.close();
});
