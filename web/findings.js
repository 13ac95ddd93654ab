// @ts-check
// What does not add up in an image, told in the page's words from the
// findings of the report: the image's, every disk's own, and the tracks' of
// the disk on show. Each item names its place on the map (a track, and the
// sector number of the record concerned where there is one).
import { listed, t } from './language.js';
import { grouped } from './words.js';
import { idText } from './map.js';
/** @typedef {import('./report-schema').Report} Report */
/** @typedef {import('./report-schema').Disk} Disk */
/** @typedef {import('./report-schema').Track} Track */
/** @typedef {{text: string, place: {track: number, r: number | null} | null}} Item */

/** @param {number} value */
const hex = (value) => `0x${value.toString(16).toUpperCase()}`;

// The ID of the entry at position `entry` of a track's listing, as text and
// as the place on the map; the track's first cell when the listing is cut
// before it.
/** @param {Track} track @param {number | null | undefined} entry */
function entryPlace(track, entry) {
  if (entry === null || entry === undefined || entry >= track.ids.length) {
    return { id: null, place: { track: track.track, r: null } };
  }
  const [c, h, r, n] = track.ids[entry];
  return { id: idText({ c, h, r, n }), place: { track: track.track, r } };
}

/** @param {Track} track @param {number[]} positions */
function idsAt(track, positions) {
  return listed([...new Set(positions.map((i) => entryPlace(track, i).id))]);
}

/** @param {Report} report @returns {Item[]} */
function imageItems(report) {
  const { trailing } = report;
  if (trailing === null) return [];
  const kind = trailing.all_zero === null ? 'unchecked' : trailing.all_zero ? 'zero' : 'data';
  return [{ text: t(`finding.trailing.${kind}`, { bytes: grouped(trailing.bytes), offset: grouped(trailing.offset) }),
    place: null }];
}

/** @param {Disk} disk @returns {Item[]} */
function diskItems(disk) {
  return disk.findings.map((finding) => ({
    text: finding === 'zero_size' ? t('finding.zeroSize', { disk: disk.index }) :
      t('finding.sizePastImageEnd', { disk: disk.index, bytes: grouped(disk.size_past_image_end) }),
    place: null,
  }));
}

// One item per finding of a track, in the report's order.
/** @param {Track} track @returns {Item[]} */
function trackItems(track) {
  /** @param {number | null} entry */
  const at = (entry) => entryPlace(track, entry);
  /** @param {number[]} positions */
  const first = (positions) => at(positions[0]).place;
  const base = { track: track.track };
  /** @type {Item['place']} */
  const place = { track: track.track, r: null };
  return track.findings.map((finding) => {
    switch (finding) {
      case 'not_read':
        return { text: t(`finding.notRead.${track.not_read.reason}`, { ...base, offset: hex(track.not_read.offset) }),
          place: null };
      case 'starts_in_header':
        return { text: t('finding.startsInHeader', base), place };
      case 'duplicates':
        return { text: t('finding.duplicates', { ...base, ids: idsAt(track, track.duplicates) }),
          place: first(track.duplicates) };
      case 'odd_sizes':
        return { text: t('finding.oddSizes', { ...base, count: track.odd_sizes.length,
          ids: idsAt(track, track.odd_sizes) }), place: first(track.odd_sizes) };
      case 'cut_by_end':
        return { text: t('finding.cutByEnd', { ...base, ids: idsAt(track, track.cut_by_end) }),
          place: first(track.cut_by_end) };
      case 'zero_filled':
        return { text: t('finding.zeroFilled', base), place };
      case 'counts_differ':
        return { text: t('finding.countsDiffer', { ...base,
          counts: listed([...new Set(track.counts)].map(String)) }), place };
      case 'lookup_stops': {
        const stop = at(track.lookup_stops.entry);
        return { text: stop.id === null ? t('finding.lookupStopsLater', base) :
          t('finding.lookupStops', { ...base, id: stop.id }), place: stop.place };
      }
      case 'ends_early': {
        const { records, count, image_ends: imageEnds } = track.ends_early;
        return { text: t(imageEnds ? 'finding.endsEarlyImage' : 'finding.endsEarly', { ...base, records, count }),
          place };
      }
      case 'past_disk_end': {
        const past = track.past_disk_end;
        const where = past.past_image_end ? 'image' : past.into_disk === null ? 'after' : 'disk';
        return { text: t(`finding.pastDiskEnd.${where}`, { ...base, disk: past.into_disk }),
          place: at(past.entry).place };
      }
      case 'joins': {
        const join = track.joins;
        return { text: t('finding.joins', { ...base, count: join.at, other: join.track, record: join.record + 1,
          through: join.through }), place };
      }
      case 'runs_on': {
        const runOn = track.runs_on;
        return { text: t('finding.runsOn', { ...base, other: runOn.track, count: runOn.records,
          stated: runOn.count }), place };
      }
      default:
        return { text: t('finding.other', { ...base, name: finding }), place };
    }
  });
}

// A run of tracks in a row that share one finding and have no other, such
// as the tracks past an image's end, as one item: "Tracks 7–159 ...".
/** @param {Track} track */
function foldKey(track) {
  if (track.findings.length !== 1) return null;
  if (track.findings[0] === 'not_read') return `notRead.${track.not_read.reason}`;
  if (track.findings[0] === 'zero_filled') return 'zeroFilled';
  return null;
}

/** @param {Track[]} tracks @returns {Item[]} */
function foldedTrackItems(tracks) {
  const items = [];
  for (let i = 0; i < tracks.length;) {
    const key = foldKey(tracks[i]);
    let end = i + 1;
    while (key !== null && end < tracks.length && foldKey(tracks[end]) === key &&
      tracks[end].track === tracks[end - 1].track + 1) ++end;
    if (end - i > 1) {
      const [first, last] = [tracks[i].track, tracks[end - 1].track];
      items.push({ text: t(`finding.tracks.${key}`, { first, last }), place: { track: first, r: null } });
    } else {
      items.push(...trackItems(tracks[i]));
    }
    i = end;
  }
  return items;
}

// The items to list under the map of `disk` (of the report that lists its
// tracks).
/** @param {Report} report @param {Disk} disk @returns {Item[]} */
export function findingItems(report, disk) {
  return [
    ...imageItems(report),
    ...report.disks.flatMap(diskItems),
    ...foldedTrackItems(disk.tracks),
  ];
}
