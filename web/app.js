// @ts-check
// The page: takes a file, hands the image in it to the reader compiled from
// vantrex's C++ (the global createVantrex, see bindings.cpp) and draws what
// comes back: the disks, a disk's sector map with vantrex's sixteen windows
// over it and the findings under it, the plan check, a sector's or a file's
// bytes, and the files as a zip (zip-files.js) and one by one.
// Nothing about the image is worked out here: the reader gives
// vantrex-info's JSON reports, report.js reads them, map.js draws the map,
// unpacking.js finds the images in a gzip or zip, and compare.js compares
// the image with a second one.
import { CompareView } from './compare.js';
import { hexDump } from './hexview.js';
import { currentLanguage, preferredLanguage, setLanguage, t } from './language.js';
import { grouped, PageError } from './words.js';
import { findingItems } from './findings.js';
import { FilesPanel } from './files-panel.js';
import { cellText, idText, nextFrame, reasonText, recordText, SectorMap } from './map.js';
import { commonSizeCode, diskMap, holdsRecords, isShort, readReport, stopReason, WRITE_PROTECTED } from './report.js';
import { Unpacker } from './unpacking.js';
import { zipFiles } from './zip-files.js';

// A 2D disk of 40 tracks of 16 sectors of 256 bytes, for a first pass of
// the page's code before an image comes: a disk header whose size field and
// track table are set, then each track's records (a header of C, H, R, N,
// sector count and data size, and the data).
const DISK_HEADER = 0x2b0;
const DISK_SIZE = 0x1c;
const TRACK_TABLE = 0x20;
const RECORD_HEADER = 16;
const RECORD_C = 0;
const RECORD_H = 1;
const RECORD_R = 2;
const RECORD_N = 3;
const RECORD_SECTOR_COUNT = 4;
const RECORD_DATA_SIZE = 14;
const WARM_UP_TRACKS = 40;
const WARM_UP_SECTORS = 16;
const WARM_UP_SECTOR = 256;
function warmUpImage() {
  const record = RECORD_HEADER + WARM_UP_SECTOR;
  const track = WARM_UP_SECTORS * record;
  const bytes = new Uint8Array(DISK_HEADER + WARM_UP_TRACKS * track);
  const view = new DataView(bytes.buffer);
  view.setUint32(DISK_SIZE, bytes.length, true);
  for (let index = 0; index < WARM_UP_TRACKS; ++index) {
    view.setUint32(TRACK_TABLE + 4 * index, DISK_HEADER + index * track, true);
    for (let sector = 0; sector < WARM_UP_SECTORS; ++sector) {
      const at = DISK_HEADER + index * track + sector * record;
      bytes[at + RECORD_C] = index >> 1;
      bytes[at + RECORD_H] = index & 1;
      bytes[at + RECORD_R] = sector + 1;
      bytes[at + RECORD_N] = 1;
      view.setUint16(at + RECORD_SECTOR_COUNT, WARM_UP_SECTORS, true);
      view.setUint16(at + RECORD_DATA_SIZE, WARM_UP_SECTOR, true);
    }
  }
  return bytes;
}
const MEDIA_NAMES = new Map([[0x00, '2D'], [0x10, '2DD'], [0x20, '2HD'], [0x30, '1D'], [0x40, '1DD']]);
// The flag bytes of a record as the D88 layout names their values; any
// other value is shown as it is.
const DENSITY_NAMES = new Map([[0x00, 'double'], [0x40, 'single'], [0x01, 'high']]);
const DELETED_NAMES = new Map([[0x00, 'normal'], [0x10, 'deleted']]);
const STATUS_NAMES = new Map([[0x00, 'normal'], [0x10, 'deleted'], [0xa0, 'idCrc'], [0xb0, 'dataCrc'],
  [0xe0, 'noAddressMark'], [0xf0, 'noDataMark']]);

// Tells the page's fallback message that this module runs.
document.body.dataset.started = 'yes';

