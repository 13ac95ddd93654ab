// Headless Chromium (Debian's, never a downloaded one) with the built page
// open from file://, for the browser tests, the benchmark and the
// screenshots.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
export const pagePath = resolve(process.env.VANTREX_PAGE ?? join(repoRoot, 'build-web', 'vantrex.html'));
export const nativeBuild = resolve(process.env.VANTREX_BUILD ?? join(repoRoot, 'build'));
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A browser with a profile of its own that goes when it closes. Its
// language is English unless a page says otherwise (see openPage).
export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vantrex-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--lang=en-US', `--user-data-dir=${profile}`],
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
// once its reader has started, in a browser context of its own (so that
// what one test stores is not seen by the next; `page.close()` closes the
// context). languages stands for the browser's languages. page.problems
// collects script errors, failed requests and anything the page's security
// policy refused.
export async function openPage(browser, { viewport = { width: 1280, height: 900 },
  address = pathToFileURL(pagePath).href, languages = null, context = null } = {}) {
  const ownContext = context ?? await browser.createBrowserContext();
  const page = await ownContext.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  await page.exposeFunction('reportViolation', (text) => problems.push(`refused: ${text}`));
  await page.evaluateOnNewDocument((wanted) => {
    document.addEventListener('securitypolicyviolation', (event) =>
      globalThis.reportViolation(`${event.violatedDirective} ${event.blockedURI}`));
    if (wanted) Object.defineProperty(navigator, 'languages', { get: () => wanted });
  }, languages);
  page.problems = problems;
  if (context === null) page.close = () => ownContext.close();
  await page.goto(address);
  await page.waitForSelector('body:not([data-state="loading"])');
  return page;
}

// Gives the page a file through its file picker and waits until it has
// drawn it, offered a zip's images or said why not; returns the state it
// ended in.
export async function takeFile(page, path) {
  await page.evaluate(() => { document.body.dataset.state = 'taking'; });
  const input = await page.$('#file');
  await input.uploadFile(path);
  return settled(page);
}

// Gives the page a file as takeFile does, with a timer in the page asking
// to run every few milliseconds meanwhile; returns the state the page ended
// in and the longest the timer waited between two runs (or until the page
// settled): how long the page went without answering.
export async function takeFileBeating(page, path) {
  await page.evaluate(() => {
    const beat = { last: performance.now(), longest: 0, timer: 0 };
    const tick = () => {
      const now = performance.now();
      beat.longest = Math.max(beat.longest, now - beat.last);
      beat.last = now;
      beat.timer = setTimeout(tick, 4);
    };
    beat.timer = setTimeout(tick, 4);
    globalThis.heartbeat = beat;
  });
  const state = await takeFile(page, path);
  const longest = await page.evaluate(() => {
    const beat = globalThis.heartbeat;
    clearTimeout(beat.timer);
    return Math.max(beat.longest, performance.now() - beat.last);
  });
  return { state, longest };
}

export async function settled(page) {
  await page.waitForSelector('body[data-state="shown"], body[data-state="error"], body[data-state="choosing"]');
  return page.$eval('body', (body) => body.dataset.state);
}

// Clicks an element of the map: scrolled into view first and drawn, since a
// row off the screen is laid out only once it comes into view.
export async function clickShown(page, selector) {
  await page.$eval(selector, (element) => new Promise((resolve) => {
    element.scrollIntoView({ block: 'center' });
    requestAnimationFrame(() => requestAnimationFrame(resolve));
  }));
  await page.click(selector);
}

// Gives the page a second image to compare with the one shown, through the
// comparison's own file picker, and waits until it has compared them,
// offered a zip's images or said why not; returns the state it ended in.
export async function compareWith(page, path) {
  await page.evaluate(() => { document.querySelector('#compare-take').dataset.state = 'taking'; });
  const input = await page.$('#compare-file');
  await input.uploadFile(path);
  await page.waitForSelector(['shown', 'error', 'choosing'].map((state) =>
    `#compare-take[data-state="${state}"]`).join(', '));
  return page.$eval('#compare-take', (take) => take.dataset.state);
}

// Starts a reader of the page's own in the page, as app.js does (its
// WebAssembly unpacked from the page), as globalThis.testReader, for tests
// that call the reader directly.
export async function startTestReader(page) {
  await page.evaluate(async () => {
    const packed = Uint8Array.from(atob(document.getElementById('reader-wasm').textContent), (c) => c.charCodeAt(0));
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
    const code = await new Response(stream).arrayBuffer();
    globalThis.testReader = await globalThis.createVantrex({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(code, imports).then(({ instance, module }) => receive(instance, module));
        return {};
      },
    });
  });
}
