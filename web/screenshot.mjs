// Takes web/screenshot.png, the README's picture: the page on the sample
// image, in headless Chromium. Needs the built page and the native build
// (see test/browser.mjs).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { nativeBuild, openBrowser, openPage, takeFile } from './test/browser.mjs';

const work = mkdtempSync(join(tmpdir(), 'vantrex-screenshot-'));
const sample = join(work, 'sample.d88');
execFileSync(join(nativeBuild, 'builder', 'vantrex-sample'), [sample]);
const browser = await openBrowser();
try {
  const page = await openPage(browser.browser, { width: 1280, height: 1180 });
  if (await takeFile(page, sample) !== 'shown') throw new Error('the page did not take the sample');
  await page.screenshot({ path: fileURLToPath(new URL('screenshot.png', import.meta.url)) });
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
