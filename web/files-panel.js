// @ts-check
// The files on the chosen disk: the listing of its file system exactly as
// the report carries it (vantrex-files' own "files" object, names already
// in the machine's characters), a file's bytes in hex and as text through
// the reader's file-system library (image.readFile, image.characters), each
// file and all of them as a zip to download, and which sectors of the map
// each file takes. Nothing here reads a disk: the reader does.
import { hexDump } from './hexview.js';
import { libraryText, listed, t } from './language.js';
import { grouped } from './words.js';
import { zipFiles } from './zip-files.js';

/** @typedef {import('./report-schema').FilesListing} FilesListing */
/** @typedef {import('./report-schema').FilesEntry} FileEntry */
/** @typedef {import('./report-schema').FilesFinding} FileFinding */
/** @typedef {import('./report-schema').FilesClue} Clue */
/** @typedef {import('./report.js').DiskMap} DiskMap */

// Bytes that lay out text rather than show a character.
const TAB = 0x09;
const LINE_FEED = 0x0a;
const CARRIAGE_RETURN = 0x0d;
const FIRST_SHOWN = 0x20;
const NOT_SHOWN = '\u00b7';

const hexDigits = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

/** An entry that holds bytes to read: neither a directory nor a label.
 * @param {FileEntry} entry */
export function holdsBytes(entry) {
  return entry.kind !== 'directory' && entry.kind !== 'volume_label';
}

/**
 * The map's cell (its key "track/R") that holds the sector with ID c/h/r
 * as the file-system library finds it: in the track index 2C + H when
 * that track holds it, else in the first track that does. null for a
 * sector the disk lacks.
 * @param {DiskMap} map @param {number} c @param {number} h @param {number} r
 */
function cellOf(map, c, h, r) {
  const holds = (track) => map.recordsAt(track, r).some((entry) => entry.c === c && entry.h === h);
  const preferred = 2 * c + h;
  if (map.tracks.has(preferred) && holds(preferred)) return `${preferred}/${r}`;
  for (const track of map.tracks.keys()) if (holds(track)) return `${track}/${r}`;
  return null;
}

/**
 * Per entry of the listing, the map cells of its chain's sectors; and per
 * cell, the entries that take it (more than one where chains cross).
 * @param {FilesListing} files @param {DiskMap} map
 */
export function fileCells(files, map) {
  /** @type {Map<number, string[]>} */
  const ofCluster = new Map();
  for (const { cluster, sectors } of files.cluster_sectors) {
    const cells = [];
    for (const [c, h, r, count] of sectors) {
      for (let k = 0; k < count; ++k) {
        const cell = cellOf(map, c, h, r + k);
        if (cell !== null) cells.push(cell);
      }
    }
    ofCluster.set(cluster, cells);
  }
  /** @type {Map<number, Set<string>>} */
  const ofEntry = new Map();
  /** @type {Map<string, number[]>} */
  const owners = new Map();
  for (const entry of files.entries) {
    const cells = new Set(entry.chain.flatMap((cluster) => ofCluster.get(cluster) ?? []));
    ofEntry.set(entry.index, cells);
    for (const cell of cells) {
      if (!owners.has(cell)) owners.set(cell, []);
      owners.get(cell).push(entry.index);
    }
  }
  return { ofEntry, owners };
}

/**
 * What a byte shows as in the hex view's text column: its character in the
 * disk's set, '' for the second byte of a pair (its character stands at
 * the first), '.' for none.
 * @param {Uint32Array} codes @param {number} secondByte
 */
export function columnCharacters(codes, secondByte) {
  return Array.from(codes, (code) => {
    if (code === secondByte) return '';
    return code < FIRST_SHOWN ? '.' : String.fromCodePoint(code);
  });
}

/**
 * The bytes as text in the disk's characters: line ends and tabs laid out,
 * any other byte that is no character shown as a middle dot.
 * @param {Uint8Array} bytes @param {Uint32Array} codes @param {number} secondByte
 */
export function textOf(bytes, codes, secondByte) {
  let text = '';
  for (let at = 0; at < bytes.length; ++at) {
    const code = codes[at];
    if (code === secondByte) continue;
    if (code >= FIRST_SHOWN) {
      text += String.fromCodePoint(code);
    } else if (bytes[at] === CARRIAGE_RETURN) {
      text += '\n';
      if (bytes[at + 1] === LINE_FEED) ++at;
    } else if (bytes[at] === LINE_FEED) {
      text += '\n';
    } else if (bytes[at] === TAB) {
      text += '\t';
    } else {
      text += NOT_SHOWN;
    }
  }
  return text;
}

