// Takes the README's pictures, web/screenshot-ja.png and
// web/screenshot-en.png: the page in each language on a damaged 2D image
// whose disk name is Japanese, with the sector where one of vantrex's files
// stops chosen; and web/screenshot-compare.png: that image compared with a
// better dump of the same disk, in English, with a sector that differs
// chosen. In headless Chromium; needs the built page (see test/browser.mjs).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { d88, regularTracks } from './test/d88.mjs';
import { compareWith, openBrowser, openPage, takeFile } from './test/browser.mjs';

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
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