const $ = (selector) => document.querySelector(selector);
const ui = {
  body: document.body,
  file: $('#file'),
  status: $('#status'),
  error: $('#error'),
  choice: $('#choice'),
  choiceText: $('#choice-text'),
  choiceList: $('#choice-list'),
  result: $('#result'),
  disksTitle: $('#disks-title'),
  disks: $('#disks'),
  mapTitle: $('#map-title'),
  mapNote: $('#map-note'),
  legendN: $('#legend-n'),
  findings: $('#findings'),
  findingsList: $('#findings-list'),
  cellInfo: $('#cell-info'),
  zip: $('#zip'),
  planBody: $('#plan tbody'),
  map: $('#map'),
  bytesWhat: $('#bytes-what'),
  bytesRecords: $('#bytes-records'),
  sjis: $('#sjis'),
  hex: $('#hex'),
};

const map = new SectorMap(ui.map, (selected) => {
  current.selected = selected;
  const owners = filesPanel.ownerText(current.disk, selected.track, selected.r);
  ui.cellInfo.textContent = owners === '' ? cellText(selected) : [cellText(selected), owners].join(t('sentence.gap'));
  showBytes({ sector: selected, record: 0 });
});

// The files of the disk shown, read by the file-system library; the file
// chosen there is marked on the map.
const filesPanel = new FilesPanel({
  section: $('#disk-files'),
  title: $('#disk-files-title'),
  system: $('#disk-files-system'),
  clues: $('#disk-files-clues'),
  volumeFindings: $('#disk-files-findings'),
  listing: $('#disk-files-listing'),
  hint: $('#disk-files-hint'),
  zip: $('#disk-files-zip'),
  caption: $('#disk-files-caption'),
  body: $('#disk-files-table tbody'),
  counts: $('#disk-files-counts'),
  file: $('#disk-file'),
  fileTitle: $('#disk-file-title'),
  fileWhat: $('#disk-file-what'),
  fileFindings: $('#disk-file-findings'),
  hexTitle: $('#disk-file-hex-title'),
  hex: $('#disk-file-hex'),
  textTitle: $('#disk-file-text-title'),
  text: $('#disk-file-text'),
}, (cells) => map.mark(cells));

const unpacker = new Unpacker(readerWasm);

// The comparison with a second image, and what it needs of this page.
const compareView = new CompareView({
  first: () => current,
  readerWasm,
  notAnImage,
  mediaText,
  flagText: (field, value) => flagText(field, { density: DENSITY_NAMES, deleted: DELETED_NAMES,
    status: STATUS_NAMES }[field], value),
});

let readerPromise = null;
let wasmPromise = null;
// The image on show: the reader's object over it and what was drawn.
/** @typedef {import('./report-schema').Report} Report */
/** @typedef {import('./report.js').DiskMap} DiskMap */
/** @type {{image: any, module: any, name: string, report: Report, disk: number, selected: any,
 *   bytesShown: any, views: Map<number, {report: Report, map: DiskMap}>, reasons: Map<string, any> | null, files?: Uint8Array[],
 *   links?: string[]} | null} */
let current = null;
// The offer of a zip's images, while the user chooses.
let offer = null;
// The status line and the error, as text keys, so that a change of
// language tells them again.
let status = { key: 'status.starting', params: {} };
let failure = null;
let blobUrls = [];
// Counts the images taken, so that a slow one cannot overwrite a newer one.
let takes = 0;

// The reader's WebAssembly, which the page holds gzipped as base64:
// unpacked by the browser's own gzip.
async function readerCode() {
  const packed = Uint8Array.from(atob(document.getElementById('reader-wasm').textContent), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).arrayBuffer();
}

// The reader's WebAssembly compiled, once: for the page's reader and for
// each unpacking worker's.
function readerWasm() {
  wasmPromise ??= readerCode().then((code) => WebAssembly.compile(code)).catch((error) => {
    wasmPromise = null;
    throw error;
  });
  return wasmPromise;
}

// The reader module with its WebAssembly handed over, never fetched; a
// failure to unpack or compile it fails the start.
function startReader() {
  return new Promise((resolve, reject) => {
    globalThis.createVantrex({
      instantiateWasm(imports, receive) {
        readerWasm().then((wasm) => WebAssembly.instantiate(wasm, imports)
          .then((instance) => receive(instance, wasm))).catch(reject);
        return {};
      },
    }).then(resolve, reject);
  });
}