export class FilesPanel {
  /**
   * elements: the panel's elements by name; onChoose(cells) is told the map
   * cells of the file chosen (an empty set for none).
   * @param {Record<string, any>} elements @param {(cells: Set<string>) => void} onChoose
   */
  constructor(elements, onChoose) {
    this.ui = elements;
    this.onChoose = onChoose;
    this.shown = null;
    this.urls = [];
    // Counts the disks shown, so that a zip made for an earlier one is not
    // offered for this one.
    this.showing = 0;
  }

  // Forgets the disk shown, and the downloads made for it.
  clear() {
    ++this.showing;
    for (const url of this.urls) URL.revokeObjectURL(url);
    this.urls = [];
    this.shown = null;
    this.ui.section.hidden = true;
    this.ui.section.dataset.state = 'none';
  }

  /**
   * Shows disk `disk`'s files: `files` as the report gives them (null for a
   * disk that is an earlier one, sameAs, or cannot be read), read through
   * `image` (the reader's image, `module` its module), marked on `map`.
   * The zip comes after; the section's data-state says "ready" once it has.
   * @param {{image: any, module: any, disk: number, files: FilesListing | null, sameAs: number | null,
   *   map: DiskMap, zipName: string}} view
   */
  async show(view) {
    this.clear();
    const ticket = this.showing;
    const { image, disk, files } = view;
    const cells = files === null ? null : fileCells(files, view.map);
    /** @type {Map<number, {bytes: Uint8Array, whole: boolean, findings: FileFinding[], url: string}>} */
    const reads = new Map();
    for (const entry of files?.entries ?? []) {
      if (!holdsBytes(entry)) continue;
      const read = image.readFile(disk, entry.index);
      if (read === null) continue;
      const url = URL.createObjectURL(new Blob([read.bytes], { type: 'application/octet-stream' }));
      this.urls.push(url);
      reads.set(entry.index, { ...read, url });
    }
    this.shown = { ...view, cells, reads, chosen: null };
    this.ui.section.hidden = false;
    this.ui.section.dataset.state = 'listed';
    this.draw();
    if (files === null || reads.size === 0) {
      this.ui.section.dataset.state = 'ready';
      return;
    }
    // The zip holds every file under its host path, folders and all, and
    // each directory, so that an empty one is kept too.
    /** @type {Record<string, Uint8Array>} */
    const members = {};
    for (const entry of files.entries) {
      if (entry.kind === 'directory' && entry.host_path !== null) members[`${entry.host_path}/`] = new Uint8Array(0);
      if (reads.has(entry.index) && entry.host_path !== null) members[entry.host_path] = reads.get(entry.index).bytes;
    }
    const zip = await zipFiles(members);
    if (ticket !== this.showing) return;
    const url = URL.createObjectURL(zip);
    this.urls.push(url);
    this.ui.zip.href = url;
    this.ui.zip.download = view.zipName;
    this.ui.zip.hidden = false;
    this.ui.section.dataset.state = 'ready';
  }

  // Tells the panel again, in the language now chosen.
  retell() {
    if (this.shown === null) return;
    this.draw();
  }

  // The sentence that says which files take map cell "track/R" of disk
  // `disk`; '' for a cell of no file, or where no file system of that disk
  // is listed.
  /** @param {number} disk @param {number} track @param {number} r */
  ownerText(disk, track, r) {
    if (this.shown?.cells == null || this.shown.disk !== disk) return '';
    const owners = this.shown.cells.owners.get(`${track}/${r}`) ?? [];
    if (owners.length === 0) return '';
    return t('diskFiles.cellOwner', { files: listed(owners.map((index) => this.entry(index)?.path ?? String(index))) });
  }

  // The cells of the file chosen, for the map; empty for none.
  chosenCells() {
    const chosen = this.shown?.chosen;
    return chosen == null ? new Set() : this.shown.cells.ofEntry.get(chosen) ?? new Set();
  }

  /** @param {number} index */
  entry(index) {
    return this.shown?.files?.entries.find((entry) => entry.index === index) ?? null;
  }

