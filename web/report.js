// @ts-check
// The one place that reads the report: the text `vantrex-info --json --disk N`
// writes, which the page's reader gives word for word (bindings.cpp). Its
// fields are read as the schema names them (report-schema.d.ts, checked against
// this file by `tsc`); what drawing needs besides is derived here: each
// track's entries as objects, what a map cell shows, why a run stopped.
/** @typedef {import('./report-schema').Report} Report */
/** @typedef {import('./report-schema').Disk} Disk */
/** @typedef {import('./report-schema').Track} Track */
/** @typedef {import('./report-schema').PlanFile} PlanFile */
/** @typedef {import('./report-schema').CellKind} CellKind */

// A sector's length by its size code N, as the reader has it: 128 << N for
// N up to 23, none beyond.
const BASE_SECTOR_LENGTH = 128;
const MAX_SIZE_CODE = 23;
/** @param {number} n */
export function sectorLength(n) {
  return n >= 0 && n <= MAX_SIZE_CODE ? BASE_SECTOR_LENGTH << n : null;
}

// The flag bytes' values the D88 layout defines.
export const WRITE_PROTECTED = 0x10;
const DOUBLE_DENSITY = 0x00;
const SINGLE_DENSITY = 0x40;
const HIGH_DENSITY = 0x01;
const NORMAL_MARK = 0x00;
const DELETED_MARK = 0x10;
const STATUS_NORMAL = 0x00;
const STATUS_DELETED = 0x10;

/**
 * One entry of a track's listing: `times` records in a row alike in all
 * the report tells of them.
 * @typedef {{c: number, h: number, r: number, n: number, times: number, size: number, held: number,
 *   count: number, offset: number, density: number, deleted: number, status: number,
 *   track: number, index: number, kind: CellKind, flags: string[]}} Entry
 */

/**
 * A map cell: what a lookup on `track` shows at sector number `r`. kind
 * 'none' where the walk reaches no record with it; `entry` the record it
 * finds, null when no listing holds it.
 * @typedef {{track: number, r: number, kind: CellKind | 'none', entry: Entry | null}} MapCell
 */

/** @param {string} text @returns {Report} */
export function readReport(text) {
  return JSON.parse(text);
}

/** @param {Disk} disk */
export function holdsRecords(disk) {
  return disk.readable && disk.holds_records;
}

/** @param {PlanFile} file */
export function isShort(file) {
  return file.stop !== 'complete';
}

/**
 * The flags worth a mark on the map, by the names of the legend: a
 * single-density record, deleted data (by its mark or its status), a status
 * that is an error, a density or mark byte the layout does not define.
 * @param {number} density @param {number} deleted @param {number} status
 */
function flagsOf(density, deleted, status) {
  const flags = [];
  if (density === SINGLE_DENSITY) flags.push('single');
  if (deleted === DELETED_MARK || status === STATUS_DELETED) flags.push('deleted');
  if (status !== STATUS_NORMAL && status !== STATUS_DELETED) flags.push('error');
  if (![DOUBLE_DENSITY, SINGLE_DENSITY, HIGH_DENSITY].includes(density) || ![NORMAL_MARK, DELETED_MARK].includes(deleted)) {
    flags.push('undefined');
  }
  return flags;
}

/**
 * What the report says of an entry itself, the most telling first.
 * @param {Track} track @param {number} index @returns {CellKind}
 */
function entryKind(track, index) {
  if (track.cut_by_end.includes(index)) return 'cut';
  if (track.odd_sizes.includes(index)) return 'size';
  if (track.duplicates.includes(index)) return 'duplicate';
  return 'present';
}

/** @param {Track} track @returns {Entry[]} */
export function entriesOf(track) {
  return track.ids.map(([c, h, r, n, times = 1], index) => ({
    c, h, r, n, times, index,
    kind: entryKind(track, index),
    track: track.track,
    size: track.sizes[index],
    held: track.held[index],
    count: track.counts[index],
    offset: track.offsets[index],
    density: track.densities[index],
    deleted: track.deleted_marks[index],
    status: track.statuses[index],
    flags: flagsOf(track.densities[index], track.deleted_marks[index], track.statuses[index]),
  }));
}

/**
 * The map of a disk whose tracks the report lists: its columns, and per
 * track the entries it lists and a cell per column.
 * @param {Disk} disk
 */
export function diskMap(disk) {
  /** @type {Map<number, {track: Track, entries: Entry[]}>} */
  const tracks = new Map(disk.tracks.map((track) => [track.track, { track, entries: entriesOf(track) }]));
  /** @param {number} track @param {number | null} entry */
  const entryAt = (track, entry) => (entry === null ? null : tracks.get(track)?.entries[entry] ?? null);
  /** @type {Map<number, Map<number, MapCell>>} by track, then R */
  const cells = new Map();
  for (const { track } of tracks.values()) {
    const row = new Map();
    for (const [r, kind, entry, listedOn = track.track] of track.cells) {
      row.set(r, { track: track.track, r, kind, entry: entryAt(listedOn, entry) });
    }
    cells.set(track.track, row);
  }
  return {
    columns: disk.columns,
    tracks,
    /** @param {number} track @param {number} r @returns {MapCell} */
    cell(track, r) {
      return cells.get(track)?.get(r) ?? { track, r, kind: 'none', entry: null };
    },
    // The records a track lists with sector number r, the one a lookup finds
    // first when it is among them.
    /** @param {number} track @param {number} r */
    recordsAt(track, r) {
      const found = this.cell(track, r).entry;
      const listed = (tracks.get(track)?.entries ?? []).filter((e) => e.r === r && e !== found);
      return found === null ? listed : [found, ...listed];
    },
  };
}
/** @typedef {ReturnType<typeof diskMap>} DiskMap */