// Lets the browser answer between the steps of a longer piece of work.
const pause = () => new Promise((resolve) => { setTimeout(resolve); });

// The browser compiles the page's code as it first runs, JavaScript and
// WebAssembly alike, and makes the parts that run most faster as they run:
// a first image would pay for all of that. A pass over a small disk through
// every step from the reader's report to the map's rows, made on elements
// outside the page, pays for it before an image comes, a step at a time.
async function warmUp(module) {
  const image = new module.Image(warmUpImage());
  try {
    const report = readReport(image.report(0));
    image.outputFile(0);
    image.bytes(0, 1);
    await pause();
    const disk = report.disks[0];
    const diskView = diskMap(disk);
    const reasons = new Map(report.plan.filter(isShort).map((window) => [window.file, stopReason(window, diskView)]));
    findingItems(report, disk);
    await pause();
    const scratchMap = document.createElement('div');
    scratchMap.className = 'map';
    const scratch = new SectorMap(scratchMap, () => {});
    scratch.draw({ disk: 0, map: diskView, plan: report.plan, reasons, commonN: commonSizeCode(diskView) });
    scratch.addRows(WARM_UP_TRACKS);
    await pause();
    // The first layout of the map and the words around it looks up the
    // fonts they need, tens of milliseconds the first time: a copy of the
    // result with that map in it, laid out unseen and taken away at once.
    const copy = /** @type {HTMLElement} */ (ui.result.cloneNode(true));
    for (const node of [copy, ...copy.querySelectorAll('[id]')]) node.removeAttribute('id');
    copy.querySelector('.map').replaceWith(scratchMap);
    copy.hidden = false;
    Object.assign(copy.style, { position: 'absolute', top: '0', left: '0', width: '100%', visibility: 'hidden' });
    document.body.append(copy);
    copy.getBoundingClientRect();
    copy.remove();
  } finally {
    image.delete();
  }
}

function reader() {
  if (readerPromise === null) {
    if (typeof globalThis.createVantrex !== 'function') {
      return Promise.reject(new PageError('error.incomplete'));
    }
    readerPromise = startReader().then(async (module) => {
      // What the benchmark reads of the start: the first pass's time.
      performance.mark('warm-up');
      await warmUp(module);
      performance.measure('warming-up', 'warm-up');
      return module;
    }).catch((error) => {
      // A reader that failed to start is tried again with the next image.
      readerPromise = null;
      throw error;
    });
  }
  return readerPromise;
}

function setState(state) {
  ui.body.dataset.state = state;
}

function setStatus(key, params = {}) {
  status = key === null ? null : { key, params };
  ui.status.textContent = key === null ? '' : t(key, params);
}

function showError(key, params = {}) {
  failure = { key, params };
  ui.error.textContent = t(key, params);
  ui.error.hidden = false;
  setStatus(null);
  setState('error');
}

function clearResult() {
  unpacker.cancel();
  compareView.clear();
  failure = null;
  offer = null;
  ui.error.hidden = true;
  ui.error.textContent = '';
  ui.choice.hidden = true;
  ui.result.hidden = true;
  filesPanel.clear();
  for (const url of blobUrls) URL.revokeObjectURL(url);
  blobUrls = [];
  if (current !== null) {
    try {
      current.image.delete();
    } catch {
      // The reader stopped; its memory went with it.
    }
    current = null;
  }
}

function notAnImage(name, report) {
  if (report.disks.length === 0) return new PageError('error.tooShort', { name, size: report.image_size });
  if (!report.disks.some(holdsRecords)) {
    return new PageError('error.noRecords', { name, count: report.disks.length });
  }
  return null;
}

const hex2 = (value) => `0x${value.toString(16).toUpperCase().padStart(2, '0')}`;

function mediaText(type) {
  return MEDIA_NAMES.has(type) ? `${MEDIA_NAMES.get(type)} (${hex2(type)})` : t('disk.media', { hex: hex2(type) });
}