  draw() {
    const { disk, files, sameAs } = this.shown;
    const { ui } = this;
    ui.title.textContent = t('diskFiles.title', { disk });
    ui.zip.textContent = t('diskFiles.zipAll');
    ui.zip.hidden = ui.section.dataset.state !== 'ready' || !ui.zip.href;
    ui.clues.replaceChildren();
    ui.clues.hidden = true;
    ui.volumeFindings.replaceChildren();
    ui.volumeFindings.hidden = true;
    ui.listing.hidden = true;
    ui.counts.textContent = '';
    ui.hint.hidden = true;
    if (files === null) {
      ui.system.textContent = sameAs !== null ? t('diskFiles.sameAs', { disk, other: sameAs }) : t('diskFiles.unread');
      ui.zip.hidden = true;
      this.drawFile();
      return;
    }
    if (files.system === 'none') {
      const failed = files.clues.find((clue) => !clue.held) ?? null;
      ui.system.textContent = files.closest === null ? t('diskFiles.none') :
        t('diskFiles.noneClosest', { format: files.closest_name ?? files.closest, key: files.closest });
      if (failed !== null) this.drawClues([failed], t('diskFiles.failedClue'));
      ui.zip.hidden = true;
      this.drawFile();
      return;
    }
    ui.system.textContent = t(files.guess ? 'diskFiles.guess' : 'diskFiles.found',
      { format: files.format_name, key: files.format });
    if (files.guess) this.drawClues(files.clues.filter((clue) => clue.held), t('diskFiles.heldClue'));
    if (files.findings.length > 0) {
      ui.volumeFindings.replaceChildren(...files.findings.map((finding) => {
        const li = document.createElement('li');
        li.textContent = this.findingText(finding);
        return li;
      }));
      ui.volumeFindings.hidden = false;
    }
    ui.listing.hidden = false;
    ui.hint.hidden = files.entries.length === 0;
    ui.caption.textContent = t('diskFiles.caption', { disk });
    ui.body.replaceChildren(...files.entries.map((entry) => this.row(entry)));
    if (files.entries.length === 0) {
      const row = document.createElement('tr');
      const cell = document.createElement('td');
      cell.colSpan = 9;
      cell.textContent = t('diskFiles.empty');
      row.append(cell);
      ui.body.append(row);
    }
    const { counts, space } = files;
    const sentences = [t('diskFiles.counts', { files: t('diskFiles.nFiles', { count: counts.files }),
      bytes: grouped(counts.bytes), directories: t('diskFiles.nDirectories', { count: counts.directories }) })];
    if (counts.deleted > 0) sentences.push(t('diskFiles.deletedCount', { count: counts.deleted }));
    // The report lists a disk's entries, and their clusters' sectors, up to
    // a budget that real disks stay far within.
    if (files.entries_left_off > 0) sentences.push(t('diskFiles.entriesLeftOff', { count: files.entries_left_off }));
    if (files.cluster_sectors_left_off > 0) {
      sentences.push(t('diskFiles.clustersLeftOff', { count: files.cluster_sectors_left_off }));
    }
    if (space !== null) {
      sentences.push(t('diskFiles.space', { free: grouped(space.free_clusters), clusters: grouped(space.clusters),
        freeBytes: grouped(space.free_bytes), reserved: grouped(space.reserved_clusters),
        clusterBytes: grouped(space.cluster_bytes) }));
    }
    ui.counts.textContent = sentences.join(t('sentence.gap'));
    this.drawFile();
  }

  // The checks that tell why, as a list under the system's line, each with
  // where it looked and the bytes it saw there. A rule the page has no words
  // for is told in the library's.
  /** @param {Clue[]} clues @param {string} intro */
  drawClues(clues, intro) {
    const { ui } = this;
    ui.clues.replaceChildren(...clues.map((clue) => {
      const li = document.createElement('li');
      const params = { sector: clue.sector === null ? '' : `C ${clue.sector.c} H ${clue.sector.h} R ${clue.sector.r}`,
        offset: clue.offset ?? 0, bytes: clue.bytes.toUpperCase().replace(/(..)(?!$)/g, '$1 ') };
      const noBytes = clue.bytes === '';
      const where = clue.sector === null ? '' : t(noBytes ? 'diskFiles.clueWhere' : 'diskFiles.clueWhereBytes', params);
      li.textContent = `${intro} ${libraryText('rules', clue.rule) ?? clue.text}${where}`;
      li.dataset.rule = clue.rule;
      return li;
    }));
    ui.clues.hidden = clues.length === 0;
  }

  /** @param {FileEntry} entry */
  row(entry) {
    const row = document.createElement('tr');
    row.dataset.index = String(entry.index);
    row.dataset.path = entry.path;
    row.dataset.kind = entry.kind;
    row.dataset.size = String(entry.size);
    if (this.shown.chosen === entry.index) row.className = 'chosen';
    const cell = (...content) => {
      const td = document.createElement('td');
      td.append(...content);
      return td;
    };
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = entry.kind === 'directory' ? `${entry.path}/` : entry.path;
    const nameCell = cell(name);
    if (entry.deleted) nameCell.prepend(`${t('diskFiles.deleted')} `);
    const kind = t(`diskFiles.kind.${entry.kind}`);
    const flags = entry.flags.map((flag) => t(`diskFiles.flag.${flag}`));
    const attributeByte = hexDigits(entry.attributes, entry.attributes > 0xff ? 6 : 2);
    const attributes = flags.length === 0 ? attributeByte :
      t('diskFiles.attributes', { hex: attributeByte, flags: listed(flags) });
    const address = (value) => (value === null ? '–' : hexDigits(value, 4));
    const findings = document.createElement('ul');
    findings.className = 'entry-findings';
    for (const finding of entry.findings) {
      const li = document.createElement('li');
      li.textContent = this.findingText(finding);
      findings.append(li);
    }
    if (entry.findings_left_off > 0) {
      const li = document.createElement('li');
      li.textContent = t('diskFiles.findingsLeftOff', { count: entry.findings_left_off });
      findings.append(li);
    }
    const actions = cell();
    const read = this.shown.reads.get(entry.index);
    if (read) {
      const view = document.createElement('button');
      view.type = 'button';
      view.textContent = t('diskFiles.show');
      view.setAttribute('aria-label', t('diskFiles.showLabel', { path: entry.path }));
      view.setAttribute('aria-pressed', String(this.shown.chosen === entry.index));
      view.addEventListener('click', () => this.choose(entry.index));
      const link = document.createElement('a');
      link.href = read.url;
      link.download = entry.host_path.split('/').at(-1);
      link.textContent = t('diskFiles.download');
      link.setAttribute('aria-label', t('diskFiles.downloadLabel', { path: entry.path }));
      actions.append(view, ' ', link);
    }
    row.append(nameCell, cell(kind), cell(grouped(entry.size)), cell(entry.date ?? '–'), cell(attributes),
      cell(address(entry.load_address)), cell(address(entry.run_address)), cell(findings), actions);
    return row;
  }

