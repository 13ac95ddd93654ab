// The sector map: a row per track index, a column per sector number, each
// cell coloured and marked by what a lookup on that track finds there (the
// report's cells) and the flags of that record; on disk 0, vantrex's
// windows as bars in lanes under the cells of each row they cover, every
// row as tall as the next. A cursor moves over the cells with the keyboard
// or a click; the page is told which cell it is on.
import { listed, t } from './language.js';
import { isShort, sectorLength } from './report.js';

// The marks of a record's flags, in the cell's third corner (the legend
// says them in words).
export const FLAG_MARKS = { single: 'S', deleted: 'D', error: 'E', undefined: '?' };

// Sector numbers every map shows: those vantrex's windows read.
export const PLAN_FIRST_R = 1;
export const PLAN_LAST_R = 16;
const PAGE_ROWS = 8;
// Rows drawn before the map is first shown (more than its view holds), and
// then each frame.
const FIRST_ROWS = 24;
const ROWS_A_FRAME = 40;

// After the browser has drawn a frame.
export function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
}

const escapeHtml = (text) => String(text).replace(/[&<>"]/g, (ch) => `&#${ch.charCodeAt(0)};`);

export function idText({ c, h, r, n }) {
  return `(${c},${h},${r},${n})`;
}

// The cylinder and head most of the track's records give, else those the
// track index stands for (two heads a cylinder), marked as such.
export function trackPlace(index, entries) {
  if (entries.length === 0) return { text: `C ${index >> 1} H ${index & 1}`, guessed: true };
  const counts = new Map();
  for (const entry of entries) {
    const key = `C ${entry.c} H ${entry.h}`;
    counts.set(key, (counts.get(key) ?? 0) + entry.times);
  }
  let best = null;
  for (const [text, count] of counts) if (best === null || count > counts.get(best)) best = text;
  return { text: best, guessed: false };
}

// Each window's pieces in lanes: on each track, a piece takes the first lane
// where it overlaps no other piece. Returns the bars by track and the
// number of lanes.
function laneBars(plan) {
  const byTrack = new Map();
  let lanes = 0;
  for (const window of plan) {
    window.segments.forEach((segment, piece) => {
      if (!byTrack.has(segment.track)) byTrack.set(segment.track, []);
      const bars = byTrack.get(segment.track);
      let lane = 0;
      while (bars.some((bar) => bar.lane === lane && bar.from <= segment.to && segment.from <= bar.to)) {
        ++lane;
      }
      bars.push({ window, piece, lane, from: segment.from, to: segment.to });
      lanes = Math.max(lanes, lane + 1);
    });
  }
  return { byTrack, lanes };
}

export class SectorMap {
  // container: the map element; onSelect(cell) is called with the cell the
  // cursor moves to.
  constructor(container, onSelect) {
    this.container = container;
    this.onSelect = onSelect;
    this.map = null;
    this.bars = new Map();
    this.stops = new Map();
    this.cells = null;
    this.columns = 0;
    this.layout = null;
    // Counts the draws, so that rows of an older one are not added.
    this.drawing = 0;
    this.cursor = null;
    this.pointing = false;
    // The cells of the file shown, by "track/R".
    this.marks = new Set();
    container.addEventListener('keydown', (event) => {
      if (this.move(event.key)) event.preventDefault();
    });
    container.addEventListener('click', (event) => {
      const cell = event.target.closest('.cell');
      if (cell) this.select(cell);
    });
    // Focus from the keyboard puts the cursor on the first cell; focus from
    // a click leaves it to the click, which a jump to the first cell (and
    // the scroll that comes with it) would otherwise take away.
    container.addEventListener('pointerdown', () => { this.pointing = true; });
    container.addEventListener('pointerup', () => { this.pointing = false; });
    container.addEventListener('focus', () => {
      if (this.cursor === null && !this.pointing) this.move('Home');
    });
  }

  // Draws disk `disk`'s map (report.js's diskMap): the first rows at once,
  // the rest with drawRest(). plan (disk 0 only) is vantrex's files with
  // each short one's reason to stop (reasons, by file), commonN the disk's
  // usual size code. Only the cells' markup is made here; what a cell holds
  // is gathered when the cursor comes to it.
  draw({ disk, map, plan, reasons, commonN }) {
    const windowsPlan = plan ?? [];
    this.map = map;
    const columns = map.columns;
    let lastRow = -1;
    for (const window of windowsPlan) for (const s of window.segments) lastRow = Math.max(lastRow, s.track);
    // Rows run through the last track that lists a record: a track the
    // table names but that is not read is told among the findings.
    for (const [track, { entries }] of map.tracks) if (entries.length > 0) lastRow = Math.max(lastRow, track);
    // A sector number's column, counted from 0 (IDs hold numbers up to 255).
    const columnOf = new Int16Array(256).fill(-1);
    columns.forEach((r, i) => { columnOf[r] = i; });
    const { byTrack, lanes } = laneBars(windowsPlan);
    this.bars = byTrack;
    this.stops = new Map();
    for (const window of windowsPlan) {
      const reason = reasons.get(window.file);
      if (!reason) continue;
      const key = `${reason.at.track}/${reason.at.r}`;
      if (!this.stops.has(key)) this.stops.set(key, []);
      this.stops.get(key).push({ file: window.file, reason });
    }
    this.layout = { columns, columnOf, commonN, rowCount: lastRow + 1, drawnRows: 0 };
    this.marks = new Set();
    ++this.drawing;

    this.container.innerHTML = `<div class="row head-row"><div class="track">${escapeHtml(t('map.track'))}` +
      `</div><div class="place"></div>${columns.map((r) => `<div class="head">${r}</div>`).join('')}</div>`;
    // The sizes are page.css's; the counts are the disk's.
    this.container.style.setProperty('--columns',
      `var(--track-width) var(--place-width) repeat(${columns.length}, var(--cell-width))`);
    this.container.style.setProperty('--rows',
      ['var(--cell-height)', ...Array(lanes).fill('var(--lane-height)')].join(' '));
    this.container.style.setProperty('--lanes', String(lanes));
    this.container.closest('.map-section')?.style.setProperty('--cells', String(columns.length));
    this.container.setAttribute('aria-label', t('map.label', { disk, tracks: lastRow + 1,
      columns: columns.length }));
    this.columns = columns.length;
    this.cursor = null;
    this.addRows(FIRST_ROWS);
  }

  // Draws the rows draw() left, a frame's worth at a time, so that the page
  // stays responsive on a disk of many tracks; false if another draw came
  // first.
  async drawRest() {
    const drawing = this.drawing;
    while (this.layout.drawnRows < this.layout.rowCount) {
      await nextFrame();
      if (drawing !== this.drawing) return false;
      this.addRows(ROWS_A_FRAME);
    }
    return true;
  }

  // Adds up to count rows after those drawn.
  addRows(count) {
    const { columns, columnOf, commonN, rowCount } = this.layout;
    const from = this.layout.drawnRows;
    const to = Math.min(rowCount, from + count);
    const html = [];
    const windowsAt = new Array(columns.length);
    for (let index = from; index < to; ++index) {
      const entries = this.map.tracks.get(index)?.entries ?? [];
      const bars = this.bars.get(index) ?? [];
      const place = trackPlace(index, entries);
      windowsAt.fill('');
      for (const bar of bars) {
        for (let r = bar.from; r <= bar.to; ++r) {
          const column = columnOf[r];
          windowsAt[column] += windowsAt[column] === '' ? bar.window.file : ` ${bar.window.file}`;
        }
      }
      let row = `<div class="row" data-row="${index}"><div class="track">${index}</div>` +
        `<div class="place${place.guessed ? ' guessed' : ''}">${place.text}</div>`;
      for (let column = 0; column < columns.length; ++column) {
        const r = columns[column];
        const { kind, entry } = this.map.cell(index, r);
        const shownN = entry !== null && entry.n !== commonN ? String(entry.n) : '';
        row += `<div class="cell${this.marks.has(`${index}/${r}`) ? ' in-file' : ''}" data-track="${index}" ` +
          `data-r="${r}" data-kind="${kind}"`;
        if (shownN !== '') row += ` data-n="${shownN}"`;
        if (windowsAt[column] !== '') row += ` data-windows="${escapeHtml(windowsAt[column])}"`;
        const stopping = this.stops.get(`${index}/${r}`);
        if (stopping) {
          row += ` data-stop="${escapeHtml(stopping.map((s) => s.file).join(' '))}"` +
            ` data-why="${stopping[0].reason.why}"`;
        }
        const flags = entry?.flags ?? [];
        if (flags.length > 0) row += ` data-flags="${flags.join(' ')}"`;
        row += `>${shownN}`;
        if (flags.length > 0) row += `<span class="flags">${flags.map((f) => FLAG_MARKS[f]).join('')}</span>`;
        row += '</div>';
      }
      for (const bar of bars) {
        const { window } = bar;
        const label = bar.piece === 0 ? `${window.file} ${window.delivered}/${window.length}` : `${window.file} …`;
        row += `<div class="bar${isShort(window) ? ' short' : ''}" data-window="${escapeHtml(window.file)}" ` +
          `data-lane="${bar.lane}" data-from="${bar.from}" data-to="${bar.to}" title="` +
          `${escapeHtml(t('bar.title', { file: window.file, delivered: window.delivered, length: window.length }))}">` +
          `${escapeHtml(label)}</div>`;
      }
      html.push(`${row}</div>`);
    }
    this.container.insertAdjacentHTML('beforeend', html.join(''));
    // Bars are placed through the style object: the page allows no style
    // attributes. Grid lines count from 1, after the two labels.
    for (const bar of this.container.querySelectorAll('.bar:not([style])')) {
      bar.style.gridColumn = `${columnOf[Number(bar.dataset.from)] + 3} / ${columnOf[Number(bar.dataset.to)] + 4}`;
      bar.style.gridRow = String(Number(bar.dataset.lane) + 2);
    }
    this.layout.drawnRows = to;
    this.cells = null;
  }

  // The number of rows the map has (drawn or to draw).
  get rowCount() {
    return this.layout?.rowCount ?? 0;
  }

  // The map's cells in order, for the keyboard: looked up once it is used.
  cellList() {
    this.cells ??= [...this.container.querySelectorAll('.cell')];
    return this.cells;
  }

  cellAt(track, r) {
    return this.container.querySelector(`.cell[data-track="${track}"][data-r="${r}"]`);
  }

  // Marks the cells of a file (keys "track/R"), those of rows still to be
  // drawn as they come; an empty set takes the marks away.
  mark(cells) {
    this.marks = cells;
    for (const cell of this.container.querySelectorAll('.cell.in-file')) cell.classList.remove('in-file');
    for (const key of cells) {
      const [track, r] = key.split('/');
      this.cellAt(track, r)?.classList.add('in-file');
    }
  }

  // Moves the cursor by a key; false for a key that does not move it.
  move(key) {
    const cells = this.cellList();
    if (cells.length === 0) return false;
    const to = cursorMove(key, this.cursor === null ? -1 : cells.indexOf(this.cursor), cells.length, this.columns);
    if (to === null) return false;
    this.select(cells[to]);
    return true;
  }

  select(cell) {
    this.cursor?.classList.remove('cursor');
    this.cursor = cell;
    cell.classList.add('cursor');
    cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const track = Number(cell.dataset.track);
    const r = Number(cell.dataset.r);
    const entries = this.map.tracks.get(track)?.entries ?? [];
    const windows = (this.bars.get(track) ?? []).filter((bar) => bar.from <= r && r <= bar.to)
      .map((bar) => bar.window.file);
    const { kind } = this.map.cell(track, r);
    this.onSelect({ track, r, kind, place: trackPlace(track, entries).text, entries: this.map.recordsAt(track, r),
      stops: this.stops.get(`${track}/${r}`) ?? [], windows });
  }
}

// What a record is, in words.
export function recordText(entry) {
  const id = idText(entry) + (entry.times > 1 ? ` ×${entry.times}` : '');
  const expected = sectorLength(entry.n);
  switch (entry.kind) {
    case 'present':
      return t('record.present', { id, size: entry.size });
    case 'duplicate':
      return t('record.duplicate', { id });
    case 'cut':
      return t('record.cut', { id, held: entry.held, size: entry.size });
    default:
      if (expected === null) return t('record.noSize', { id, n: entry.n });
      if (entry.size > expected) return t('record.larger', { id, size: entry.size, expected });
      return t('record.smaller', { id, size: entry.size, expected });
  }
}

// Why a run stopped, in words.
export function reasonText(reason) {
  const id = idText(reason.at);
  switch (reason.why) {
    case 'other_size':
      return t('why.other_size', { id, n: reason.at.n, found: listed(reason.found.map(String)) });
    case 'short_sector':
    case 'cut_by_end':
      return t(`why.${reason.why}`, { id, size: reason.record?.size ?? '?', held: reason.record?.held ?? '?',
        expected: sectorLength(reason.at.n) });
    default:
      return t(`why.${reason.why}`, { id, n: reason.at.n });
  }
}

// A record's flags in words, the defined values by name.
export function flagsText(entry) {
  return listed(entry.flags.map((flag) => t(`flags.${flag}`)));
}

// The line that describes the cell the cursor is on.
export function cellText(selected) {
  const { track, r, kind, place, entries, stops, windows } = selected;
  const records = entries.length === 0 ? t('cell.none') : listed(entries.map(recordText));
  const parts = [t('cell.text', { track, place, r, records })];
  if (kind === 'missing') parts.push(t('cell.missing'));
  if (entries.length > 0 && entries[0].flags.length > 0) parts.push(t('cell.flags', { flags: flagsText(entries[0]) }));
  if (windows.length > 0) parts.push(t('cell.windows', { files: listed(windows) }));
  for (const stop of stops) parts.push(t('cell.stop', { file: stop.file, why: reasonText(stop.reason) }));
  return parts.join(t('sentence.gap'));
}

// Where a key moves a map's cursor: from cell `at` (-1 for none yet) of
// `count` cells in rows of `width`, to the cell it returns; null for a key
// that does not move it.
export function cursorMove(key, at, count, width) {
  const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -width, ArrowDown: width,
    PageUp: -PAGE_ROWS * width, PageDown: PAGE_ROWS * width };
  let to;
  if (key in steps) to = at < 0 ? 0 : at + steps[key];
  else if (key === 'Home') to = 0;
  else if (key === 'End') to = count - 1;
  else return null;
  return Math.min(Math.max(to, 0), count - 1);
}
