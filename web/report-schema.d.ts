// The reports that `vantrex-info --json` and `vantrex-info --compare --json`
// write, and the page reads: one schema each, declared here for the page's
// JSDoc types and in the manual page vantrex-info(1). Fields are only ever
// added; "new" marks those added with the map, the flags and the findings.

/** The whole report. */
export interface Report {
  disks: Disk[];
  /** vantrex's sixteen files, read from disk 0 as vantrex reads them. */
  plan: PlanFile[];
  /** New: null when every disk's tracks are listed, or the disk `--disk` named. */
  tracks_of: number | null;
  /** New: the image's size in bytes (the first 2 GiB at most). */
  image_size: number;
  /** New: bytes after the disks that make no disk, or null. */
  trailing: Trailing | null;
  /** New: false when the image came through a stream, which cannot be read
   * again: the track tables as stored and the bytes after the disks were
   * not checked. */
  bytes_checked: boolean;
  /** New: the image's findings by name. */
  findings: ImageFinding[];
}

/** New. */
export interface Trailing {
  /** Where the disks end: the largest offset plus size of any disk. */
  offset: number;
  bytes: number;
  /** Whether they are all zero (padding); null when not checked. */
  all_zero: boolean | null;
}

export type ImageFinding = 'trailing_bytes';

export interface Disk {
  index: number;
  /** Where the disk starts in the image. */
  offset: number;
  /** The header's size field, all 32 bits. */
  size: number;
  /** The media type byte (0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD), or -1. */
  media_type: number;
  /** The name decoded from Shift_JIS; undecodable bytes as \xNN. */
  name: string;
  /** The name's bytes up to the first NUL, lower-case hex. */
  name_hex: string;
  /** The tracks that list a record, join or run on into another track, or
   * are named by the table and not read; empty when the disk's tracks are
   * not listed (see tracks_of and same_as). */
  tracks: Track[];
  /** An earlier disk at the same offset, which this one is; or null. */
  same_as: number | null;
  /** New: the write-protect byte as stored (0x10 on, 0x00 off), or -1. */
  write_protect: number;
  /** New: bytes by which the size runs past the image's end, or 0. */
  size_past_image_end: number;
  /** New: the disk's findings by name (none for a same_as disk). */
  findings: DiskFinding[];
  /** New: false when the header cannot be read any more. */
  readable: boolean;
  /** New: a track of the disk starts at a record (false for an unformatted
   * disk, or bytes that only look like a disk header). */
  holds_records: boolean;
  /** New: the map's columns, sector numbers R in rising order: 1..16 and
   * every R a listed record carries; empty when the tracks are not listed. */
  columns: number[];
  /** New: the disk's file system and the files on it, the object
   * `vantrex-files --json` writes for the disk; null for a same_as disk or
   * one whose header cannot be read. */
  files: FilesListing | null;
}

/** The files of a disk, as `vantrex-files --json` gives them for each disk
 * (see vantrex-files(1), OUTPUT). */
export interface FilesListing {
  /** 'fat8', 'hu-basic', 'f-basic', 'fat12', 'cpm', or 'none'. */
  system: string;
  /** The layout's key ('n88-2d', ...), null with no system. */
  format: string | null;
  format_name: string | null;
  /** Chosen by --system, not by the sectors. */
  forced: boolean;
  /** No layout fits for sure: the best of several guesses. */
  guess: boolean;
  /** With no system: the layout that came closest. */
  closest: string | null;
  closest_name: string | null;
  /** The checks that decided; with no system, those of the closest
   * layout, the failed ones first. */
  clues: FilesClue[];
  deleted_listed: boolean;
  space: FilesSpace | null;
  findings: FilesFinding[];
  findings_left_off: number;
  entries: FilesEntry[];
  /** The entries not listed: those of a disk whose tracks the report does
   * not list, and those past the disk's budget; 0 from vantrex-files. */
  entries_left_off: number;
  counts: FilesCounts;
  /** The sectors of each cluster the entries' chains take, once each:
   * runs [c, h, r, count] of sectors in a row by R on one track. */
  cluster_sectors: ClusterSectors[];
  /** The clusters of listed entries whose sectors are not given. */
  cluster_sectors_left_off: number;
}

export interface FilesSector {
  c: number;
  h: number;
  r: number;
  /** null where the disk lacks the sector. */
  n: number | null;
}

export interface FilesClue {
  /** A stable key such as 'fat8.table-copies-agree'. */
  rule: string;
  /** The rule in English. */
  text: string;
  held: boolean;
  sector: FilesSector | null;
  offset: number | null;
  /** The bytes seen, lower-case hex. */
  bytes: string;
}

export interface FilesSpace {
  clusters: number;
  free_clusters: number;
  reserved_clusters: number;
  cluster_bytes: number;
  free_bytes: number;
}