// The write-protect byte, by name where the D88 layout defines it.
function protectText(value) {
  if (value === WRITE_PROTECTED) return t('disk.protected');
  if (value === 0) return t('disk.writable');
  return t('disk.protectByte', { hex: hex2(value) });
}

function drawDisks() {
  const { report, name } = current;
  ui.disksTitle.textContent = t('disks.title', { name });
  ui.disks.querySelectorAll('label').forEach((label) => label.remove());
  for (const disk of report.disks) {
    const label = document.createElement('label');
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'disk';
    radio.value = String(disk.index);
    radio.checked = disk.index === current.disk;
    radio.addEventListener('change', () => redrawDisk(disk.index, false));
    let text;
    if (!disk.readable) {
      text = t('disk.unreadable', { index: disk.index, offset: grouped(disk.offset) });
    } else {
      text = t(holdsRecords(disk) ? 'disk.label' : 'disk.labelEmpty', { index: disk.index,
        name: disk.name === '' ? t('disk.noName') : t('disk.name', { name: disk.name }),
        media: mediaText(disk.media_type), size: grouped(disk.size), offset: grouped(disk.offset),
        protect: protectText(disk.write_protect) });
    }
    label.append(radio, ` ${text}`);
    label.dataset.disk = String(disk.index);
    ui.disks.append(label);
  }
}

// Each disk's report and map once made, so that drawing a disk again (in
// another language, say) does not inspect it again.
function viewOf(index) {
  if (!current.views.has(index)) {
    const report = index === 0 ? current.report : readReport(current.image.report(index));
    current.views.set(index, { report, map: diskMap(report.disks[index]) });
  }
  return current.views.get(index);
}

// Draws disk `index`'s map, its first rows (map.drawRest() draws the rest),
// and the findings of the disk and the image under it.
function showDisk(index) {
  current.disk = index;
  current.selected = null;
  const { report, map: diskView } = viewOf(index);
  const disk = report.disks[index];
  const commonN = commonSizeCode(diskView);
  map.draw({ disk: index, map: diskView, plan: index === 0 ? current.report.plan : null,
    reasons: current.reasons, commonN });
  ui.mapTitle.textContent = t('map.title', { disk: index });
  ui.legendN.textContent = commonN === null ? t('legend.nNone') : t('legend.n', { n: commonN });
  const notes = [];
  if (diskView.tracks.size === 0) notes.push(t('map.noTracks'));
  if (index !== 0) notes.push(t('map.otherDisk'));
  for (const { track } of diskView.tracks.values()) {
    if (track.listed < track.records) {
      notes.push(t('map.listingCut', { track: track.track, count: track.records, listed: track.listed }));
    }
    if (track.cells_cut) notes.push(t('map.cellsCut', { track: track.track }));
  }
  ui.mapNote.textContent = notes.join(t('sentence.gap'));
  ui.mapNote.hidden = notes.length === 0;
  drawFindings(report, disk);
  ui.cellInfo.textContent = '';
  if (current.bytesShown?.sector) showBytes(null);
}

// What does not add up, under the map: each finding a button that takes the
// cursor to its place.
function drawFindings(report, disk) {
  const items = findingItems(report, disk);
  ui.findingsList.replaceChildren(...items.map((item) => {
    const li = document.createElement('li');
    if (item.place === null || item.place.track >= map.rowCount) {
      li.textContent = item.text;
    } else {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = item.text;
      button.dataset.track = String(item.place.track);
      button.addEventListener('click', () => goTo(item.place));
      li.append(button);
    }
    return li;
  }));
  ui.findings.hidden = items.length === 0;
}

// Moves the map's cursor to a finding's place: its sector, else the first
// cell of its track, once the map has that row.
async function goTo(place) {
  const drawn = await map.drawRest();
  if (!drawn) return;
  const cell = (place.r === null ? null : map.cellAt(place.track, place.r)) ??
    document.querySelector(`#map .cell[data-track="${place.track}"]`);
  if (cell) {
    map.select(cell);
    ui.map.focus();
  }
}

