// The page's Content Security Policy: loaded from a local server, the page
// asks for nothing beyond itself while it is used (its unpacking worker
// comes from a blob: address the page makes); its policy refuses a
// connection, a script made at run time or from elsewhere, a worker from
// elsewhere, a connection from a worker of its own and a style attribute;
// and everything the page does itself passes the policy.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { zip } from './d88.mjs';
import { Fixtures, stopsImage } from './fixtures.mjs';
import { openBrowser, openPage, pagePath, takeFile, clickShown } from './browser.mjs';

let fixtures;
let browser;
let server;
let address;
const served = [];

before(async () => {
  fixtures = new Fixtures('web-security');
  const stops = stopsImage().bytes;
  fixtures.write('stops.d88.gz', gzipSync(stops));
  fixtures.write('two.zip', zip([{ name: 'A.D88', data: stops }, { name: 'B.D88', data: stops }]));
  server = createServer((request, response) => {
    served.push(request.url);
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(readFileSync(pagePath));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  fixtures?.remove();
});

test('from a local server, the page asks for nothing but itself while it is used', async () => {
  served.length = 0;
  const page = await openPage(browser.browser, { address });
  const requested = [];
  page.on('request', (request) => requested.push(request.url()));
  assert.equal(await takeFile(page, fixtures.path('two.zip')), 'choosing');
  await page.click('#choice-list button');
  await page.waitForSelector('body[data-state="shown"]');
  assert.equal(await takeFile(page, fixtures.path('stops.d88.gz')), 'shown');
  await clickShown(page, '.cell[data-track="6"][data-r="11"]');
  await page.click('#plan tr[data-file="MDAT1"] button');
  await page.click('#sjis');
  await page.click('[data-language="ja"]');
  await page.waitForSelector('body[data-state="shown"]');
  await page.click('#disks input');
  await page.waitForSelector('body[data-state="shown"]');
  // A disk's files listed, zipped and one shown.
  assert.equal(await takeFile(page, fixtures.filesSample()), 'shown');
  await page.waitForSelector('#disk-files[data-state="ready"]');
  await page.click('#disk-files-table tbody button');
  const own = `blob:${new URL(address).origin}/`;
  assert.deepEqual(requested.filter((url) => !url.startsWith(own)), []);
  assert.deepEqual(served, ['/']);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the policy allows only the page\'s own scripts and style, and no connection', async () => {
  served.length = 0;
  const page = await openPage(browser.browser, { address });
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
  const directives = Object.fromEntries(policy.split(';').map((part) => part.trim().split(/\s+/))
    .map(([name, ...values]) => [name, values]));
  assert.deepEqual(directives['default-src'], ["'none'"]);
  assert.ok(directives['script-src'].every((value) => /^'sha256-[A-Za-z0-9+/=]+'$/.test(value) ||
    value === "'wasm-unsafe-eval'"), policy);
  assert.ok(directives['style-src'].every((value) => /^'sha256-/.test(value)), policy);
  assert.equal(directives['connect-src'], undefined, 'connections fall under default-src');
  assert.deepEqual(directives['worker-src'], ['blob:']);
  // Each inline script and style is in the policy by its hash, and nothing else is.
  const inline = await page.evaluate(() => ({
    // Data blocks (the texts, the reader's WebAssembly) are not run.
    scripts: [...document.querySelectorAll('script:not([type^="application/"])')].map((s) => s.textContent),
    styles: [...document.querySelectorAll('style')].map((s) => s.textContent),
  }));
  const { createHash } = await import('node:crypto');
  const hash = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  assert.deepEqual(directives['script-src'].filter((v) => v.startsWith("'sha")).sort(), inline.scripts.map(hash).sort());
  assert.deepEqual(directives['style-src'].sort(), inline.styles.map(hash).sort());

  const refused = await page.evaluate(async (url) => {
    const results = {};
    try {
      await fetch(url);
      results.fetch = 'made';
    } catch {
      results.fetch = 'refused';
    }
    const inline = document.createElement('script');
    inline.textContent = 'window.inlineRan = true;';
    document.head.append(inline);
    results.inlineScript = window.inlineRan ? 'ran' : 'refused';
    results.script = await new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = url;
      script.onload = () => resolve('loaded');
      script.onerror = () => resolve('refused');
      document.head.append(script);
    });
    const styled = document.createElement('div');
    styled.setAttribute('style', 'width: 123px');
    document.body.append(styled);
    results.styleAttribute = styled.getBoundingClientRect().width === 123 ? 'applied' : 'refused';
    styled.remove();
    // A worker from elsewhere, and a connection from a worker the page makes.
    results.worker = await new Promise((resolve) => {
      try {
        const worker = new Worker(url);
        worker.onerror = () => resolve('refused');
        worker.onmessage = () => resolve('ran');
      } catch {
        resolve('refused');
      }
    });
    results.workerFetch = await new Promise((resolve) => {
      const code = `fetch(${JSON.stringify(url)}).then(() => postMessage('made'), () => postMessage('refused'));`;
      const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
      worker.onmessage = ({ data }) => resolve(data);
      worker.onerror = () => resolve('worker refused');
    });
    return results;
  }, `${address}other`);
  assert.deepEqual(refused, { fetch: 'refused', inlineScript: 'refused', script: 'refused',
    styleAttribute: 'refused', worker: 'refused', workerFetch: 'refused' });
  assert.deepEqual(served, ['/']);
  await page.close();
});