export interface FilesFinding {
  /** A stable key such as 'cross_link'. */
  kind: string;
  /** The line the text listing shows. */
  text: string;
  cluster: number | null;
  sector: FilesSector | null;
  offset: number | null;
  length: number;
  value: number;
}

export type FilesEntryKind = 'file' | 'basic' | 'ascii' | 'machine_code' | 'directory' | 'volume_label';

export interface FilesEntry {
  index: number;
  /** UTF-8, through the machine's characters; directories joined by '/'. */
  path: string;
  name: string;
  extension: string;
  /** The name as stored, lower-case hex. */
  name_hex: string;
  /** Where `vantrex-files -x` writes it under its folder; null for none. */
  host_path: string | null;
  parent: number | null;
  kind: FilesEntryKind;
  deleted: boolean;
  attributes: number;
  /** 'read_only', 'hidden', 'system', 'archive', 'protected_save', 'verify', 'password'. */
  flags: string[];
  load_address: number | null;
  run_address: number | null;
  /** 'YYYY-MM-DD hh:mm:ss', or as much of it as the entry stores; null for none. */
  date: string | null;
  size: number;
  stated_size: number | null;
  start_cluster: number | null;
  chain: number[];
  entry_sector: FilesSector | null;
  entry_offset: number | null;
  findings: FilesFinding[];
  findings_left_off: number;
}

export interface FilesCounts {
  files: number;
  bytes: number;
  directories: number;
  deleted: number;
}

export interface ClusterSectors {
  cluster: number;
  sectors: [number, number, number, number][];
}

export type DiskFinding = 'zero_size' | 'size_past_image_end';

/** One entry of a listing: [C, H, R, N], or [C, H, R, N, times] for `times`
 * records in a row alike in all the report tells of them. */
export type EntryId = [number, number, number, number] | [number, number, number, number, number];

/** Positions in `ids` of the entries with a finding or flag. */
export type Positions = number[];

export interface Track {
  track: number;
  /** The entries of the records the track lists as its own, in stored order. */
  ids: EntryId[];
  /** The records the track lists as its own. */
  records: number;
  /** The records `ids` stands for: fewer when the listing is cut. */
  listed: number;
  /** Per entry: the data size its header states. */
  sizes: number[];
  /** Per entry: the bytes of it the image holds. */
  held: number[];
  duplicates: Positions;
  /** Data size not 128 << N, or N above 23. */
  odd_sizes: Positions;
  /** The image ends inside the data. */
  cut_by_end: Positions;
  zero_filled: boolean;
  /** The walk met a record an earlier track lists, or started where one does. */
  joins: Join | null;
  /** The walk stopped counting once the disk's budget was spent. */
  counting_stopped: boolean;
  /** New: the walk reached another track's first record. */
  runs_on: RunOn | null;
  /** New, per entry: the density byte (0x00 double, 0x40 single, 0x01 high). */
  densities: number[];
  /** New, per entry: the deleted-mark byte (0x00 normal, 0x10 deleted). */
  deleted_marks: number[];
  /** New, per entry: the status byte (0x00 normal, 0x10 deleted data, 0xA0 ID
   * CRC error, 0xB0 data CRC error, 0xE0 no address mark, 0xF0 no data mark). */
  statuses: number[];
  /** New. */
  single_density: Positions;
  /** New: a density byte the layout does not define. */
  undefined_density: Positions;
  /** New. */
  deleted: Positions;
  /** New: a deleted-mark byte the layout does not define. */
  undefined_deleted_mark: Positions;
  /** New: any status but normal. */
  status_not_normal: Positions;
  /** New: where the first record stands in the image; null when not read. */
  start: number | null;
  /** New: the table names the track, and the reader does not read it. */
  not_read: NotRead | null;
  /** New: the track starts inside the disk header. */
  starts_in_header: boolean;
  /** New, per entry: the sector count its header states. */
  counts: number[];
  /** New: the walk ends before the count its first record states. */
  ends_early: EarlyEnd | null;
  /** New: a record of sector count 0, where a lookup stops. */
  lookup_stops: { entry: number | null } | null;
  /** New: the first record that runs past the disk's end. */
  past_disk_end: PastDiskEnd | null;
  /** New: the track's findings by name. */
  findings: TrackFinding[];
  /** New, per entry: where its first record's header stands in the image. */
  offsets: number[];
  /** New: what a lookup shows per sector number, for each R where the walk
   * reaches a record with it; a column without a cell has none. */
  cells: Cell[];
  /** New: the disk's budget of cells was spent: only the lowest 16 R have
   * cells, and the other columns are not known. */
  cells_cut: boolean;
}

export interface Join {
  disk: number;
  track: number;
  /** The record's position in that track's walk, from 0. */
  record: number;
  /** New: this track's records before it. */
  at: number;
  /** New: the records listed elsewhere the walk went through from there. */
  through: number;
}

