// The one place that reads the reader's reports (bindings.cpp's JSON, under
// the names of `vantrex-info --json`): it turns them into the objects the
// rest of the page draws from, and derives what drawing needs (a record's
// colour, a run's reason to stop). Nothing else reads a report's fields.

// A sector's length by its size code N, as the reader has it: 128 << N for
// N up to 23, none beyond.
const BASE_SECTOR_LENGTH = 128;
const MAX_SIZE_CODE = 23;
export function sectorLength(n) {
  return n >= 0 && n <= MAX_SIZE_CODE ? BASE_SECTOR_LENGTH << n : null;
}

// The kinds a map cell is coloured by, the most telling last: a cell with
// several records shows the most telling of theirs.
export const KINDS = ['missing', 'present', 'duplicate', 'size', 'cut'];

// summary(): the image's size, its disks and vantrex's plan check.
export function readSummary(text) {
  const report = JSON.parse(text);
  return {
    size: report.size,
    disks: report.disks.map((disk) => ({
      index: disk.index,
      offset: disk.offset,
      readable: disk.readable,
      size: disk.size,
      mediaType: disk.media_type,
      name: disk.name,
      nameHex: disk.name_hex,
      sameAs: disk.same_as,
      holdsRecords: disk.holds_records,
    })),
    plan: report.plan.map((entry) => ({
      file: entry.file,
      start: { track: entry.track, c: entry.c, h: entry.h, r: entry.r, n: entry.n },
      length: entry.length,
      delivered: entry.delivered,
      held: entry.held,
      short: entry.delivered < entry.length,
      // Why and where a short run stopped ("not_found", "short_sector",
      // "cut_by_end", "read_error", "bad_size_code"); null for a whole one.
      stop: entry.stop === 'complete' ? null : entry.stop,
      missing: entry.missing,
      segments: entry.segments,
    })),
  };
}

function recordKind(entry) {
  if (entry.cut) return 'cut';
  if (entry.oddSize) return 'size';
  if (entry.duplicate) return 'duplicate';
  return 'present';
}

// map(disk): the disk's tracks that list a record or join another, each
// with its listed entries in stored order. An entry stands for `times`
// records in a row with the same ID, size and bytes held.
export function readMap(text) {
  const report = JSON.parse(text);
  const tracks = report.tracks.map((track) => {
    const flagged = (list) => new Set(list);
    const duplicates = flagged(track.duplicates);
    const oddSizes = flagged(track.odd_sizes);
    const cuts = flagged(track.cut_by_end);
    const entries = track.ids.map(([c, h, r, n, times = 1], i) => {
      const entry = {
        c, h, r, n, times,
        size: track.sizes[i],
        held: track.held[i],
        offset: track.offsets[i],
        density: track.density[i],
        deleted: track.deleted[i],
        status: track.status[i],
        duplicate: duplicates.has(i),
        oddSize: oddSizes.has(i),
        cut: cuts.has(i),
      };
      entry.kind = recordKind(entry);
      return entry;
    });
    return {
      track: track.track,
      records: track.records,
      listed: track.listed,
      countingStopped: track.counting_stopped,
      joins: track.joins,
      entries,
    };
  });
  return { disk: report.disk, tracks };
}

// The size code most of the disk's records have, or null for none.
export function commonSizeCode(tracks) {
  const counts = new Map();
  for (const track of tracks) {
    for (const entry of track.entries) counts.set(entry.n, (counts.get(entry.n) ?? 0) + entry.times);
  }
  let common = null;
  for (const [n, count] of counts) if (common === null || count > counts.get(common)) common = n;
  return common;
}

// Why a short run stopped, in the words' keys of the page: the run's own
// reason, told apart further where the sector it asked for is on the track
// with another size code (`found`, the size codes there).
export function stopReason(window, tracks) {
  if (window.stop === null) return null;
  const at = window.missing;
  const entries = tracks.find((track) => track.track === at.track)?.entries ?? [];
  const same = entries.filter((e) => e.c === at.c && e.h === at.h && e.r === at.r);
  if (window.stop === 'not_found') {
    const found = [...new Set(same.map((e) => e.n).filter((n) => n !== at.n))];
    return found.length > 0 ? { why: 'other_size', at, found } : { why: 'not_found', at };
  }
  // The record the run stopped in, for its size and bytes held.
  const record = same.find((e) => e.n === at.n) ?? null;
  return { why: window.stop, at, record };
}

/** @typedef {import('./report').Comparison} ComparisonReport */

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