// Draws another disk, or the same again in another language with the cursor
// where it was and the file chosen marked; the page is "drawing" meanwhile.
async function redrawDisk(index, keepCursor) {
  const same = keepCursor && current.disk === index;
  const again = same ? current.selected : null;
  setState('drawing');
  showDisk(index);
  if (!await map.drawRest()) return;
  if (same) {
    map.mark(filesPanel.chosenCells());
  } else {
    showDiskFiles(index);
  }
  if (again) {
    const cell = map.cellAt(again.track, again.r);
    if (cell) map.select(cell);
  }
  setState('shown');
}

// The image's name without its extensions, for the names of its zips.
function baseName() {
  const last = current.name.split(/[›/]/).at(-1).trim();
  return last.replace(/(\.gz)?$/i, '').replace(/\.[^.]*$/, '') || 'image';
}

// The files panel for disk `index`, from the file system's listing that
// its report carries.
function showDiskFiles(index) {
  const { report, map: diskView } = viewOf(index);
  const disk = report.disks[index];
  filesPanel.show({ image: current.image, module: current.module, disk: index, files: disk.files,
    sameAs: disk.same_as, map: diskView, zipName: `${baseName()}-disk${index}-files.zip` });
}

function blobUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  blobUrls.push(url);
  return url;
}

// A place in a run: {track, c, h, r, n}, as a plan file starts or stops.
function placeText(place) {
  return t('plan.place', { track: place.track, id: idText(place) });
}

// The plan check: per file where it starts, the bytes it gets, and where
// and why it stops; a link to the file and a button to see its bytes.
function drawPlan() {
  ui.planBody.replaceChildren();
  current.report.plan.forEach((window, output) => {
    const row = document.createElement('tr');
    if (isShort(window)) row.className = 'short';
    row.dataset.file = window.file;
    row.dataset.delivered = String(window.delivered);
    row.dataset.held = String(window.held);
    row.dataset.length = String(window.length);
    const cell = (content, className = '') => {
      const td = document.createElement('td');
      td.className = className;
      td.append(content);
      return td;
    };
    const link = document.createElement('a');
    link.textContent = window.file;
    link.href = current.links[output];
    link.download = window.file;
    const bytes = t(window.held > window.delivered ? 'plan.bytesHeld' : 'plan.bytes',
      { delivered: window.delivered, length: window.length, held: window.held });
    const reason = current.reasons.get(window.file);
    const stop = document.createElement('span');
    if (reason) {
      stop.append(placeText(reason.at), document.createElement('br'));
      const why = document.createElement('span');
      why.className = 'why';
      why.dataset.why = reason.why;
      why.textContent = reasonText(reason);
      stop.append(why);
    } else {
      stop.textContent = t('plan.whole');
    }
    const view = document.createElement('button');
    view.type = 'button';
    view.className = 'view';
    view.textContent = t('plan.view');
    view.setAttribute('aria-label', t('plan.viewLabel', { file: window.file }));
    view.addEventListener('click', () => {
      showBytes({ output });
      ui.hex.focus();
    });
    row.append(cell(link), cell(placeText(window)), cell(bytes), cell(stop, 'stop'), cell(view));
    ui.planBody.append(row);
  });
}

async function makeFiles(module) {
  const { plan } = current.report;
  current.files = Array.from({ length: module.outputCount }, (_, output) => current.image.outputFile(output));
  current.links = current.files.map((bytes) => blobUrl(bytes, 'application/octet-stream'));
  const entries = Object.fromEntries(plan.map((window, output) => [window.file, current.files[output]]));
  ui.zip.href = blobUrl(await zipFiles(entries), 'application/zip');
  ui.zip.download = `${baseName()}-vantrex.zip`;
}

function flagText(kind, names, value) {
  const name = names.get(value);
  return name === undefined ? t(`flag.${kind}.other`, { hex: hex2(value) }) :
    t(`flag.${kind}.${name}`, { hex: hex2(value) });
}

