// The page: takes an image, hands it to the reader compiled from vantrex's
// C++ (the global createVantrex, see bindings.cpp) and draws what comes
// back: the disks, a disk's sector map with vantrex's sixteen windows over
// it, the plan check, and the files as a zip and one by one (fflate, the
// global fflate). Nothing about the image is worked out here.

// Images larger than this are refused before they are read: real D88 images
// are a few megabytes, 64 2HD disks about 80 MB.
const MAX_IMAGE_BYTES = 256 * 1024 * 1024;
// A disk header's length: zeros this long read as one disk without tracks.
const WARM_UP_BYTES = 0x2b0;
const MEDIA_NAMES = new Map([[0x00, '2D'], [0x10, '2DD'], [0x20, '2HD'], [0x30, '1D'], [0x40, '1DD']]);

// Tells the page's fallback message that this module runs.
document.body.dataset.started = 'yes';

const $ = (selector) => document.querySelector(selector);
const ui = {
  body: document.body,
  file: $('#file'),
  status: $('#status'),
  error: $('#error'),
  result: $('#result'),
  imageName: $('#image-name'),
  disks: $('#disks'),
  mapTitle: $('#map-title'),
  mapNote: $('#map-note'),
  map: $('#map'),
  cellInfo: $('#cell-info'),
  zip: $('#zip'),
  planBody: $('#plan tbody'),
};

// A failure to tell the user as it is.
class PageError extends Error {}

let readerPromise = null;
// The image on show: the reader's object over it and what was drawn.
let current = null;
let blobUrls = [];
// Counts the images taken, so that a slow one cannot overwrite a newer one.
let takes = 0;

