// Takes the README's pictures, web/screenshot-ja.png and
// web/screenshot-en.png: the page in each language on a damaged 2D image
// whose disk name is Japanese, with the sector where one of vantrex's files
// stops chosen; and web/screenshot-compare.png: that image compared with a
// better dump of the same disk, in English, with a sector that differs
// chosen; and web/screenshot-files-ja.png and web/screenshot-files-en.png:
// the files panel on the X1 Hu-BASIC sample of the tests, with a file shown
// and its sectors framed on the map. In headless Chromium; needs the built
// page (see test/browser.mjs).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { d88, regularTracks } from './test/d88.mjs';
import { compareWith, openBrowser, openPage, repoRoot, takeFile } from './test/browser.mjs';

// ゲームディスク in Shift_JIS
const NAME = Buffer.from([0x83, 0x51, 0x81, 0x5b, 0x83, 0x80, 0x83, 0x66, 0x83, 0x42, 0x83, 0x58, 0x83, 0x4e]);
const work = mkdtempSync(join(tmpdir(), 'vantrex-screenshot-'));
const image = join(work, 'game.d88');
// Track 7's R12 was dumped as a 512-byte sector, and track 8's R3 lost most
// of its data.
writeFileSync(image, d88({ name: NAME, tracks: regularTracks(80, 16, 1, (index, sectors) => {
  if (index === 7) sectors[11] = { ...sectors[11], n: 2 };
  if (index === 8) sectors[2] = { ...sectors[2], data: Buffer.alloc(100, 0x20) };
}) }).bytes);
// The better dump: both sectors whole, but track 12's R4 read with a data
// CRC error, and the disk marked write-protected.
const redump = join(work, 'redump.d88');
writeFileSync(redump, d88({ name: NAME, writeProtect: 0x10, tracks: regularTracks(80, 16, 1, (index, sectors) => {
  if (index === 12) sectors[3] = { ...sectors[3], status: 0xb0 };
}) }).bytes);

const x1 = join(work, 'x1ndp_sample.d88');
writeFileSync(x1, gunzipSync(readFileSync(join(repoRoot, 'tests', 'data', 'images', 'hu_2d_x1ndp_sample.d88.gz'))));

const browser = await openBrowser();
try {
  for (const language of ['ja', 'en']) {
    const page = await openPage(browser.browser, { viewport: { width: 1280, height: 1400 },
      languages: [language] });
    if (await takeFile(page, image) !== 'shown') throw new Error('the page did not take the image');
    await page.click('.cell[data-track="7"][data-r="12"]');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: fileURLToPath(new URL(`screenshot-${language}.png`, import.meta.url)) });
    await page.close();
  }
  const page = await openPage(browser.browser, { viewport: { width: 1280, height: 1400 }, languages: ['en'] });
  if (await takeFile(page, image) !== 'shown' || await compareWith(page, redump) !== 'shown') {
    throw new Error('the page did not compare the images');
  }
  await page.$eval('#compare-map .cell[data-track="8"][data-r="3"]', (cell) => cell.click());
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: fileURLToPath(new URL('screenshot-compare.png', import.meta.url)) });
  await page.close();
  // From the map's line about the chosen sector to the panel's end, the
  // map scrolled to the file's first rows.
  for (const language of ['ja', 'en']) {
    const files = await openPage(browser.browser, { viewport: { width: 1280, height: 700 },
      languages: [language] });
    if (await takeFile(files, x1) !== 'shown') throw new Error('the page did not take the X1 image');
    await files.waitForSelector('#disk-files[data-state="ready"]');
    await files.click('#disk-files-table tr[data-path="x1ndp.bin"] button');
    await files.$eval('#map .cell.in-file', (cell) => cell.click());
    await files.$eval('#map .cell.in-file', (cell) => cell.scrollIntoView({ block: 'start' }));
    const clip = await files.evaluate(() => {
      const top = document.querySelector('#cell-info').getBoundingClientRect().top + window.scrollY - 8;
      const bottom = document.querySelector('#disk-files').getBoundingClientRect().bottom + window.scrollY + 8;
      return { x: 0, y: top, width: document.documentElement.clientWidth, height: bottom - top };
    });
    await files.screenshot({ path: fileURLToPath(new URL(`screenshot-files-${language}.png`, import.meta.url)),
      clip, captureBeyondViewport: true });
    await files.close();
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
