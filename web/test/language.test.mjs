// The page in Japanese and English: both tables hold the same texts with the
// same values to fill in, every text the page asks for is in them, the
// language follows the browser and a choice on the page is remembered, and
// a page in one language shows nothing of the other.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Fixtures, stopsImage } from './fixtures.mjs';
import { clickShown, compareWith, openBrowser, openPage, takeFile } from './browser.mjs';

const read = (file) => readFileSync(new URL(`../${file}`, import.meta.url), 'utf8');
const tables = { en: JSON.parse(read('texts/en.json')), ja: JSON.parse(read('texts/ja.json')) };
// The file-system library's words in Japanese: its own are English.
const library = JSON.parse(read('texts/ja-library.json'));
const SOURCES = ['app.js', 'compare.js', 'map.js', 'report.js', 'findings.js', 'unpack.js', 'unpacking.js',
  'unpack-worker.js', 'reading.js', 'words.js', 'language.js', 'hexview.js', 'files-panel.js', 'page.html'];
// The file-system library's detection rules, by the keys its sources give
// them, and its findings' kinds: the page words each in Japanese.
const RULES = readdirSync(new URL('../../files', import.meta.url)).filter((file) => file.endsWith('.cpp'))
  .flatMap((file) => [...read(`../files/${file}`).matchAll(/\{"([a-z0-9-]+\.[a-z0-9.-]+)",\s*"/g)].map((m) => m[1]));
const FINDINGS = ['loop', 'cross_link', 'off_disk', 'bad_link', 'missing_sector', 'sector_error', 'short_sector',
  'size_mismatch', 'too_long', 'start_free', 'tables_differ', 'bad_entry', 'directory_loop', 'deleted_recovered',
  'deleted_overwritten', 'not_followed', 'too_deep', 'too_many_entries'];
// Texts the code asks for by a name it puts together, and the parts that
// name can end in.
const BUILT_KEYS = {
  'why.': ['not_found', 'other_size', 'short_sector', 'cut_by_end', 'read_error', 'bad_size_code'],
  'flag.density.': ['double', 'single', 'high', 'other'],
  'flag.deleted.': ['normal', 'deleted', 'other'],
  'flag.status.': ['normal', 'deleted', 'idCrc', 'dataCrc', 'noAddressMark', 'noDataMark', 'other'],
  'flags.': ['single', 'deleted', 'error', 'undefined'],
  'finding.trailing.': ['zero', 'data', 'unchecked'],
  'finding.notRead.': ['past_disk_size', 'offset_beyond_2_gib', 'size_beyond_2_gib', 'past_image_end'],
  'finding.pastDiskEnd.': ['disk', 'after', 'image'],
  'finding.tracks.': ['zeroFilled', 'notRead.past_disk_size', 'notRead.offset_beyond_2_gib',
    'notRead.size_beyond_2_gib', 'notRead.past_image_end'],
  'compare.header.': ['name', 'write_protect', 'media_type', 'size', 'header_length'],
  'compare.field.': ['sector_count', 'data_size', 'density', 'deleted', 'status'],
  'compare.notCompared.': ['later_copy', 'past_lookup_end', 'budget_spent'],
  'compare.is.': ['first', 'second', 'part', 'unlisted', 'header'],
  'diskFiles.kind.': ['basic', 'ascii', 'machine_code', 'directory', 'volume_label', 'file'],
  'diskFiles.flag.': ['read_only', 'hidden', 'system', 'archive', 'protected_save', 'verify', 'password'],
};

const forms = (entry) => (typeof entry === 'object' ? Object.values(entry) : [entry]);
const placeholders = (entry) => new Set(forms(entry).flatMap((text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1])));

describe('the two tables', () => {
  test('hold the same keys, each with the same values to fill in', () => {
    assert.deepEqual(Object.keys(tables.ja).sort(), Object.keys(tables.en).sort());
    for (const key of Object.keys(tables.en)) {
      assert.deepEqual(placeholders(tables.ja[key]), placeholders(tables.en[key]), key);
    }
  });

  test('give every form of a counted text an "other" and only forms the page knows', () => {
    for (const [language, table] of Object.entries(tables)) {
      for (const [key, entry] of Object.entries(table)) {
        if (typeof entry !== 'object') continue;
        assert.ok('other' in entry, `${language} ${key}`);
        for (const form of Object.keys(entry)) assert.match(form, /^(=\d+|zero|one|two|few|many|other)$/, key);
        assert.ok(placeholders(entry).has('count') || Object.keys(entry).every((f) => f.startsWith('=') ||
          f === 'one' || f === 'other'), key);
      }
    }
  });

  test('hold every text the page asks for, and no other', () => {
    const code = SOURCES.map(read).join('\n');
    const asked = new Set([
      ...[...code.matchAll(/\bt\(\s*'([\w.]+)'/g)].map((m) => m[1]),
      ...[...code.matchAll(/\bt\(\s*[\w.]+\s*\?\s*'([\w.]+)'\s*:\s*'([\w.]+)'/g)].flatMap((m) => [m[1], m[2]]),
      ...[...code.matchAll(/data-t(?:-label)?="([\w.]+)"/g)].map((m) => m[1]),
      ...[...code.matchAll(/PageError\(\s*'([\w.]+)'/g)].map((m) => m[1]),
      ...[...code.matchAll(/setStatus\(\s*'([\w.]+)'/g)].map((m) => m[1]),
      ...[...code.matchAll(/showError\(\s*'([\w.]+)'/g)].map((m) => m[1]),
      ...[...code.matchAll(/\bkey: '([\w.]+)'/g)].map((m) => m[1]),
      ...Object.entries(BUILT_KEYS).flatMap(([prefix, ends]) => ends.map((end) => prefix + end)),
      // Chosen by a condition in the code or by the fallback script.
      'status.whole', 'status.short', 'disk.label', 'disk.labelEmpty', 'finding.lookupStops',
      'finding.lookupStopsLater',
      'legend.n', 'legend.nNone', 'plan.bytes', 'plan.bytesHeld', 'error.browser',
    ]);
    const missing = [...asked].filter((key) => !(key in tables.en));
    assert.deepEqual(missing, [], 'texts asked for that the tables lack');
    const unused = Object.keys(tables.en).filter((key) => !asked.has(key));
    assert.deepEqual(unused, [], 'texts nothing asks for');
  });
});

test('the library\'s words in Japanese: every rule and finding it has, and no other', () => {
  assert.deepEqual(Object.keys(library.rules).sort(), [...RULES].sort());
  assert.deepEqual(Object.keys(library.findings).sort(), [...FINDINGS].sort());
  // What a finding's value means, for the kinds whose value means something.
  for (const [kind, text] of Object.entries(library.values)) {
    assert.ok(FINDINGS.includes(kind), kind);
    assert.ok(placeholders(text).size > 0 && [...placeholders(text)].every((name) =>
      ['value', 'hex', 'length', 'other'].includes(name)), kind);
  }
});

let fixtures;
let browser;

before(async () => {
  fixtures = new Fixtures('web-language');
  // A name with no English in it.
  fixtures.write('x1.d88', stopsImage().bytes);
  // Differs from x1.d88 in every way the comparison's map shows.
  fixtures.write('x2.d88', stopsImage((index, sectors) => {
    if (index === 5) sectors[6] = { ...sectors[6], status: 0 };
    if (index === 4) sectors[1] = { ...sectors[1], data: Buffer.alloc(256, 0x41) };
    if (index === 1) sectors.push({ c: 0, h: 1, r: 17, n: 1 });
    if (index === 2) sectors.pop();
  }).bytes);
  fixtures.write('notes.txt', 'These are notes, not a disk image.\n');
  fixtures.write('cut.d88', fixtures.sample().subarray(0, 31000));
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  fixtures?.remove();
});

const JAPANESE = ['ja-JP', 'ja', 'en-US'];
const text = (page, selector) => page.$eval(selector, (node) => node.textContent);

// The words the page shows and tells screen readers (hidden parts, the
// language switch and the names of what was given left out).
function shownText(page) {
  return page.evaluate(() => {
    const copy = document.body.cloneNode(true);
    copy.querySelectorAll('.languages, #disks-title, #disks label, script, [hidden], details, #hex, noscript')
      .forEach((node) => node.remove());
    const labels = [...copy.querySelectorAll('[title], [aria-label]')]
      .flatMap((node) => [node.getAttribute('title'), node.getAttribute('aria-label')]);
    return [copy.textContent, document.title, ...labels].join(' ');
  });
}

describe('the page in Japanese', () => {
  test('follows the browser\'s languages', async () => {
    const page = await openPage(browser.browser, { languages: JAPANESE });
    assert.equal(await page.$eval('html', (html) => html.lang), 'ja');
    assert.equal(await page.title(), 'vantrex: D88 イメージのマップとファイル');
    assert.equal(await text(page, '#status'), '準備ができました: イメージをドロップするか、選んでください。');
    assert.equal(await page.$eval('[data-language="ja"]', (button) => button.getAttribute('aria-pressed')), 'true');
    await page.close();
  });

  test('reads numbers, tracks and IDs as Japanese does', async () => {
    const page = await openPage(browser.browser, { languages: JAPANESE });
    assert.equal(await takeFile(page, fixtures.path('cut.d88')), 'shown');
    assert.equal(await text(page, '#status'), '「cut.d88」: ディスク 1 枚。16 個のファイルのうち 15 個は完全には読めません。');
    const mdat1 = await page.$$eval('#plan tr[data-file="MDAT1"] td', (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(mdat1.slice(1, 4), ['トラック 6: (3,0,9,1)', '4096 バイト中 1792（途中まで 1896）',
      'トラック 6: (3,0,16,1)イメージがセクタ (3,0,16,1) の途中で終わっています: 256 バイト中 104 バイトがあります']);
    await page.focus('#map');
    await page.keyboard.press('PageDown');
    await page.keyboard.press('ArrowRight');
    assert.equal(await text(page, '#cell-info'),
      'トラック 8（C 4 H 0）、セクタ 2: この番号のセクタなし。MDAT2、MDAT3 に読み込まれます。');
    await page.close();
  });

  test('tells an error again in the language switched to', async () => {
    const page = await openPage(browser.browser, { languages: JAPANESE });
    assert.equal(await takeFile(page, fixtures.path('notes.txt')), 'error');
    assert.equal(await text(page, '#error'),
      '「notes.txt」は D88 イメージではありません: 35 バイトしかなく、ディスクヘッダが入りません。');
    await page.click('[data-language="en"]');
    assert.equal(await text(page, '#error'),
      '“notes.txt” is not a D88 image: at 35 bytes it is too short to hold a disk header.');
    await page.close();
  });
});

test('a language chosen on the page is kept for the next visit', async () => {
  const page = await openPage(browser.browser, { languages: JAPANESE });
  await page.click('[data-language="en"]');
  assert.equal(await page.$eval('html', (html) => html.lang), 'en');
  assert.equal(await page.evaluate(() => localStorage.getItem('vantrex-language')), 'en');
  const again = await openPage(browser.browser, { languages: JAPANESE, context: page.browserContext() });
  assert.equal(await again.$eval('html', (html) => html.lang), 'en');
  assert.equal(await text(again, '#status'), 'Ready: drop an image, or choose one.');
  await page.close();
});

describe('nothing half-translated', () => {
  // Words that read the same in both: names of files, programs and
  // formats (N88-BASIC), keys, and the IDs' letters.
  const SAME_IN_BOTH = new Set(['vantrex', 'DRIVER', 'BIN', 'MDAT', 'd88', 'd77', '88d', 'd68', 'zip', 'gzip', 'BASIC',
    'Shift_JIS', 'Page', 'Down', 'Home', 'End', 'CRC', 'MiB', 'WebAssembly', 'JavaScript']);
  // Words a language writes as its own: not those above, nor the map's flag
  // marks, letters that the legend explains in both.
  const translated = (word) => !SAME_IN_BOTH.has(word) && !/^[SDE]+$/.test(word);

  for (const switched of [false, true]) {
    test(`every text of a shown image is Japanese${switched ? ', after switching from English' : ''}`, async () => {
      const page = await openPage(browser.browser, { languages: switched ? ['en-US'] : JAPANESE });
      assert.equal(await takeFile(page, fixtures.path('x1.d88')), 'shown');
      await clickShown(page, '.cell[data-track="7"][data-r="12"]');
      if (switched) {
        await page.click('[data-language="ja"]');
        await page.waitForSelector('body[data-state="shown"]');
      }
      const words = (await shownText(page)).match(/[A-Za-z][A-Za-z_]{2,}/g) ?? [];
      assert.deepEqual(words.filter(translated), []);
      assert.match(await text(page, '#cell-info'), /^トラック 7（C 3 H 1）、セクタ 12: \(3,1,12,2\)、512 バイト。/);
      await page.close();
    });
  }

  test('every text of a comparison is Japanese', async () => {
    const page = await openPage(browser.browser, { languages: JAPANESE });
    assert.equal(await takeFile(page, fixtures.path('x1.d88')), 'shown');
    assert.equal(await compareWith(page, fixtures.path('x2.d88')), 'shown');
    await page.$eval('#compare-map .cell[data-track="5"][data-r="7"]', (cell) => cell.click());
    const words = (await shownText(page)).match(/[A-Za-z][A-Za-z_]{2,}/g) ?? [];
    assert.deepEqual(words.filter(translated), []);
    assert.match(await text(page, '#compare-cell'), /^トラック 5（C 2 H 1）、セクタ 7: \(2,1,7,1\) のフィールドが違います: /);
    await page.click('[data-language="en"]');
    await page.waitForSelector('body[data-state="shown"]');
    assert.doesNotMatch(await shownText(page), /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/);
    await page.close();
  });

  test('and every text of the English page is English', async () => {
    const page = await openPage(browser.browser, { languages: JAPANESE });
    await page.click('[data-language="en"]');
    assert.equal(await takeFile(page, fixtures.path('x1.d88')), 'shown');
    await clickShown(page, '.cell[data-track="7"][data-r="12"]');
    assert.doesNotMatch(await shownText(page), /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/);
    await page.close();
  });
});
