// Two images side by side: a second image taken beside the one on show
// ("Compare with…", a file, gzip or zip as for the first), vantrex-info's
// comparison of the two compiled into the page (image.compare, read by
// report.js), and what it finds drawn here: one map of what differs on a
// disk, the header differences, and which of vantrex's sixteen files would
// be the same. The map works with the keyboard as the sector map does; the
// cell the cursor is on is told in words. Leaving the comparison shows the
// image on its own again.
import { listed, t } from './language.js';
import { grouped, PageError } from './words.js';
import { cursorMove, idText, PLAN_FIRST_R, PLAN_LAST_R, trackPlace } from './map.js';
import { diskMap, readComparison, readReport, WRITE_PROTECTED } from './report.js';
import { Unpacker } from './unpacking.js';

// What a cell of the map shows, the most telling last: a cell with several
// records shows the most telling of what is said of them. Each has a mark
// besides its colour.
const DIFFERENCES = ['none', 'same', 'unknown', 'flags', 'data', 'first', 'second'];
const DIFFERENCE_RANK = Object.fromEntries(DIFFERENCES.map((kind, rank) => [kind, rank]));
const DIFFERENCE_MARKS = { none: '', same: '=', unknown: '?', flags: '≈', data: '≠', first: '1', second: '2' };
const BOTH_ONLY_MARK = '12';
const escapeText = (text) => String(text).replace(/[&<>"]/g, (ch) => `&#${ch.charCodeAt(0)};`);
const hexText = (value, digits) => `0x${value.toString(16).toUpperCase().padStart(digits, '0')}`;

// An ID with its copy on the track when not the first.
function copyText(entry) {
  return entry.copy > 0 ? t('compare.copy', { id: idText(entry.id), copy: entry.copy + 1 }) : idText(entry.id);
}

// Entries of a map or of a list of records in one image only.
function idsText(entries) {
  return listed(entries.map((entry) => idText(entry.id ?? entry) + (entry.times > 1 ? ` ×${entry.times}` : '')));
}

function bytesText(count) {
  return t('compare.bytes', { count, size: grouped(count) });
}

// Whether anything on a compared track differs, as against only being
// compared in part.
function trackDiffers(track) {
  return track.orderDiffers || track.joinsDiffer || track.dataDiffer.count > 0 || track.fieldsDiffer.count > 0 ||
    track.onlyIn.some((listing) => listing.count > 0);
}

export class CompareView {
  // hooks: first() the image on show ({module, image, name, report,
  // disk}) or null; readerWasm() a promise of the reader's compiled
  // WebAssembly, for unpacking a gzip or zip;
  // notAnImage(name, report) the PageError for a file that holds none, or
  // null; mediaText(type) and flagText(field, value) the words for a media
  // type and for a density, deleted-mark or status byte.
  constructor(hooks) {
    this.hooks = hooks;
    this.unpacker = new Unpacker(hooks.readerWasm);
    const element = (selector) => document.querySelector(selector);
    this.ui = {
      result: element('#result'),
      take: element('#compare-take'),
      file: element('#compare-file'),
      leave: element('#compare-leave'),
      status: element('#compare-status'),
      error: element('#compare-error'),
      choice: element('#compare-choice'),
      choiceText: element('#compare-choice-text'),
      choiceList: element('#compare-choice-list'),
      section: element('#compare'),
      title: element('#compare-title'),
      images: element('#compare-images'),
      summary: element('#compare-summary'),
      disks: element('#compare-disks'),
      mapTitle: element('#compare-map-title'),
      cellInfo: element('#compare-cell'),
      map: element('#compare-map'),
      notes: element('#compare-notes'),
      headersNone: element('#compare-headers-none'),
      headers: element('#compare-headers'),
      filesText: element('#compare-files-text'),
      files: element('#compare-files tbody'),
    };
    // Counts the images taken, so that a slow one cannot show over a newer
    // one or over a new first image.
    this.ticket = 0;
    // The images compared, each {name, image, maps}: its reader's object and
    // its tracks by disk, as drawn; the first's plan too, for the files'
    // lengths.
    this.first = null;
    this.second = null;
    this.comparison = null;
    this.offer = null;
    this.message = null;
    this.failure = null;
    this.model = null;
    this.cursor = null;
    this.ui.file.addEventListener('change', () => {
      const file = this.ui.file.files[0];
      this.ui.file.value = '';
      if (file) this.take(file);
    });
    this.ui.leave.addEventListener('click', () => {
      this.clear();
      this.ui.file.focus();
    });
    this.ui.map.addEventListener('keydown', (event) => {
      if (this.move(event.key)) event.preventDefault();
    });
    this.ui.map.addEventListener('click', (event) => {
      const cell = event.target.closest('.cell');
      if (cell) this.select(cell);
    });
    // Focus from the keyboard puts the cursor on the first cell; a click
    // puts it where it clicks (a cursor put first would scroll the map
    // under the pointer).
    this.ui.map.addEventListener('focus', () => {
      if (this.cursor === null && this.ui.map.matches(':focus-visible')) this.move('Home');
    });
  }

  setState(state) {
    this.ui.take.dataset.state = state;
  }

  setStatus(key, params = {}) {
    this.message = key === null ? null : { key, params };
    this.ui.status.textContent = key === null ? '' : t(key, params);
  }

  showError(key, params) {
    this.failure = { key, params };
    this.ui.error.textContent = t(key, params);
    this.ui.error.hidden = false;
    this.setStatus(null);
    this.setState('error');
  }

  // Back to the image on its own: the second image, its comparison and any
  // message about it go.
  clear() {
    ++this.ticket;
    this.unpacker.cancel();
    this.offer = null;
    this.failure = null;
    this.ui.error.hidden = true;
    this.ui.choice.hidden = true;
    this.setStatus(null);
    this.dropSecond();
    this.setState('idle');
  }

  dropSecond() {
    if (this.second !== null) {
      try {
        this.second.image.delete();
      } catch {
        // The reader stopped; its memory went with it.
      }
    }
    this.first = null;
    this.second = null;
    this.comparison = null;
    this.model = null;
    this.cursor = null;
    this.ui.section.hidden = true;
    this.ui.leave.hidden = true;
    delete this.ui.result.dataset.view;
  }

  // Reads file and compares the image in it with the one on show; chosen is
  // one of its zip's images, taken from the offer.
  async take(file, chosen = null) {
    const first = this.hooks.first();
    if (first === null) return;
    const offered = chosen === null ? null : this.offer;
    this.clear();
    const ticket = this.ticket;
    const name = chosen?.name ?? file.name;
    this.setState('working');
    this.setStatus('compare.reading', { name });
    try {
      let source = chosen;
      if (source === null) {
        const { images, more } = await this.unpacker.images(file);
        if (ticket !== this.ticket) return;
        if (images.length > 1) {
          this.offer = { file, name: file.name, images, more };
          this.showChoice();
          this.setStatus(null);
          this.setState('choosing');
          return;
        }
        [source] = images;
      }
      const bytes = await source.load();
      if (ticket !== this.ticket) return;
      const image = new first.module.Image(bytes);
      this.second = { image, name: source.name, maps: new Map() };
      const problem = this.hooks.notAnImage(source.name, readReport(image.report(0)));
      if (problem !== null) throw problem;
      this.comparison = readComparison(first.image.compare(image));
      this.first = { name: first.name, image: first.image, plan: first.report.plan, maps: new Map() };
      this.setStatus(null);
      // The disk the image's own view shows.
      this.show(first.disk, null);
      this.setState('shown');
    } catch (error) {
      if (ticket !== this.ticket) return;
      this.dropSecond();
      if (error instanceof PageError) this.showError(error.key, error.params);
      else this.showError('compare.failed', { name, reason: error?.name ?? String(error) });
      if (offered !== null) {
        this.offer = offered;
        this.showChoice();
      }
    }
  }

  showChoice() {
    const { offer } = this;
    this.ui.choiceText.textContent = t(offer.more ? 'compare.choiceFirst' : 'compare.choice',
      { name: offer.name, count: grouped(offer.images.length) });
    this.ui.choiceList.replaceChildren(...offer.images.map((image) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = t('zip.option', { entry: image.name.split(' › ').slice(1).join(' › '),
        size: grouped(image.size) });
      button.addEventListener('click', () => this.take(offer.file, image));
      item.append(button);
      return item;
    }));
    this.ui.choice.hidden = false;
  }

  // Tells everything about the comparison again in the language chosen.
  retell() {
    if (this.message !== null) this.setStatus(this.message.key, this.message.params);
    if (this.failure !== null) this.ui.error.textContent = t(this.failure.key, this.failure.params);
    if (this.offer !== null) this.showChoice();
    if (this.comparison !== null) {
      const at = this.cursor === null ? null : { track: this.cursor.dataset.track, r: this.cursor.dataset.r };
      this.show(this.model.disk, at);
    }
  }

  // Draws the comparison in place of the image's own view, with disk
  // `disk`'s map and the cursor on `at` ({track, r}) if given.
  show(disk, at) {
    const { comparison, ui } = this;
    ui.result.dataset.view = 'compare';
    ui.section.hidden = false;
    ui.leave.hidden = false;
    ui.title.textContent = t('compare.title', { first: this.first.name, second: this.second.name });
    ui.images.textContent = [t('compare.imageFirst', { name: this.first.name, count: comparison.images[0].disks,
      size: grouped(comparison.images[0].size) }), t('compare.imageSecond', { name: this.second.name,
      count: comparison.images[1].disks, size: grouped(comparison.images[1].size) })].join(t('sentence.gap'));
    ui.summary.textContent = this.summaryText();
    this.drawHeaders();
    this.drawFiles();
    this.drawDisks(disk);
    this.drawMap(disk);
    const cell = at && ui.map.querySelector(`.cell[data-track="${at.track}"][data-r="${at.r}"]`);
    if (cell) this.select(cell);
  }

  summaryText() {
    const { same, totals } = this.comparison;
    if (same) return t('compare.same');
    const fields = (names, prefix) => listed(names.map((name) => t(`${prefix}${name}`)));
    const counted = [
      { key: 'compare.sum.headers', count: totals.headerFields.length,
        fields: fields(totals.headerFields, 'compare.header.') },
      { key: 'compare.sum.disksOnlyFirst', count: totals.disksOnlyIn[0] },
      { key: 'compare.sum.disksOnlySecond', count: totals.disksOnlyIn[1] },
      { key: 'compare.sum.unreadable', count: totals.unreadableDisks },
      { key: 'compare.sum.tracksOnlyFirst', count: totals.tracksOnlyIn[0] },
      { key: 'compare.sum.tracksOnlySecond', count: totals.tracksOnlyIn[1] },
      { key: 'compare.sum.recordsOnlyFirst', count: totals.recordsOnlyIn[0] },
      { key: 'compare.sum.recordsOnlySecond', count: totals.recordsOnlyIn[1] },
      { key: 'compare.sum.data', count: totals.dataDiffer },
      { key: 'compare.sum.fields', count: totals.fieldsDiffer, fields: fields(totals.recordFields, 'compare.field.') },
      { key: 'compare.sum.order', count: totals.orderDiffers },
      { key: 'compare.sum.joins', count: totals.joinsDiffer },
      { key: 'compare.sum.notCompared', count: totals.notCompared },
      { key: 'compare.sum.part', count: totals.countingStopped },
      { key: 'compare.sum.after', count: totals.bytesAfterDisksDiffer ? 1 : 0 },
      { key: 'compare.sum.files', count: totals.filesDiffer },
    ];
    const parts = counted.filter((part) => part.count > 0).map(({ key, ...params }) => t(key, params));
    return t('compare.differ', { parts: listed(parts) });
  }

  headerValue(field, header) {
    switch (field) {
      case 'name':
        return header.name === '' ? t('disk.noName') : t('disk.name', { name: header.name });
      case 'write_protect': {
        const hex = hexText(header.writeProtect, 2);
        if (header.writeProtect === WRITE_PROTECTED) return t('compare.protected', { hex });
        return header.writeProtect === 0 ? t('compare.writable', { hex }) : t('compare.protectByte', { hex });
      }
      case 'media_type':
        return this.hooks.mediaText(header.mediaType);
      case 'size':
        return bytesText(header.size);
      default:
        return header.headerLength === null ? t('compare.noRecords') : hexText(header.headerLength, 3);
    }
  }

  diskText(header) {
    if (!header.readable) return t('compare.unreadable');
    return t('compare.diskHeld', { name: this.headerValue('name', header),
      media: this.hooks.mediaText(header.mediaType), size: grouped(header.size) });
  }

  // The header differences: per disk each field that differs, a disk only
  // one image holds or whose header one cannot read; and the bytes after
  // the disks.
  drawHeaders() {
    const { comparison, ui } = this;
    const rows = [];
    for (const disk of comparison.disks) {
      if (disk.sameAs !== null) continue;
      if (disk.in !== 'both') {
        rows.push({ disk: disk.index, what: t('compare.row.disk'),
          values: disk.headers.map((header) => (header === null ? t('compare.absent') : this.diskText(header))) });
      } else if (!disk.headers.every((header) => header.readable)) {
        rows.push({ disk: disk.index, what: t('compare.row.header'),
          values: disk.headers.map((header) => t(header.readable ? 'compare.readable' : 'compare.unreadable')) });
      } else {
        for (const field of disk.headerDiffers) {
          rows.push({ disk: disk.index, field, what: t(`compare.header.${field}`),
            values: disk.headers.map((header) => this.headerValue(field, header)) });
        }
      }
    }
    if (comparison.totals.bytesAfterDisksDiffer) {
      rows.push({ disk: null, what: t('compare.row.after'),
        values: comparison.images.map((image) => bytesText(image.bytesAfterDisks)) });
    }
    ui.headersNone.hidden = rows.length > 0;
    ui.headers.hidden = rows.length === 0;
    ui.headers.tBodies[0].replaceChildren(...rows.map((row) => {
      const tr = document.createElement('tr');
      if (row.field) tr.dataset.field = row.field;
      if (row.disk !== null) tr.dataset.disk = String(row.disk);
      for (const text of [row.disk === null ? '' : String(row.disk), row.what, ...row.values]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      return tr;
    }));
  }

  // Which of vantrex's sixteen files would be the same, and how the others
  // differ.
  drawFiles() {
    const { files } = this.comparison;
    const plan = this.first.plan;
    const differing = files.filter((file) => !file.same).map((file) => file.file);
    this.ui.filesText.textContent = differing.length === 0 ? t('compare.filesSame') :
      t('compare.filesDiffer', { count: files.length - differing.length, files: listed(differing) });
    this.ui.files.replaceChildren(...files.map((file, output) => {
      const row = document.createElement('tr');
      row.dataset.file = file.file;
      row.dataset.same = String(file.same);
      if (!file.same) row.className = 'short';
      let text = t('compare.fileSame');
      if (!file.same) {
        text = t('compare.fileDiffers', { count: grouped(file.differingBytes), length: grouped(plan[output].length),
          first: grouped(file.firstDifference) });
        if (file.delivered[0] !== file.delivered[1]) {
          text += t('compare.fileDelivered', { first: grouped(file.delivered[0]), second: grouped(file.delivered[1]) });
        }
      }
      for (const content of [file.file, text]) {
        const td = document.createElement('td');
        td.textContent = content;
        row.append(td);
      }
      return row;
    }));
  }

  diskState(disk) {
    if (disk.in === 'a') return t('compare.diskState.first');
    if (disk.in === 'b') return t('compare.diskState.second');
    if (disk.sameAs !== null) return t('compare.diskState.sameAs', { other: disk.sameAs });
    if (!disk.headers.every((header) => header.readable)) return t('compare.diskState.unreadable');
    if (disk.headerDiffers.length > 0 || disk.tracksOnlyIn.some((tracks) => tracks.length > 0) ||
      disk.tracks.some(trackDiffers)) {
      return t('compare.diskState.differs');
    }
    const inPart = disk.tracks.length > 0;
    return t(inPart ? 'compare.diskState.part' : 'compare.diskState.same');
  }

  drawDisks(chosen) {
    const { disks } = this.ui;
    disks.querySelectorAll('label').forEach((label) => label.remove());
    for (const disk of this.comparison.disks) {
      const label = document.createElement('label');
      const radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'compare-disk';
      radio.value = String(disk.index);
      radio.checked = disk.index === chosen;
      radio.addEventListener('change', () => this.drawMap(disk.index));
      label.append(radio, ` ${t('compare.disk', { index: disk.index, state: this.diskState(disk) })}`);
      label.dataset.disk = String(disk.index);
      disks.append(label);
    }
    disks.hidden = this.comparison.disks.length === 0;
  }

  // One image's tracks of a disk, from its own report (side 0 the first
  // image, 1 the second); none for a disk it does not hold.
  tracksOf(side, disk) {
    const image = side === 0 ? this.first : this.second;
    if (!image.maps.has(disk)) {
      const holds = disk < this.comparison.images[side].disks;
      const tracks = holds ? diskMap(readReport(image.image.report(disk)).disks[disk]).tracks.values() : [];
      image.maps.set(disk, [...tracks].map(({ track, entries }) => ({ track: track.track, entries })));
    }
    return image.maps.get(disk);
  }

  // What the map of disk `index` shows: per "track/R" what each image holds
  // there and what the comparison says of it ({track, r, held: [A's
  // entries, B's], notes, base, kind, mark}: notes for the records it
  // lists, base for the others), the columns and rows, and the notes of the
  // disk and its tracks.
  modelOf(index) {
    const { disks } = this.comparison;
    const disk = disks.find((d) => d.index === index);
    // A disk that stands for an earlier one is compared there.
    const compared = disk.sameAs === null ? disk : disks.find((d) => d.index === disk.sameAs);
    const readable = compared.in === 'both' && compared.headers.every((header) => header.readable);
    const cells = new Map();
    const cell = (track, r) => {
      const key = `${track}/${r}`;
      if (!cells.has(key)) cells.set(key, { track, r, held: [[], []], notes: [] });
      return cells.get(key);
    };
    const entries = [this.tracksOf(0, index), this.tracksOf(1, index)];
    entries.forEach((tracks, side) => {
      for (const track of tracks) for (const entry of track.entries) cell(track.track, entry.r).held[side].push(entry);
    });
    const notes = [];
    if (disk.sameAs !== null) notes.push(t('compare.note.sameAs', { disk: index, other: disk.sameAs }));
    if (disk.in === 'a') notes.push(t('compare.note.onlyFirst', { disk: index }));
    if (disk.in === 'b') notes.push(t('compare.note.onlySecond', { disk: index }));
    if (disk.in === 'both' && !readable) notes.push(t('compare.note.unreadable', { disk: index }));
    const partly = new Map();
    for (const track of readable ? compared.tracks : []) {
      const at = (id) => cell(track.track, id.r).notes;
      track.onlyIn.forEach((listing, side) => {
        for (const entry of listing.entries) at(entry.id).push({ kind: side === 0 ? 'first' : 'second', entry });
      });
      for (const entry of track.dataDiffer.entries) at(entry.id).push({ kind: 'data', entry });
      for (const entry of track.fieldsDiffer.entries) at(entry.id).push({ kind: 'flags', entry });
      for (const entry of track.notCompared.entries) at(entry.id).push({ kind: 'unknown', entry });
      const lists = [...track.onlyIn, track.dataDiffer, track.fieldsDiffer, track.notCompared];
      if (track.orderDiffers) notes.push(t('compare.note.order', { track: track.track }));
      if (track.joinsDiffer) notes.push(t('compare.note.joins', { track: track.track }));
      if (track.countingStopped.some(Boolean)) {
        partly.set(track.track, 'compare.is.part');
        notes.push(t('compare.note.part', { track: track.track, count: track.records[0] }));
      } else if (!lists.every((listing) => listing.complete)) {
        partly.set(track.track, 'compare.is.unlisted');
        notes.push(t('compare.note.unlisted', { track: track.track }));
      }
    }
    let rowCount = 0;
    const numbers = new Set();
    for (let r = PLAN_FIRST_R; r <= PLAN_LAST_R; ++r) numbers.add(r);
    for (const c of cells.values()) {
      if (!readable) {
        c.base = { a: 'first', b: 'second' }[disk.in] ?? 'unknown';
        c.reason = 'compare.is.header';
      } else if (c.held.every((held) => held.length === 0)) {
        c.base = 'none';
      } else if (compared.tracksOnlyIn[0].includes(c.track)) {
        c.base = 'first';
      } else if (compared.tracksOnlyIn[1].includes(c.track)) {
        c.base = 'second';
      } else if (partly.has(c.track)) {
        c.base = 'unknown';
        c.reason = partly.get(c.track);
      } else {
        // The comparison lists every record of the track that differs,
        // wherever the track's walk meets it: the others are the same.
        c.base = 'same';
      }
      c.kind = c.notes.reduce((kind, note) => (DIFFERENCE_RANK[note.kind] > DIFFERENCE_RANK[kind] ? note.kind : kind),
        c.base);
      // Records only in each image (one ID with another size, say) show
      // both marks.
      const kinds = new Set([c.base, ...c.notes.map((note) => note.kind)]);
      c.mark = kinds.has('first') && kinds.has('second') ? BOTH_ONLY_MARK : DIFFERENCE_MARKS[c.kind];
      rowCount = Math.max(rowCount, c.track + 1);
      numbers.add(c.r);
    }
    if (cells.size === 0) notes.push(t('compare.note.noTracks'));
    const columns = [...numbers].sort((x, y) => x - y);
    return { disk: index, cells, entries, columns, rowCount, notes };
  }

  drawMap(index) {
    const { ui } = this;
    const model = this.modelOf(index);
    this.model = model;
    this.cursor = null;
    const { cells, columns, rowCount } = model;
    const html = [`<div class="row head-row"><div class="track">${escapeText(t('map.track'))}</div>` +
      `<div class="place"></div>${columns.map((r) => `<div class="head">${r}</div>`).join('')}</div>`];
    for (let track = 0; track < rowCount; ++track) {
      const place = trackPlace(track, this.trackEntries(track));
      let row = `<div class="row" data-row="${track}"><div class="track">${track}</div>` +
        `<div class="place${place.guessed ? ' guessed' : ''}">${place.text}</div>`;
      for (const r of columns) {
        const c = cells.get(`${track}/${r}`) ?? { kind: 'none', mark: '' };
        row += `<div class="cell" data-track="${track}" data-r="${r}" data-diff="${c.kind}">${c.mark}</div>`;
      }
      html.push(`${row}</div>`);
    }
    ui.map.innerHTML = html.join('');
    // The sizes are page.css's; the counts are the disk's.
    ui.map.style.setProperty('--columns',
      `var(--track-width) var(--place-width) repeat(${columns.length}, var(--cell-width))`);
    ui.map.style.setProperty('--rows', 'var(--cell-height)');
    ui.map.style.setProperty('--lanes', '0');
    ui.map.closest('.map-section')?.style.setProperty('--cells', String(columns.length));
    ui.map.setAttribute('aria-label',
      t('compare.mapLabel', { disk: index, tracks: rowCount, columns: columns.length }));
    ui.mapTitle.textContent = t('compare.mapTitle', { disk: index });
    ui.cellInfo.textContent = '';
    ui.notes.replaceChildren(...model.notes.map((note) => {
      const item = document.createElement('li');
      item.textContent = note;
      return item;
    }));
    ui.notes.hidden = model.notes.length === 0;
  }

  // The first image's records of a track, or the second's where the first
  // has none: they name the track's cylinder and head.
  trackEntries(track) {
    const [a, b] = this.model.entries.map((tracks) => tracks.find((x) => x.track === track)?.entries ?? []);
    return a.length > 0 ? a : b;
  }

  // Moves the cursor by a key; false for a key that does not move it.
  move(key) {
    const cells = [...this.ui.map.querySelectorAll('.cell')];
    if (cells.length === 0) return false;
    const at = this.cursor === null ? -1 : cells.indexOf(this.cursor);
    const to = cursorMove(key, at, cells.length, this.model.columns.length);
    if (to === null) return false;
    this.select(cells[to]);
    return true;
  }

  select(element) {
    this.cursor?.classList.remove('cursor');
    this.cursor = element;
    element.classList.add('cursor');
    element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const track = Number(element.dataset.track);
    const r = Number(element.dataset.r);
    const place = trackPlace(track, this.trackEntries(track)).text;
    const c = this.model.cells.get(`${track}/${r}`);
    this.ui.cellInfo.textContent = t('compare.cell', { track, place, r,
      what: (c ? this.cellParts(c) : [t('compare.is.none')]).join(t('compare.gap')) });
  }

  // What is said of a cell, a part for each kind of record it has.
  cellParts(c) {
    const parts = [];
    const noted = (kind) => c.notes.filter((note) => note.kind === kind).map((note) => note.entry);
    const [a, b] = c.held;
    const ids = idsText(a.length > 0 ? a : b);
    if (c.notes.length === 0 && c.base === 'same') parts.push(t('compare.is.same', { ids }));
    for (const [kind, held] of [['first', a], ['second', b]]) {
      const listedHere = noted(kind);
      const entries = listedHere.length > 0 ? listedHere : c.base === kind ? held : [];
      if (entries.length > 0) parts.push(t(`compare.is.${kind}`, { ids: idsText(entries) }));
    }
    for (const entry of noted('data')) {
      const [heldA, heldB] = entry.held;
      const params = { id: copyText(entry), count: entry.differingBytes, first: heldA, second: heldB };
      if (heldA === heldB) parts.push(t('compare.is.data', params));
      else if (entry.differingBytes === null) parts.push(t('compare.is.dataUnread', params));
      else parts.push(t('compare.is.dataHeld', params));
    }
    for (const entry of noted('flags')) {
      const changes = entry.fields.map(({ field, values }) => {
        const [first, second] = values.map((value) => this.fieldValue(field, value));
        return t('compare.is.field', { first, second });
      });
      parts.push(t('compare.is.fields', { id: copyText(entry), changes: listed(changes) }));
    }
    for (const entry of noted('unknown')) parts.push(t(`compare.notCompared.${entry.reason}`, { id: copyText(entry) }));
    if (c.base === 'unknown' && c.notes.length === 0) parts.push(t(c.reason, { ids }));
    if (parts.length === 0) parts.push(t('compare.is.none'));
    return parts;
  }

  fieldValue(field, value) {
    if (field === 'sector_count') return t('compare.value.sectorCount', { value });
    if (field === 'data_size') return t('compare.value.dataSize', { value });
    return this.hooks.flagText(field, value);
  }
}