// Shows a sector's bytes ({sector, record}: the record'th of the selected
// cell's records) or an output file's ({output}); null clears the view.
function showBytes(what) {
  current.bytesShown = what;
  ui.bytesRecords.replaceChildren();
  ui.bytesRecords.hidden = true;
  let bytes = new Uint8Array(0);
  delete ui.hex.dataset.offset;
  delete ui.hex.dataset.file;
  if (what === null) {
    ui.bytesWhat.textContent = t('bytes.empty');
  } else if (what.sector) {
    const { track, r, entries } = what.sector;
    if (entries.length === 0) {
      ui.bytesWhat.textContent = t('bytes.none', { track, r });
    } else {
      const entry = entries[what.record];
      const dataOffset = entry.offset + current.module.recordHeaderSize;
      bytes = current.image.bytes(dataOffset, entry.held);
      ui.hex.dataset.offset = String(dataOffset);
      const lines = [t('bytes.sector', { track, r, record: recordText(entry), offset: grouped(entry.offset),
        offsetHex: entry.offset.toString(16).toUpperCase(), data: grouped(dataOffset), held: entry.held }),
      t('bytes.flags', { density: flagText('density', DENSITY_NAMES, entry.density),
        deleted: flagText('deleted', DELETED_NAMES, entry.deleted),
        status: flagText('status', STATUS_NAMES, entry.status) })];
      if (entry.times > 1) lines.push(t('bytes.repeated', { count: entry.times }));
      ui.bytesWhat.textContent = lines.join(t('sentence.gap'));
      if (entries.length > 1) {
        ui.bytesRecords.hidden = false;
        entries.forEach((other, index) => {
          const button = document.createElement('button');
          button.type = 'button';
          button.textContent = t('bytes.record', { index: index + 1, id: idText(other) });
          button.setAttribute('aria-pressed', String(index === what.record));
          button.addEventListener('click', () => showBytes({ sector: what.sector, record: index }));
          ui.bytesRecords.append(button);
        });
      }
    }
  } else {
    const window = current.report.plan[what.output];
    bytes = current.files[what.output];
    ui.hex.dataset.file = window.file;
    ui.bytesWhat.textContent = t('bytes.file', { file: window.file, length: window.length,
      delivered: window.delivered });
  }
  ui.hex.textContent = hexDump(bytes, ui.sjis.checked);
  ui.hex.dataset.length = String(bytes.length);
}

function showChoice() {
  ui.choiceText.textContent = t(offer.more ? 'zip.chooseFirst' : 'zip.choose',
    { name: offer.name, count: grouped(offer.images.length) });
  ui.choiceList.replaceChildren(...offer.images.map((image) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = t('zip.option', { entry: image.name.split(' › ').slice(1).join(' › '),
      size: grouped(image.size) });
    button.addEventListener('click', () => take(offer.file, image));
    item.append(button);
    return item;
  }));
  ui.choice.hidden = false;
}