function reader() {
  if (readerPromise === null) {
    if (typeof globalThis.createVantrex !== 'function') {
      return Promise.reject(new PageError('The page is incomplete: its reader is missing.'));
    }
    readerPromise = globalThis.createVantrex().then((module) => {
      // The browser compiles WebAssembly functions when first called: a pass
      // over an empty disk header does that before an image comes.
      const warm = new module.Image(new Uint8Array(WARM_UP_BYTES));
      try {
        warm.summary();
        warm.map(0);
        warm.outputFile(0);
      } finally {
        warm.delete();
      }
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

function showError(message) {
  ui.error.textContent = message;
  ui.error.hidden = false;
  ui.status.textContent = '';
  setState('error');
}

function clearResult() {
  ui.error.hidden = true;
  ui.error.textContent = '';
  ui.result.hidden = true;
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

function megabytes(bytes) {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

function quoted(name) {
  return `“${name}”`;
}

// The image's bytes, decompressed when the file is gzipped (known by its
// first two bytes, whatever its name).
async function readImage(file) {
  if (file.size > MAX_IMAGE_BYTES) {
    throw new PageError(`${quoted(file.name)} is too large: ${megabytes(file.size)}. ` +
      `This page reads images up to ${megabytes(MAX_IMAGE_BYTES)}.`);
  }
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    throw new PageError(`${quoted(file.name)} could not be read: ${error.message}`);
  }
  const gzipped = bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;
  return gzipped ? gunzip(file, bytes) : bytes;
}

async function gunzip(file, bytes) {
  if (typeof DecompressionStream !== 'function') {
    throw new PageError(`${quoted(file.name)} is gzipped, and this browser cannot decompress ` +
      'it. Decompress it first, or use a current browser.');
  }
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  const streamReader = stream.getReader();
  const chunks = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await streamReader.read();
      if (done) break;
      total += value.length;
      if (total > MAX_IMAGE_BYTES) {
        await streamReader.cancel();
        throw new PageError(`${quoted(file.name)} is too large once decompressed: over ` +
          `${megabytes(MAX_IMAGE_BYTES)}, the most this page reads.`);
      }
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof PageError) throw error;
    throw new PageError(`${quoted(file.name)} starts like a gzipped file but could not be ` +
      `decompressed (${error.message}).`);
  }
  const whole = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.length;
  }
  return whole;
}

function notAnImage(name, summary) {
  if (summary.disks.length === 0) {
    return `${quoted(name)} is not a D88 image: at ${summary.size} bytes it is too short ` +
      'to hold a disk header.';
  }
  if (!summary.disks.some((disk) => disk.holdsRecords)) {
    const count = summary.disks.length;
    return `${quoted(name)} is not a D88 image, or holds only unformatted disks: ` +
      (count === 1 ? 'its disk header leads to no sector.' :
        `none of its ${count} disk headers leads to a sector.`);
  }
  return null;
}

function mediaText(type) {
  const hex = `0x${type.toString(16).padStart(2, '0').toUpperCase()}`;
  return MEDIA_NAMES.has(type) ? `${MEDIA_NAMES.get(type)} (${hex})` : `media ${hex}`;
}

// One listed entry, as bindings.cpp gives it: [C, H, R, N, kind, bytes held,
// data size, 128 << N or null, times], a run of `times` records with one ID.
function describeRecord([c, h, r, n, kind, held, size, expected, times]) {
  const id = `(${c},${h},${r},${n})${times > 1 ? ` ×${times}` : ''}`;
  switch (kind) {
    case 'present':
      return `${id}, ${size} bytes`;
    case 'duplicate':
      return `${id}, an ID seen more than once on the track: only the first record with it is read`;
    case 'cut':
      return `${id}, cut short by the end of the file: ${held} of ${size} bytes are there`;
    default:
      if (expected === null) return `${id}: N = ${n} gives no sector size`;
      if (size > expected) return `${id} holds more than ${expected} bytes`;
      return `${id} holds ${size} of ${expected} bytes`;
  }
}

function describeCell(cell) {
  const r = Number(cell.dataset.r);
  const records = current.rows.get(Number(cell.dataset.track)).list.filter((record) => record[2] === r);
  let text = `Track ${cell.dataset.track}, sector ${r}: `;
  text += records.length === 0 ? 'no sector with this number' : records.map(describeRecord).join('; ');
  if (cell.dataset.windows) text += `. Read into ${cell.dataset.windows.split(' ').join(' and ')}`;
  if (cell.dataset.stop) text += `. ${cell.dataset.stop.split(' ').join(' and ')} stops here`;
  return `${text}.`;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const escapeHtml = (text) => String(text).replace(/[&<>"]/g, (ch) => `&#${ch.charCodeAt(0)};`);

// Each window goes in the lane above or below its tracks' cells, the first
// where it overlaps no window already placed.
function assignLanes(plan) {
  const taken = [[], []];
  return plan.map((window, index) => {
    const overlaps = (lane) => taken[lane].some((other) => other.segments.some((a) =>
      window.segments.some((b) => a.track === b.track && a.from <= b.to && b.from <= a.to)));
    const lane = overlaps(0) ? (overlaps(1) ? index % 2 : 1) : 0;
    taken[lane].push(window);
    return lane;
  });
}

// What the plan puts on each track: its window bars, and per sector the
// windows that read it and those that stop at it.
function planByTrack(plan, columnOf) {
  const tracks = new Map();
  const on = (track) => {
    if (!tracks.has(track)) tracks.set(track, { bars: [], windows: new Map(), stops: new Map() });
    return tracks.get(track);
  };
  const add = (names, r, file) => names.set(r, [...(names.get(r) ?? []), file]);
  const lanes = assignLanes(plan);
  plan.forEach((window, index) => {
    const isShort = window.delivered < window.length;
    window.segments.forEach((segment, piece) => {
      const track = on(segment.track);
      const text = piece === 0 ? `${window.file} ${window.delivered}/${window.length}` :
        `${window.file} …`;
      track.bars.push(`<div class="bar lane-${lanes[index]}${isShort ? ' short' : ''}" ` +
        `data-window="${escapeHtml(window.file)}" style="grid-column: ` +
        `${columnOf.get(segment.from)} / ${columnOf.get(segment.to) + 1}" title="` +
        `${escapeHtml(window.file)}: ${window.delivered} of ${window.length} bytes">` +
        `${escapeHtml(text)}</div>`);
      for (let r = segment.from; r <= segment.to; ++r) add(track.windows, r, window.file);
    });
    if (window.stop) add(on(window.stop.track).stops, window.stop.r, window.file);
  });
  return tracks;
}

// Draws the disk's map: a row per track index, a column per sector number,
// and on disk 0 vantrex's windows as bars above and below the cells. Rows
// off the screen are laid out only when scrolled to (content-visibility).
function drawMap(map, plan) {
  const columnOf = new Map(map.columns.map((r, i) => [r, i + 2]));
  const onTrack = planByTrack(plan ?? [], columnOf);
  const none = { bars: [], windows: new Map(), stops: new Map() };
  const html = ['<div class="row head-row"><div class="track">track</div>',
    ...map.columns.map((r) => `<div class="head">${r}</div>`), '</div>'];
  for (const row of map.rows) {
    const { bars, windows, stops } = onTrack.get(row.track) ?? none;
    html.push(`<div class="row" data-row="${row.track}">`, ...bars,
      `<div class="track" title="${row.records} record${row.records === 1 ? '' : 's'}">` +
      `${row.track}</div>`);
    row.cells.forEach((kind, column) => {
      const r = map.columns[column];
      let extra = '';
      if (windows.has(r)) extra += ` data-windows="${escapeHtml(windows.get(r).join(' '))}"`;
      if (stops.has(r)) extra += ` data-stop="${escapeHtml(stops.get(r).join(' '))}"`;
      html.push(`<div class="cell" data-track="${row.track}" data-r="${r}" data-kind="${kind}"` +
        `${extra}></div>`);
    });
    html.push('</div>');
  }
  ui.map.innerHTML = html.join('');
  ui.map.style.setProperty('--columns', `2.2rem repeat(${map.columns.length}, 1.2rem)`);
  ui.map.setAttribute('aria-label', `Sector map of disk ${map.disk}: ${map.rows.length} tracks ` +
    `by ${map.columns.length} sector numbers`);
  current.rows = new Map(map.rows.map((row) => [row.track, row]));
  current.cells = [...ui.map.querySelectorAll('.cell')];
  current.columns = map.columns.length;
  current.cursor = null;
  ui.cellInfo.textContent = '';
}

function showDisk(index) {
  const map = JSON.parse(current.image.map(index));
  const plan = index === 0 ? current.summary.plan : null;
  drawMap(map, plan);
  ui.mapTitle.textContent = `Sector map of disk ${index}`;
  const notes = [];
  if (map.rows.length === 0) notes.push('This disk\'s header cannot be read.');
  if (index !== 0) notes.push('vantrex reads disk 0 only: its files are drawn on the map of disk 0.');
  for (const row of map.rows) {
    if (row.joins) {
      const where = row.joins.disk === index ? `track ${row.joins.track}` :
        `track ${row.joins.track} of disk ${row.joins.disk}`;
      notes.push(`Track ${row.track} runs on into the records of ${where}.`);
    } else if (row.listed < row.records) {
      notes.push(`Track ${row.track} lists ${row.records} records; the first ${row.listed} are drawn.`);
    }
  }
  ui.mapNote.textContent = notes.join(' ');
  ui.mapNote.hidden = notes.length === 0;
}

function drawDisks(name, summary) {
  ui.imageName.textContent = quoted(name);
  ui.disks.querySelectorAll('label').forEach((label) => label.remove());
  for (const disk of summary.disks) {
    const label = element('label');
    const radio = element('input');
    radio.type = 'radio';
    radio.name = 'disk';
    radio.value = String(disk.index);
    radio.checked = disk.index === 0;
    radio.addEventListener('change', () => showDisk(disk.index));
    let text = ` Disk ${disk.index}: `;
    if (disk.readable) {
      text += `${disk.name === '' ? '(no name)' : quoted(disk.name)}, ${mediaText(disk.mediaType)}, ` +
        `${disk.size.toLocaleString('en')} bytes at offset ${disk.offset.toLocaleString('en')}`;
      if (!disk.holdsRecords) text += ', no sectors';
    } else {
      text += `at offset ${disk.offset.toLocaleString('en')}, header cannot be read`;
    }
    label.append(radio, text);
    label.dataset.disk = String(disk.index);
    ui.disks.append(label);
  }
}

function blobUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  blobUrls.push(url);
  return url;
}

function placeText(track, c, h, r, n) {
  return `${track}: (${c},${h},${r},${n})`;
}

// The plan check and the files, one link each and all in one zip.
function drawFiles(name, summary, files) {
  ui.planBody.replaceChildren();
  summary.plan.forEach((window, output) => {
    const row = element('tr', window.delivered < window.length ? 'short' : '');
    row.dataset.file = window.file;
    row.dataset.delivered = String(window.delivered);
    row.dataset.held = String(window.held);
    row.dataset.length = String(window.length);
    const link = element('a', '', window.file);
    link.href = blobUrl(files[output], 'application/octet-stream');
    link.download = window.file;
    const fileCell = element('td');
    fileCell.append(link);
    row.append(fileCell,
      element('td', '', placeText(window.track, window.c, window.h, window.r, summary.sizeCode)),
      element('td', '', `${window.delivered} of ${window.length}` +
        (window.held > window.delivered ? ` (${window.held} held)` : '')),
      element('td', '', window.stop ? placeText(window.stop.track, window.stop.c, window.stop.h,
        window.stop.r, window.stop.n) : '–'));
    ui.planBody.append(row);
  });
  const entries = Object.fromEntries(summary.plan.map((window, output) => [window.file, files[output]]));
  const base = name.replace(/(\.gz)?$/i, '').replace(/\.[^.]*$/, '') || 'image';
  ui.zip.href = blobUrl(globalThis.fflate.zipSync(entries), 'application/zip');
  ui.zip.download = `${base}-vantrex.zip`;
}

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
}

async function take(file) {
  performance.clearMarks();
  performance.clearMeasures();
  performance.mark('image-taken');
  clearResult();
  setState('working');
  ui.status.textContent = `Reading ${quoted(file.name)}…`;
  // A newer image taken while this one was read wins.
  const ticket = ++takes;
  try {
    const bytes = await readImage(file);
    performance.mark('image-read');
    const module = await reader();
    if (ticket !== takes) return;
    const image = new module.Image(bytes);
    current = { image, summary: JSON.parse(image.summary()), rows: new Map(), cells: [], columns: 0,
      cursor: null };
    const problem = notAnImage(file.name, current.summary);
    if (problem !== null) throw new PageError(problem);
    drawDisks(file.name, current.summary);
    showDisk(0);
    ui.result.hidden = false;
    performance.mark('map-built');
    await nextFrame();
    if (ticket !== takes) return;
    // What the benchmark reads: the whole, and the file read, the reader's
    // work with the page built, and the browser's layout and painting.
    performance.measure('image-to-map', 'image-taken');
    performance.measure('reading', 'image-taken', 'image-read');
    performance.measure('building', 'image-read', 'map-built');
    performance.measure('drawing', 'map-built');
    const files = Array.from({ length: module.outputCount }, (_, output) => image.outputFile(output));
    drawFiles(file.name, current.summary, files);
    const short = current.summary.plan.filter((window) => window.delivered < window.length).length;
    ui.status.textContent = `${quoted(file.name)}: ${current.summary.disks.length} ` +
      `disk${current.summary.disks.length === 1 ? '' : 's'}; ` +
      (short === 0 ? 'all sixteen files are whole.' : `${short} of the sixteen files come out short.`);
    setState('shown');
  } catch (error) {
    if (ticket !== takes) return;
    clearResult();
    if (error instanceof PageError) {
      showError(error.message);
      return;
    }
    // The reader stopped (out of memory, say): start a fresh one next time.
    if (error instanceof WebAssembly.RuntimeError) readerPromise = null;
    showError(`${quoted(file.name)} could not be read: ${error.message ?? error}`);
  }
}

// Moves the map's cursor, the one place that keyboard users read cells at.
function moveCursor(key) {
  const { cells, columns } = current;
  if (cells.length === 0) return false;
  let at = current.cursor === null ? -1 : cells.indexOf(current.cursor);
  const steps = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns,
    PageUp: -8 * columns, PageDown: 8 * columns };
  if (key in steps) at = at < 0 ? 0 : at + steps[key];
  else if (key === 'Home') at = 0;
  else if (key === 'End') at = cells.length - 1;
  else return false;
  selectCell(cells[Math.min(Math.max(at, 0), cells.length - 1)]);
  return true;
}

function selectCell(cell) {
  current.cursor?.classList.remove('cursor');
  current.cursor = cell;
  cell.classList.add('cursor');
  cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  ui.cellInfo.textContent = describeCell(cell);
}

ui.map.addEventListener('keydown', (event) => {
  if (current !== null && moveCursor(event.key)) event.preventDefault();
});
ui.map.addEventListener('click', (event) => {
  if (current !== null && event.target.classList.contains('cell')) selectCell(event.target);
});
ui.map.addEventListener('focus', () => {
  if (current !== null && current.cursor === null) moveCursor('Home');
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
  const files = event.dataTransfer?.files ?? [];
  if (files.length === 0) {
    clearResult();
    showError('What was dropped is not a file. Drop a D88 image file.');
    return;
  }
  take(files[0]);
});

reader().then(() => {
  if (ui.body.dataset.state === 'loading') {
    ui.status.textContent = 'Ready: drop an image, or choose one.';
    setState('ready');
  }
}, (error) => {
  showError(`The page's reader could not start: ${error.message ?? error}. ` +
    'This page needs a browser with WebAssembly.');
});