/**
 * The size code most of the disk's sectors have, or null for none: each
 * sector number a lookup finds on a track counts once. Records no lookup
 * reaches are left out, so that the zero-filled records of an unformatted
 * track (N 0, hundreds of them) do not outvote the sectors of the rest.
 * @param {DiskMap} map
 */
export function commonSizeCode(map) {
  const counts = new Map();
  for (const [index, { track }] of map.tracks) {
    for (const [r, kind] of track.cells) {
      const { entry } = map.cell(index, r);
      if (kind === 'missing' || entry === null) continue;
      counts.set(entry.n, (counts.get(entry.n) ?? 0) + 1);
    }
  }
  let common = null;
  for (const [n, count] of counts) if (common === null || count > counts.get(common)) common = n;
  return common;
}

/**
 * Why a short run stopped, in the words' keys of the page: the run's own
 * reason, told apart further where the sector it asked for is on the track
 * with another size code (`found`, the size codes there); null for a whole
 * file.
 * @param {PlanFile} file @param {DiskMap} map
 */
export function stopReason(file, map) {
  if (!isShort(file) || file.missing === null) return null;
  const at = file.missing;
  const entries = map.tracks.get(at.track)?.entries ?? [];
  const same = entries.filter((e) => e.c === at.c && e.h === at.h && e.r === at.r);
  if (file.stop === 'not_found') {
    const found = [...new Set(same.map((e) => e.n).filter((n) => n !== at.n))];
    return found.length > 0 ? { why: 'other_size', at, found } : { why: 'not_found', at, found };
  }
  // The record the run stopped in, for its size and bytes held.
  const record = same.find((e) => e.n === at.n) ?? null;
  return { why: file.stop, at, found: /** @type {number[]} */ ([]), record };
}

/** @typedef {import('./report-schema').Comparison} ComparisonReport */

// image.compare(other): the comparison of the image on show (A) with another
// (B), as `vantrex-info --compare --json` writes it. Every pair is an array
// [A, B]; an ID is {c, h, r, n}; a list of a track is {count, complete,
// entries}, complete when its entries stand for all `count` records.
export function readComparison(text) {
  /** @type {ComparisonReport} */
  const report = JSON.parse(text);
  const id = ([c, h, r, n]) => ({ c, h, r, n });
  const list = (listing, entry) => ({ count: listing.count, complete: listing.listed_records === listing.count,
    entries: listing.listed.map(entry) });
  const matched = (entry) => ({ id: id(entry.id), copy: entry.copy, positions: entry.positions });
  const header = (disk) => disk && {
    offset: disk.offset,
    readable: disk.readable,
    size: disk.size,
    mediaType: disk.media_type,
    writeProtect: disk.write_protect,
    name: disk.name,
    headerLength: disk.header_length,
  };
  const totals = report.totals;
  return {
    images: report.images.map((image) => ({ disks: image.disks, size: image.size,
      bytesAfterDisks: image.bytes_after_disks })),
    same: report.same,
    totals: {
      headerFields: totals.header_fields,
      recordFields: totals.record_fields,
      disksOnlyIn: totals.disks_only_in,
      unreadableDisks: totals.unreadable_disks,
      tracksOnlyIn: totals.tracks_only_in,
      recordsOnlyIn: totals.records_only_in,
      dataDiffer: totals.data_differ,
      fieldsDiffer: totals.fields_differ,
      orderDiffers: totals.order_differs,
      joinsDiffer: totals.joins_differ,
      notCompared: totals.not_compared,
      countingStopped: totals.counting_stopped,
      bytesAfterDisksDiffer: totals.bytes_after_disks_differ,
      filesDiffer: totals.files_differ,
    },
    disks: report.disks.map((disk) => ({
      index: disk.index,
      in: disk.in,
      headers: disk.headers.map(header),
      headerDiffers: disk.header_differs,
      sameAs: disk.same_as,
      tracksOnlyIn: disk.tracks_only_in,
      tracks: disk.tracks.map((track) => ({
        track: track.track,
        records: track.records,
        countingStopped: track.counting_stopped,
        joinsDiffer: track.joins_differ,
        orderDiffers: track.order_differs,
        onlyIn: track.only_in.map((listing) => list(listing, (entry) =>
          ({ id: id(entry.id), position: entry.position, times: entry.times }))),
        dataDiffer: list(track.data_differ, (entry) =>
          ({ ...matched(entry), held: entry.held, differingBytes: entry.differing_bytes })),
        // Each field that differs as {field, values: [A, B]}, in the report's order.
        fieldsDiffer: list(track.fields_differ, (entry) => ({ ...matched(entry),
          fields: Object.entries(entry.fields).map(([field, values]) => ({ field, values })) })),
        notCompared: list(track.not_compared, (entry) => ({ ...matched(entry), reason: entry.reason })),
      })),
    })),
    files: report.files.map((file) => ({
      file: file.file,
      same: file.same,
      differingBytes: file.differing_bytes,
      firstDifference: file.first_difference,
      delivered: file.delivered,
    })),
  };
}