// Reads file and shows its image; chosen is one of its zip's images, taken
// from the offer.
async function take(file, chosen = null) {
  performance.clearMarks();
  performance.clearMeasures();
  performance.mark('image-taken');
  // A zip's offer stays for another choice if the one chosen fails.
  const offered = chosen === null ? null : offer;
  clearResult();
  setState('working');
  setStatus('status.reading', { name: chosen?.name ?? file.name });
  // A newer image taken while this one was read wins.
  const ticket = ++takes;
  try {
    let source = chosen;
    let module;
    if (source === null) {
      const { images, more } = await unpacker.images(file);
      module = await reader();
      if (ticket !== takes) return;
      if (images.length > 1) {
        offer = { file, name: file.name, images, more };
        showChoice();
        setStatus(null);
        setState('choosing');
        return;
      }
      [source] = images;
    } else {
      module = await reader();
    }
    const bytes = await source.load();
    performance.mark('image-read');
    if (ticket !== takes) return;
    const image = new module.Image(bytes);
    const reportText = image.report(0);
    performance.mark('report-made');
    const report = readReport(reportText);
    current = { image, module, name: source.name, report, disk: 0, selected: null, bytesShown: null,
      views: new Map(), reasons: null };
    const problem = notAnImage(source.name, report);
    if (problem !== null) throw problem;
    const disk0 = viewOf(0).map;
    current.reasons = new Map(report.plan.filter(isShort).map((window) => [window.file, stopReason(window, disk0)]));
    performance.mark('report-read');
    drawDisks();
    showDisk(0);
    ui.result.hidden = false;
    performance.mark('map-built');
    await nextFrame();
    if (ticket !== takes) return;
    // What the benchmark reads: the whole, and its steps: the file read, the
    // reader's report, the report read into the map's model, the page's
    // elements made, and the browser's layout and painting.
    performance.measure('image-to-map', 'image-taken');
    performance.measure('reading', 'image-taken', 'image-read');
    performance.measure('reporting', 'image-read', 'report-made');
    performance.measure('modelling', 'report-made', 'report-read');
    performance.measure('building', 'report-read', 'map-built');
    performance.measure('drawing', 'map-built');
    // The rest of the map's rows, a frame's worth at a time (unless another
    // disk was chosen meanwhile).
    const whole = await map.drawRest();
    if (ticket !== takes) return;
    if (whole) performance.measure('image-to-whole-map', 'image-taken');
    await makeFiles(module);
    if (ticket !== takes) return;
    drawPlan();
    showBytes(null);
    showDiskFiles(current.disk);
    showShownStatus();
    if (ui.body.dataset.state === 'working') setState('shown');
  } catch (error) {
    if (ticket !== takes) return;
    clearResult();
    if (error instanceof PageError) {
      showError(error.key, error.params);
    } else {
      // The reader stopped (out of memory, say): start a fresh one next time.
      if (error instanceof WebAssembly.RuntimeError) readerPromise = null;
      showError('error.failed', { name: chosen?.name ?? file.name, reason: error?.name ?? String(error) });
    }
    if (offered !== null) {
      offer = offered;
      showChoice();
    }
  }
}

function showShownStatus() {
  const { plan, disks } = current.report;
  const short = plan.filter(isShort).length;
  setStatus(short === 0 ? 'status.whole' : 'status.short', { name: current.name, count: disks.length, short });
}

/** @returns {NodeListOf<HTMLElement>} */
const languageButtons = () => document.querySelectorAll('[data-language]');

// Tells everything on the page again in the language chosen.
function chooseLanguage(language, remember) {
  setLanguage(language, remember);
  for (const button of languageButtons()) {
    button.setAttribute('aria-pressed', String(button.dataset.language === currentLanguage()));
  }
  if (status !== null) setStatus(status.key, status.params);
  if (failure !== null) ui.error.textContent = t(failure.key, failure.params);
  if (offer !== null) showChoice();
  if (current !== null && !ui.result.hidden) {
    drawDisks();
    // The files' table and bytes come once the map is whole.
    if (current.links) {
      drawPlan();
      if (!current.bytesShown?.sector) showBytes(current.bytesShown);
    }
    filesPanel.retell();
    redrawDisk(current.disk, true);
  }
  compareView.retell();
}

for (const button of languageButtons()) {
  button.addEventListener('click', () => chooseLanguage(button.dataset.language, true));
}
chooseLanguage(preferredLanguage(), false);

ui.sjis.addEventListener('change', () => {
  if (current !== null) showBytes(current.bytesShown);
});

ui.file.addEventListener('change', () => {
  const file = ui.file.files[0];
  if (file) take(file);
});

// A drop anywhere on the page takes the image; the browser must not open
// the file itself instead.
window.addEventListener('dragover', (event) => {
  event.preventDefault();
  ui.body.classList.add('dragging');
});
window.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) ui.body.classList.remove('dragging');
});
window.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.body.classList.remove('dragging');
  const item = event.dataTransfer?.items?.[0];
  const entry = item?.webkitGetAsEntry?.();
  if (entry?.isDirectory) {
    ++takes;
    clearResult();
    showError('error.folder', { name: entry.name });
    return;
  }
  const files = event.dataTransfer?.files ?? [];
  if (files.length === 0) {
    ++takes;
    clearResult();
    showError('error.notFile');
    return;
  }
  take(files[0]);
});

reader().then(() => {
  if (ui.body.dataset.state === 'loading') {
    setStatus('status.ready');
    setState('ready');
  }
}, (error) => {
  if (error instanceof PageError) showError(error.key, error.params);
  else showError('error.readerStart', { reason: error?.name ?? String(error) });
});
