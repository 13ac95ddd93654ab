// Headless Chromium (Debian's, never a downloaded one) with the built page
// open from file://, for the browser test, the benchmark and the screenshot.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
export const pagePath = resolve(process.env.VANTREX_PAGE ?? join(repoRoot, 'build-web', 'vantrex.html'));
export const nativeBuild = resolve(process.env.VANTREX_BUILD ?? join(repoRoot, 'build'));
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A browser with a profile of its own that goes when it closes.
export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vantrex-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`],
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh tab on the page (from file:// unless another address is given),
// once its reader has started.
export async function openPage(browser, viewport = { width: 1280, height: 900 },
  address = pathToFileURL(pagePath).href) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.problems = problems;
  await page.goto(address);
  await page.waitForSelector('body:not([data-state="loading"])');
  return page;
}

// Gives the page a file through its file picker and waits until it has
// drawn it or said why not; returns the state it ended in.
export async function takeFile(page, path) {
  await page.evaluate(() => { document.body.dataset.state = 'taking'; });
  const input = await page.$('#file');
  await input.uploadFile(path);
  await page.waitForSelector('body[data-state="shown"], body[data-state="error"]');
  return page.$eval('body', (body) => body.dataset.state);
}
