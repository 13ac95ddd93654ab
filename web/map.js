// The sector map: a row per track index, a column per sector number, each
// cell coloured and marked by what its records are; on disk 0, vantrex's
// windows as bars in lanes under the cells of each row they cover, every
// row as tall as the next. A cursor moves over the cells with the keyboard
// or a click; the page is told which cell it is on.
import { listed, t } from './language.js';
import { KINDS } from './report.js';

// Sector numbers every map shows: those vantrex's windows read.
const PLAN_FIRST_R = 1;
const PLAN_LAST_R = 16;
const PAGE_ROWS = 8;

const escapeHtml = (text) => String(text).replace(/[&<>"]/g, (ch) => `&#${ch.charCodeAt(0)};`);

export function idText({ c, h, r, n }) {
  return `(${c},${h},${r},${n})`;
}

// The cylinder and head most of the track's records give, else those the
// track index stands for (two heads a cylinder), marked as such.
function trackPlace(index, entries) {
  const counts = new Map();
  for (const entry of entries) {
    const key = `${entry.c} ${entry.h}`;
    counts.set(key, (counts.get(key) ?? 0) + entry.times);
  }
  if (counts.size === 0) return { text: `C ${index >> 1} H ${index & 1}`, guessed: true };
  const [best] = [...counts].sort((a, b) => b[1] - a[1])[0];
  const [c, h] = best.split(' ');
  return { text: `C ${c} H ${h}`, guessed: false };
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
    this.rows = new Map();
    this.stops = new Map();
    this.cells = [];
    this.columns = 0;
    this.cursor = null;
    container.addEventListener('keydown', (event) => {
      if (this.move(event.key)) event.preventDefault();
    });
    container.addEventListener('click', (event) => {
      const cell = event.target.closest('.cell');
      if (cell) this.select(cell);
    });
    container.addEventListener('focus', () => {
      if (this.cursor === null) this.move('Home');
    });
  }

  // Draws disk `disk`'s tracks; plan (disk 0 only) is vantrex's windows with
  // each short one's reason to stop (reasons, by file), commonN the disk's
  // usual size code.
  draw({ disk, tracks, plan, reasons, commonN }) {
    const windowsPlan = plan ?? [];
    const listedTracks = new Map(tracks.map((track) => [track.track, track]));
    const columns = new Set();
    for (let r = PLAN_FIRST_R; r <= PLAN_LAST_R; ++r) columns.add(r);
    let lastRow = 0;
    for (const window of windowsPlan) for (const s of window.segments) lastRow = Math.max(lastRow, s.track);
    for (const track of tracks) {
      lastRow = Math.max(lastRow, track.track);
      for (const entry of track.entries) columns.add(entry.r);
    }
    const columnList = [...columns].sort((a, b) => a - b);
    const columnOf = new Map(columnList.map((r, i) => [r, i + 3]));
    const { byTrack, lanes } = laneBars(windowsPlan);
    const stops = new Map();
    for (const window of windowsPlan) {
      const reason = reasons.get(window.file);
      if (!reason) continue;
      const key = `${reason.at.track}/${reason.at.r}`;
      if (!stops.has(key)) stops.set(key, []);
      stops.get(key).push({ file: window.file, reason });
    }

    const html = [`<div class="row head-row"><div class="track">${escapeHtml(t('map.track'))}</div>` +
      '<div class="place"></div>', ...columnList.map((r) => `<div class="head">${r}</div>`), '</div>'];
    this.rows = new Map();
    for (let index = 0; index <= lastRow; ++index) {
      const track = listedTracks.get(index) ?? null;
      const entries = track?.entries ?? [];
      const bars = byTrack.get(index) ?? [];
      const place = trackPlace(index, entries);
      const cells = new Map();
      for (const r of columnList) cells.set(r, []);
      for (const entry of entries) cells.get(entry.r).push(entry);
      const windowsAt = new Map();
      for (const bar of bars) {
        for (let r = bar.from; r <= bar.to; ++r) windowsAt.set(r, [...(windowsAt.get(r) ?? []), bar.window.file]);
      }
      this.rows.set(index, { track, entries, place, cells, windowsAt });
      html.push(`<div class="row" data-row="${index}"><div class="track">${index}</div>` +
        `<div class="place${place.guessed ? ' guessed' : ''}">${place.text}</div>`);
      for (const [r, found] of cells) {
        let kind = 'missing';
        for (const entry of found) if (KINDS.indexOf(entry.kind) > KINDS.indexOf(kind)) kind = entry.kind;
        let extra = '';
        let text = '';
        if (found.length > 0 && found[0].n !== commonN) {
          extra += ` data-n="${found[0].n}"`;
          text = String(found[0].n);
        }
        if (windowsAt.has(r)) extra += ` data-windows="${escapeHtml(windowsAt.get(r).join(' '))}"`;
        const stopping = stops.get(`${index}/${r}`);
        if (stopping) {
          extra += ` data-stop="${escapeHtml(stopping.map((s) => s.file).join(' '))}"` +
            ` data-why="${stopping[0].reason.why}"`;
        }
        html.push(`<div class="cell" data-track="${index}" data-r="${r}" data-kind="${kind}"${extra}>` +
          `${text}</div>`);
      }
      for (const bar of bars) {
        const { window } = bar;
        const label = bar.piece === 0 ? `${window.file} ${window.delivered}/${window.length}` : `${window.file} …`;
        html.push(`<div class="bar${window.short ? ' short' : ''}" data-window="${escapeHtml(window.file)}" ` +
          `data-lane="${bar.lane}" data-from="${bar.from}" data-to="${bar.to}" title="` +
          `${escapeHtml(t('bar.title', { file: window.file, delivered: window.delivered, length: window.length }))}">` +
          `${escapeHtml(label)}</div>`);
      }
      html.push('</div>');
    }
    this.stops = stops;
    this.container.innerHTML = html.join('');
    // Bars are placed through the style object: the page allows no style
    // attributes.
    for (const bar of this.container.querySelectorAll('.bar')) {
      bar.style.gridColumn = `${columnOf.get(Number(bar.dataset.from))} / ` +
        `${columnOf.get(Number(bar.dataset.to)) + 1}`;
      bar.style.gridRow = String(Number(bar.dataset.lane) + 2);
    }
    // The sizes are page.css's; the counts are the disk's.
    this.container.style.setProperty('--columns',
      `var(--track-width) var(--place-width) repeat(${columnList.length}, var(--cell-width))`);
    this.container.style.setProperty('--rows', ['var(--cell-height)', ...Array(lanes).fill('var(--lane-height)')].join(' '));
    this.container.style.setProperty('--lanes', String(lanes));
    this.container.setAttribute('aria-label', t('map.label', { disk, tracks: lastRow + 1,
      columns: columnList.length }));
    this.disk = disk;
    this.commonN = commonN;
    this.cells = [...this.container.querySelectorAll('.cell')];
    this.columns = columnList.length;
    this.cursor = null;
  }

  cellAt(track, r) {
    return this.container.querySelector(`.cell[data-track="${track}"][data-r="${r}"]`);
  }

  // Moves the cursor by a key; false for a key that does not move it.
  move(key) {
    if (this.cells.length === 0) return false;
    let at = this.cursor === null ? -1 : this.cells.indexOf(this.cursor);
    const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -this.columns, ArrowDown: this.columns,
      PageUp: -PAGE_ROWS * this.columns, PageDown: PAGE_ROWS * this.columns };
    if (key in steps) at = at < 0 ? 0 : at + steps[key];
    else if (key === 'Home') at = 0;
    else if (key === 'End') at = this.cells.length - 1;
    else return false;
    this.select(this.cells[Math.min(Math.max(at, 0), this.cells.length - 1)]);
    return true;
  }

  select(cell) {
    this.cursor?.classList.remove('cursor');
    this.cursor = cell;
    cell.classList.add('cursor');
    cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const row = this.rows.get(Number(cell.dataset.track));
    const r = Number(cell.dataset.r);
    this.onSelect({ track: Number(cell.dataset.track), r, entries: row.cells.get(r), row,
      stops: this.stops.get(`${cell.dataset.track}/${r}`) ?? [], windows: row.windowsAt.get(r) ?? [] });
  }
}

// What a record is, in words.
export function recordText(entry) {
  const id = idText(entry) + (entry.times > 1 ? ` ×${entry.times}` : '');
  const expected = entry.n >= 0 && entry.n <= 23 ? 128 << entry.n : null;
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
        expected: 128 << reason.at.n });
    default:
      return t(`why.${reason.why}`, { id, n: reason.at.n });
  }
}

// The line that describes the cell the cursor is on.
export function cellText(selected) {
  const { track, r, entries, row, stops, windows } = selected;
  const records = entries.length === 0 ? t('cell.none') : listed(entries.map(recordText));
  const parts = [t('cell.text', { track, place: row.place.text, r, records })];
  if (windows.length > 0) parts.push(t('cell.windows', { files: listed(windows) }));
  for (const stop of stops) parts.push(t('cell.stop', { file: stop.file, why: reasonText(stop.reason) }));
  return parts.join(t('sentence.gap'));
}