/** New. */
export interface RunOn {
  track: number;
  /** The records the walk went through from that track's first record. */
  records: number;
  /** The sector count of the record before it, which let the walk go on. */
  count: number;
}

/** New. */
export interface NotRead {
  /** The table entry as stored. */
  offset: number;
  reason: 'past_disk_size' | 'offset_beyond_2_gib' | 'size_beyond_2_gib' | 'past_image_end';
}

/** New. */
export interface EarlyEnd {
  records: number;
  count: number;
  /** The image ends there; else the last record's count ended the walk. */
  image_ends: boolean;
}

/** New. */
export interface PastDiskEnd {
  /** Its entry, or null when the listing is cut before it. */
  entry: number | null;
  /** The disk it runs into, or null. */
  into_disk: number | null;
  past_image_end: boolean;
}

export type TrackFinding =
  | 'not_read'
  | 'starts_in_header'
  | 'duplicates'
  | 'odd_sizes'
  | 'cut_by_end'
  | 'zero_filled'
  | 'counts_differ'
  | 'lookup_stops'
  | 'ends_early'
  | 'past_disk_end'
  | 'joins'
  | 'runs_on';

/** What a lookup shows at a sector number: present, duplicate (found, and
 * its ID stands again later: only it is read), size (data size not
 * 128 << N), cut (the image ends inside its data), missing (listed, but a
 * lookup stops before it at a record of count 0). */
export type CellKind = 'present' | 'duplicate' | 'size' | 'cut' | 'missing';

/** New: [R, kind, entry] for an entry of this track's `ids`, or
 * [R, kind, entry, track] for one of that track's; entry is null when no
 * listing holds the record. */
export type Cell = [number, CellKind, number | null] | [number, CellKind, number | null, number];

export interface PlanFile {
  file: string;
  track: number;
  c: number;
  h: number;
  r: number;
  length: number;
  /** Bytes of whole sectors delivered. */
  delivered: number;
  /** Where a short run stopped, or null. */
  missing: { track: number; c: number; h: number; r: number; n: number } | null;
  /** Bytes of the image the file holds, a sector that arrived in part included. */
  held: number;
  stop: 'complete' | 'not_found' | 'short_sector' | 'cut_by_end' | 'read_error' | 'bad_size_code';
  /** New: the size code the run reads with. */
  n: number;
  /** New: the sectors the whole window covers, a piece per track. */
  segments: Segment[];
}

/** New. */
export interface Segment {
  track: number;
  from: number;
  to: number;
}

// ---- The comparison --------------------------------------------------------
// What `vantrex-info --compare A B --json` writes, and the page's
// image.compare(other) returns: one object. Every pair is [A, B].

export type Pair<T> = [T, T];

/** The whole comparison. */
export interface Comparison {
  images: Pair<ComparedImage>;
  /** No difference, and everything compared. */
  same: boolean;
  /** The closing summary in English words, as the text ends. */
  summary: string;
  totals: ComparisonTotals;
  /** Every disk index either image holds. */
  disks: ComparedDisk[];
  /** vantrex's sixteen files from disk 0, in order. */
  files: ComparedFile[];
}

export interface ComparedImage {
  disks: number;
  size: number;
  /** After the end of the last disk (the whole image when it holds none). */
  bytes_after_disks: number;
}

export type HeaderField = 'name' | 'write_protect' | 'media_type' | 'size' | 'header_length';
export type RecordField = 'sector_count' | 'data_size' | 'density' | 'deleted' | 'status';

/** Every difference counted over the whole comparison. */
export interface ComparisonTotals {
  /** The header fields that differ on some disk. */
  header_fields: HeaderField[];
  /** The record fields that differ on some record. */
  record_fields: RecordField[];
  disks_only_in: Pair<number>;
  /** Disks both hold whose header one image cannot read. */
  unreadable_disks: number;
  tracks_only_in: Pair<number>;
  records_only_in: Pair<number>;
  /** Records. */
  data_differ: number;
  /** Records. */
  fields_differ: number;
  /** Tracks. */
  order_differs: number;
  /** Tracks. */
  joins_differ: number;
  /** Records whose data was not compared. */
  not_compared: number;
  /** Tracks compared in part. */
  counting_stopped: number;
  bytes_after_disks_differ: boolean;
  files_differ: number;
  /** Of the disks' file systems: files that differ or that one image holds
   * alone, summed over the disks. */
  disk_files_differ: number;
  /** Files whose bytes were not read, past the comparison's file budget. */
  disk_files_not_compared: number;
  /** Disks whose file systems were not read, past the listing budget. */
  disk_files_unlisted: number;
}

