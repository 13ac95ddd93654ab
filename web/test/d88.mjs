// D88 images and zips made in memory for the browser tests and the
// benchmark. A disk is a 0x2B0-byte header (name, write-protect byte, media
// type, disk size, then a table of 164 track offsets) followed by its tracks,
// each a run of records: a 16-byte header (C, H, R, N, the track's sector
// count, density, deleted mark, status, five reserved bytes, data size) and
// the data.
import { constants, deflateRawSync, inflateRawSync } from 'node:zlib';

const DISK_HEADER = 0x2b0;
const NAME_LENGTH = 16;
const WRITE_PROTECT = 0x1a;
const MEDIA_TYPE = 0x1b;
const DISK_SIZE = 0x1c;
const TRACK_TABLE = 0x20;
const TRACK_COUNT = 164;
const RECORD_HEADER = 16;
const RECORD_SECTOR_COUNT = 4;
const RECORD_DENSITY = 6;
const RECORD_DELETED = 7;
const RECORD_STATUS = 8;
const RECORD_DATA_SIZE = 14;

// A sector's data: a pattern that differs from sector to sector.
export function pattern(track, r, length) {
  return Buffer.from(Array.from({ length }, (_, i) => (track * 37 + r * 11 + i * 7) & 0xff));
}

// tracks[index] is the track's sectors in stored order, each
// {c, h, r, n, data, sectorCount, density, deleted, status, dataSize}: data
// defaults to the pattern at 128 << n bytes, sectorCount to the track's
// number of sectors, dataSize to data's length. Returns the image and, by
// "track/R", each sector's data offset (the first sector with that R).
export function d88({ name = Buffer.alloc(0), mediaType = 0, writeProtect = 0, tracks }) {
  const parts = [];
  const offsets = new Map();
  const header = Buffer.alloc(DISK_HEADER);
  Buffer.from(name).copy(header, 0, 0, NAME_LENGTH);
  header[WRITE_PROTECT] = writeProtect;
  header[MEDIA_TYPE] = mediaType;
  let at = DISK_HEADER;
  tracks.forEach((sectors, index) => {
    if (!sectors || sectors.length === 0) return;
    header.writeUInt32LE(at, TRACK_TABLE + 4 * index);
    for (const sector of sectors) {
      const data = sector.data ?? pattern(index, sector.r, 128 << sector.n);
      const record = Buffer.alloc(RECORD_HEADER);
      record[0] = sector.c;
      record[1] = sector.h;
      record[2] = sector.r;
      record[3] = sector.n;
      record.writeUInt16LE(sector.sectorCount ?? sectors.length, RECORD_SECTOR_COUNT);
      record[RECORD_DENSITY] = sector.density ?? 0;
      record[RECORD_DELETED] = sector.deleted ?? 0;
      record[RECORD_STATUS] = sector.status ?? 0;
      record.writeUInt16LE(sector.dataSize ?? data.length, RECORD_DATA_SIZE);
      const key = `${index}/${sector.r}`;
      if (!offsets.has(key)) offsets.set(key, at + RECORD_HEADER);
      parts.push(record, data);
      at += RECORD_HEADER + data.length;
    }
  });
  if (tracks.length > TRACK_COUNT) throw new Error('too many tracks');
  header.writeUInt32LE(at, DISK_SIZE);
  return { bytes: Buffer.concat([header, ...parts]), offsets };
}

// A regular disk: `count` tracks of `sectors` sectors numbered from 1 with
// size code n, C and H from the track index; change(index, sectors) may
// alter a track's list.
export function regularTracks(count, sectors, n, change = () => {}) {
  return Array.from({ length: count }, (_, index) => {
    const list = Array.from({ length: sectors }, (_, i) => ({ c: index >> 1, h: index & 1, r: i + 1, n }));
    change(index, list);
    return list;
  });
}

