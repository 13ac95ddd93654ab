// axe-core (pinned in package-lock.json) over the page in each of its
// states, in both languages: no serious or critical violation.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { zip } from './d88.mjs';
import { Fixtures, stopsImage } from './fixtures.mjs';
import { compareWith, openBrowser, openPage, takeFile } from './browser.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
let fixtures;
let browser;

before(async () => {
  fixtures = new Fixtures('web-axe');
  const stops = stopsImage().bytes;
  fixtures.write('stops.d88', stops);
  fixtures.write('notes.txt', 'These are notes, not a disk image.\n');
  fixtures.filesSample();
  fixtures.write('two.zip', zip([{ name: 'A.D88', data: stops }, { name: 'B.D88', data: stops }]));
  // The same disk with track 5's R7 flagged normal, track 4's R2 of other
  // text, a sector more on track 1 and one fewer on track 2: every kind of
  // difference the map shows but a sector not compared.
  const changed = stopsImage((index, sectors) => {
    if (index === 5) sectors[6] = { ...sectors[6], density: 0, deleted: 0, status: 0 };
    if (index === 4) sectors[1] = { ...sectors[1], data: Buffer.alloc(256, 0x41) };
    if (index === 1) sectors.push({ c: 0, h: 1, r: 17, n: 1 });
    if (index === 2) sectors.pop();
  });
  fixtures.write('changed.d88', changed.bytes);
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

// The serious and critical violations axe finds, as "rule: target" lines.
async function violations(page) {
  // Evaluated by the test's own connection, which the page's policy does not govern.
  await page.evaluate(axeSource);
  const results = await page.evaluate(() => globalThis.axe.run(document, { resultTypes: ['violations'] }));
  return results.violations.filter((v) => ['serious', 'critical'].includes(v.impact))
    .flatMap((v) => v.nodes.map((node) => `${v.id}: ${node.target.join(' ')} (${node.failureSummary})`));
}

const states = {
  empty: async () => {},
  loaded: async (page) => {
    assert.equal(await takeFile(page, fixtures.path('stops.d88')), 'shown');
    await page.focus('#map');
    await page.keyboard.press('ArrowRight');
  },
  'a disk\'s files, one shown and marked on the map': async (page) => {
    assert.equal(await takeFile(page, fixtures.path('files.d88')), 'shown');
    await page.waitForSelector('#disk-files[data-state="ready"]');
    await page.click('#disk-files-table tr[data-path="NOTES.TXT"] button');
  },
  'a disk without a file system': async (page) => {
    assert.equal(await takeFile(page, fixtures.path('stops.d88')), 'shown');
    await page.waitForSelector('#disk-files[data-state="ready"]');
  },
  'a file\'s bytes': async (page) => {
    assert.equal(await takeFile(page, fixtures.path('stops.d88')), 'shown');
    await page.click('#plan tr[data-file="MDAT1"] button');
  },
  error: async (page) => {
    assert.equal(await takeFile(page, fixtures.path('notes.txt')), 'error');
  },
  'a zip\'s images to choose from': async (page) => {
    assert.equal(await takeFile(page, fixtures.path('two.zip')), 'choosing');
  },
  comparison: async (page) => {
    assert.equal(await takeFile(page, fixtures.path('stops.d88')), 'shown');
    assert.equal(await compareWith(page, fixtures.path('changed.d88')), 'shown');
    await page.focus('#compare-map');
    await page.keyboard.press('ArrowDown');
  },
};

for (const [state, reach] of Object.entries(states)) {
  for (const languages of [['en-US'], ['ja-JP']]) {
    test(`${state}, ${languages[0]}`, async () => {
      const page = await openPage(browser.browser, { languages });
      await reach(page);
      assert.deepEqual(await violations(page), []);
      await page.close();
    });
  }
}