export interface ComparedDisk {
  index: number;
  /** Which images hold the disk. */
  in: 'both' | 'a' | 'b';
  /** Null for the image without the disk. */
  headers: Pair<ComparedHeader | null>;
  header_differs: HeaderField[];
  /** An earlier disk both images hold at this one's offsets, compared there
   * (`tracks` is then empty); or null. */
  same_as: number | null;
  tracks_only_in: Pair<number[]>;
  /** The files of the disk's file system; null for a disk only one image
   * holds, one whose header cannot be read, or one that stands for an
   * earlier disk (same_as), and always in the page's comparison, which
   * leaves the file systems' code out. */
  files: ComparedDiskFiles | null;
  /** The tracks both hold that differ or were compared in part. */
  tracks: ComparedTrack[];
}

/** A file system's key, as vantrex-files names it; 'none' for no file system. */
export type FileSystemKey = 'none' | 'fat8' | 'hu-basic' | 'f-basic' | 'fat12' | 'cpm';

/** The files of a disk both images hold, matched by path when both hold the
 * same file system (`compared`); the layouts may differ. */
export interface ComparedDiskFiles {
  /** Null when the listing budget left the disks unread (`budget_spent`). */
  systems: Pair<FileSystemKey | null>;
  /** The layouts' keys, such as 'n88-2d'; null for no file system. */
  formats: Pair<string | null>;
  compared: boolean;
  /** Files in both, read whole, byte for byte the same. */
  same: number;
  /** The true number of files in both that differ; `differ` lists the first. */
  differ_count: number;
  differ: ComparedDiskFile[];
  /** The true numbers of files only one image holds; `only_in` lists the
   * first paths of each. */
  only_in_count: Pair<number>;
  only_in: Pair<string[]>;
  /** Files in both whose bytes were not read: past the comparison's file
   * budget. */
  not_compared: number;
  /** Entries of `differ` and `only_in` not listed (the listing's bound). */
  left_off: number;
  /** The comparison's budget of listed entries was spent on earlier disks:
   * neither disk's file system was read (`compared` false). */
  budget_spent: boolean;
}

/** A file in both whose size or bytes differ, or that was read in part. */
export interface ComparedDiskFile {
  /** As the volume names it (data from the disk, not a host path). */
  path: string;
  /** The bytes each read delivered. */
  sizes: Pair<number>;
  /** The first byte that differs, or where the shorter file ends when it is
   * the other's start; null when the bytes agree and a read in part is the
   * only difference. */
  first_difference: number | null;
  /** The read delivered the whole file from sound sectors. */
  whole: Pair<boolean>;
}

export interface ComparedHeader {
  offset: number;
  readable: boolean;
  size: number;
  media_type: number;
  write_protect: number;
  name: string;
  name_hex: string;
  /** Where the lowest track's first record stands, from the disk's start;
   * null when no track lists a record. */
  header_length: number | null;
}

export interface ComparedTrack {
  track: number;
  /** The records compared in each walk. */
  records: Pair<number>;
  /** The walk budget ended the walk: the track is compared in part. */
  counting_stopped: Pair<boolean>;
  /** Where each walk met records another track's walk went through. */
  joins: Pair<ComparedJoin | null>;
  joins_differ: boolean;
  order_differs: boolean;
  only_in: Pair<Listing<OnlyInEntry>>;
  data_differ: Listing<DataEntry>;
  fields_differ: Listing<FieldsEntry>;
  not_compared: Listing<NotComparedEntry>;
}

export interface ComparedJoin {
  disk: number;
  track: number;
  /** The record's position in that track's walk, from 0. */
  record: number;
}

/** A list cut short: `count` is the true number of records, `listed_records`
 * those the entries stand for. */
export interface Listing<Entry> {
  count: number;
  listed_records: number;
  listed: Entry[];
}

/** Records one image's walk holds and the other's does not match: `times`
 * in a row with one ID, from `position` (counted from 0) on. */
export interface OnlyInEntry {
  id: [number, number, number, number];
  position: number;
  times: number;
}

/** Two records matched by ID: the `copy`-th (from 0) with it on the track. */
export interface PairEntry {
  id: [number, number, number, number];
  copy: number;
  positions: Pair<number>;
}

export interface DataEntry extends PairEntry {
  held: Pair<number>;
  /** Bytes that differ, those only one holds included; null when the data
   * could not be read. */
  differing_bytes: number | null;
}

export interface FieldsEntry extends PairEntry {
  /** The fields that differ, each as [A, B]. */
  fields: Partial<Record<RecordField, Pair<number>>>;
}

export interface NotComparedEntry extends PairEntry {
  reason: 'later_copy' | 'past_lookup_end' | 'budget_spent';
}

export interface ComparedFile {
  file: string;
  /** Byte for byte the same, as vantrex writes it from each image. */
  same: boolean;
  differing_bytes: number;
  first_difference: number | null;
  delivered: Pair<number>;
  held: Pair<number>;
  stop: Pair<PlanFile['stop']>;
}