const CRC_TABLE = Array.from({ length: 256 }, (_, byte) => {
  let value = byte;
  for (let bit = 0; bit < 8; ++bit) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
  return value >>> 0;
});

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// The fields a zip's local header (from byte 4) and its directory entry
// (from byte 6) share, in this order: version needed, flags, method (deflate),
// time and date (zero), checksum, sizes packed and unpacked, name length.
function writeShared(header, at, { flags, crc, packed, size, nameLength }) {
  header.writeUInt16LE(20, at);
  header.writeUInt16LE(flags, at + 2);
  header.writeUInt16LE(8, at + 4);
  header.writeUInt32LE(crc, at + 10);
  header.writeUInt32LE(packed, at + 14);
  header.writeUInt32LE(size, at + 18);
  header.writeUInt16LE(nameLength, at + 22);
}

// A zip of entries {name, data} (deflated), or {name, packed, size, crc}
// for deflated bytes given as they are with the size and checksum the zip
// is to state. A name given as bytes (nameBytes) is stored without the
// UTF-8 mark, as Japanese systems store Shift_JIS names. A zip of 65,535
// files or more states their count in a zip64 end record.
export function zip(entries) {
  const locals = [];
  const centrals = [];
  let at = 0;
  for (const entry of entries) {
    const name = entry.nameBytes ?? Buffer.from(entry.name, 'utf8');
    const flags = entry.nameBytes ? 0 : 0x0800;
    const packed = entry.packed ?? deflateRawSync(entry.data);
    const size = entry.size ?? entry.data.length;
    const crc = entry.crc ?? crc32(entry.data);
    const shared = { flags, crc, packed: packed.length, size, nameLength: name.length };
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    writeShared(local, 4, shared);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    writeShared(central, 6, shared);
    central.writeUInt32LE(at, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    at += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  // More files than 16 bits count: the counts are in a zip64 end record.
  const count = Math.min(entries.length, 0xffff);
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(at, 16);
  const zip64 = [];
  if (entries.length >= 0xffff) {
    const end64 = Buffer.alloc(56);
    end64.writeUInt32LE(0x06064b50, 0);
    end64.writeBigUInt64LE(44n, 4);
    end64.writeUInt16LE(45, 12);
    end64.writeUInt16LE(45, 14);
    end64.writeBigUInt64LE(BigInt(entries.length), 24);
    end64.writeBigUInt64LE(BigInt(entries.length), 32);
    end64.writeBigUInt64LE(BigInt(directory.length), 40);
    end64.writeBigUInt64LE(BigInt(at), 48);
    const locator = Buffer.alloc(20);
    locator.writeUInt32LE(0x07064b50, 0);
    locator.writeBigUInt64LE(BigInt(at + directory.length), 8);
    locator.writeUInt32LE(1, 16);
    zip64.push(end64, locator);
  }
  return Buffer.concat([...locals, directory, ...zip64, end]);
}

// Raw deflate of `mebibytes` MiB of zeros, made from one compressed MiB
// repeated, so that it costs little to make however much it unpacks to.
export function deflatedZeros(mebibytes) {
  const piece = deflateRawSync(Buffer.alloc(1 << 20), { finishFlush: constants.Z_SYNC_FLUSH });
  const finalEmptyBlock = Buffer.from([0x03, 0x00]);
  return Buffer.concat([...Array(mebibytes).fill(piece), finalEmptyBlock]);
}

// The files of a zip, by name in the order its directory lists them, each
// checked against its checksum: stored or deflated, as the page writes them.
export function unzip(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const files = {};
  let at = bytes.readUInt32LE(end + 16);
  for (let i = 0; i < bytes.readUInt16LE(end + 10); ++i) {
    const method = bytes.readUInt16LE(at + 10);
    const packed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const name = bytes.toString('utf8', at + 46, at + 46 + nameLength);
    const local = bytes.readUInt32LE(at + 42);
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + packed);
    files[name] = method === 0 ? Buffer.from(data) : inflateRawSync(data);
    if (crc32(files[name]) !== bytes.readUInt32LE(at + 16)) throw new Error(`${name}: checksum`);
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return files;
}