  // Shows file `index`, or none again when it is the one shown.
  /** @param {number} index */
  choose(index) {
    this.shown.chosen = this.shown.chosen === index ? null : index;
    for (const row of this.ui.body.querySelectorAll('tr[data-index]')) {
      const chosen = Number(row.dataset.index) === this.shown.chosen;
      row.classList.toggle('chosen', chosen);
      row.querySelector('button')?.setAttribute('aria-pressed', String(chosen));
    }
    this.drawFile();
    this.onChoose(this.chosenCells());
    if (this.shown.chosen !== null) this.ui.hex.focus();
  }

  // The chosen file's bytes, in hex and as text in the disk's characters.
  drawFile() {
    const { ui } = this;
    const { chosen, reads, image, module, disk } = this.shown;
    const entry = chosen === null ? null : this.entry(chosen);
    ui.file.hidden = entry === null;
    if (entry === null) {
      ui.hex.textContent = '';
      ui.text.textContent = '';
      delete ui.file.dataset.index;
      return;
    }
    const read = reads.get(chosen);
    ui.file.dataset.index = String(chosen);
    ui.fileTitle.textContent = t('diskFiles.fileTitle', { path: entry.path });
    ui.fileWhat.textContent = t(read.whole ? 'diskFiles.readWhole' : 'diskFiles.readPart',
      { size: grouped(read.bytes.length), kind: t(`diskFiles.kind.${entry.kind}`) });
    ui.fileFindings.replaceChildren(...read.findings.map((finding) => {
      const li = document.createElement('li');
      li.textContent = this.findingText(finding);
      return li;
    }));
    ui.fileFindings.hidden = read.findings.length === 0;
    const codes = image.characters(disk, read.bytes);
    ui.hex.textContent = hexDump(read.bytes, false, columnCharacters(codes, module.secondByte));
    ui.hex.dataset.length = String(read.bytes.length);
    ui.text.textContent = textOf(read.bytes, codes, module.secondByte);
    ui.hexTitle.textContent = t('diskFiles.hexTitle');
    ui.textTitle.textContent = t('diskFiles.textTitle');
    ui.hex.setAttribute('aria-label', t('diskFiles.hexLabel', { path: entry.path }));
    ui.text.setAttribute('aria-label', t('diskFiles.textLabel', { path: entry.path }));
  }

  // A finding in the page's language: the command's own line in English,
  // its parts in the same order in another.
  /** @param {FileFinding} finding */
  findingText(finding) {
    const what = libraryText('findings', finding.kind);
    if (what === null) return finding.text;
    const places = [];
    const { sector } = finding;
    if (sector !== null) places.push(`C ${sector.c} H ${sector.h} R ${sector.r}${sector.n === null ? '' : ` N ${sector.n}`}`);
    if (finding.offset !== null) {
      places.push(finding.length > 0 ?
        t('diskFiles.finding.bytes', { from: finding.offset, to: finding.offset + finding.length - 1 }) :
        t('diskFiles.finding.byte', { at: finding.offset }));
    }
    if (finding.cluster !== null) places.push(t('diskFiles.finding.cluster', { cluster: finding.cluster }));
    const other = this.entry(finding.value)?.path ?? t('diskFiles.finding.entry', { index: finding.value });
    const value = libraryText('values', finding.kind, { value: finding.value, hex: hexDigits(finding.value, 2),
      length: finding.length, other });
    if (value !== null) places.push(value);
    return places.length === 0 ? what :
      t('diskFiles.finding.withPlaces', { what, places: places.join(t('diskFiles.finding.gap')) });
  }
}
