// From a file the page is given to the images in it: the file itself, a
// gzipped image (decompressed by the browser's DecompressionStream), or the
// images in a zip (its directory read here, each file inflated by fflate's
// streaming Inflate, the global fflate). The size limit holds for unpacked
// bytes: a zip's stated sizes are checked before anything is inflated, and
// the bytes that come out are counted against them while inflating, so that
// a zip bomb is refused without being unpacked.
import { grouped, megabytes, PageError } from './language.js';

// Images larger than this are refused before they are read: real D88 images
// are a few megabytes, 64 2HD disks about 80 MB.
export const MAX_IMAGE_BYTES = 256 * 1024 * 1024;
// Names that say "D88 image" (any other file in a zip that opens as one
// counts too).
const IMAGE_NAME = /\.(d88|d77|88d|d68)$/i;
// Compressed bytes inflated at a time: no more than about 1,032 times this
// comes out of one piece, so a bomb is stopped within a few MiB of its
// stated size.
const INFLATE_PIECE = 4096;

const ZIP_LOCAL = 0x04034b50;
const ZIP_CENTRAL = 0x02014b50;
const ZIP_END = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_END = 0x06064b50;
const ZIP64_EXTRA = 0x0001;
const ZIP_UTF8_NAME = 0x0800;
const ZIP_ENCRYPTED = 0x0001;
const STORED = 0;
const DEFLATED = 8;
const FULL32 = 0xffffffff;

const readsAs = (bytes, ...magic) => magic.every((byte, i) => bytes[i] === byte);
const isGzip = (bytes) => readsAs(bytes, 0x1f, 0x8b);
const isZip = (bytes) => readsAs(bytes, 0x50, 0x4b, 0x03, 0x04) || readsAs(bytes, 0x50, 0x4b, 0x05, 0x06);

// The file's bytes, or a PageError saying why not.
export async function readFile(file) {
  if (file.size > MAX_IMAGE_BYTES) {
    throw new PageError('error.tooLarge', { name: file.name, size: megabytes(file.size),
      limit: megabytes(MAX_IMAGE_BYTES) });
  }
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    // A folder given as a file reads as "not found".
    if (error?.name === 'NotFoundError') throw new PageError('error.notFound', { name: file.name });
    throw new PageError('error.unreadable', { name: file.name, reason: error?.name ?? String(error) });
  }
}

// The images a file holds, each {name, size, load()}: the file itself, what
// its gzip holds, or each image of its zip. `opens(bytes)` tells whether
// bytes open as a D88 image; a file that only looks like gzip or zip by its
// first bytes (a D88 whose disk name starts with them) is taken as itself
// when unpacking fails and it opens.
export async function imagesIn(name, bytes, opens) {
  const itself = [{ name, size: bytes.length, load: async () => bytes }];
  if (isGzip(bytes)) {
    let inner = null;
    let failure = null;
    try {
      inner = await gunzip(name, bytes);
    } catch (error) {
      if (error instanceof PageError && error.key === 'error.gzipTooLarge') throw error;
      failure = error;
    }
    if (inner !== null && (opens(inner) || !opens(bytes))) {
      return [{ name, size: inner.length, load: async () => inner }];
    }
    if (inner === null && !opens(bytes)) {
      throw failure instanceof PageError ? failure : new PageError('error.gzipBroken', { name });
    }
    return itself;
  }
  if (isZip(bytes)) {
    let entries;
    try {
      entries = zipDirectory(bytes);
    } catch {
      if (opens(bytes)) return itself;
      throw new PageError('zip.broken', { name });
    }
    return imagesInZip(name, bytes, entries, opens);
  }
  return itself;
}

async function gunzip(name, bytes) {
  if (typeof DecompressionStream !== 'function') throw new PageError('error.noGzip', { name });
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
        throw new PageError('error.gzipTooLarge', { name, limit: megabytes(MAX_IMAGE_BYTES) });
      }
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof PageError) throw error;
    throw new PageError('error.gzipBroken', { name });
  }
  return joined(chunks, total);
}

function joined(chunks, total) {
  const whole = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.length;
  }
  return whole;
}

// The zip's files and folders as its central directory lists them; throws
// on a directory it cannot read.
function zipDirectory(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);
  const u64 = (at) => Number(view.getBigUint64(at, true));
  // The end record, after which at most a 65,535-byte comment follows.
  let end = bytes.length - 22;
  const lowest = Math.max(0, end - 0xffff);
  while (end >= lowest && u32(end) !== ZIP_END) --end;
  if (end < lowest) throw new Error('no end record');
  let count = u16(end + 10);
  let at = u32(end + 16);
  if ((count === 0xffff || at === FULL32) && end >= 20 && u32(end - 20) === ZIP64_LOCATOR) {
    const end64 = u64(end - 12);
    if (u32(end64) !== ZIP64_END) throw new Error('no zip64 end record');
    count = u64(end64 + 32);
    at = u64(end64 + 48);
  }
  const entries = [];
  for (let i = 0; i < count; ++i) {
    if (u32(at) !== ZIP_CENTRAL) throw new Error('bad directory entry');
    const flags = u16(at + 8);
    const nameLength = u16(at + 28);
    const extraLength = u16(at + 30);
    const nameBytes = bytes.subarray(at + 46, at + 46 + nameLength);
    const entry = {
      name: entryName(nameBytes, flags),
      method: u16(at + 10),
      encrypted: (flags & ZIP_ENCRYPTED) !== 0,
      crc: u32(at + 16),
      packed: u32(at + 20),
      size: u32(at + 24),
      local: u32(at + 42),
    };
    // Sizes and offset that do not fit 32 bits are in the zip64 extra field,
    // in this order, each only when its 32-bit field is full.
    const extraEnd = at + 46 + nameLength + extraLength;
    for (let field = at + 46 + nameLength; field + 4 <= extraEnd; field += 4 + u16(field + 2)) {
      if (u16(field) !== ZIP64_EXTRA) continue;
      let value = field + 4;
      for (const key of ['size', 'packed', 'local']) {
        if (entry[key] === FULL32) {
          entry[key] = u64(value);
          value += 8;
        }
      }
    }
    entries.push(entry);
    at = extraEnd + u16(at + 32);
  }
  return entries;
}

// A name marked UTF-8, or valid UTF-8 anyway, is read so; any other is
// taken as Shift_JIS, as Japanese systems write zips.
function entryName(bytes, flags) {
  if (flags & ZIP_UTF8_NAME) return new TextDecoder().decode(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('shift_jis').decode(bytes);
  }
}

// The zip's images: those named as D88 images, and any other file that
// opens as one (tried while the bytes tried stay within the size limit).
async function imagesInZip(name, bytes, entries, opens) {
  const files = entries.filter((entry) => !entry.name.endsWith('/'));
  const images = [];
  let tried = 0;
  for (const entry of files) {
    const image = { name: entry.name, size: entry.size, load: () => inflated(name, bytes, entry) };
    if (IMAGE_NAME.test(entry.name)) {
      images.push(image);
      continue;
    }
    if (entry.size > MAX_IMAGE_BYTES - tried) continue;
    tried += entry.size;
    try {
      const content = await image.load();
      if (opens(content)) images.push({ ...image, load: async () => content });
    } catch {
      // A file that cannot be unpacked is no image.
    }
  }
  if (images.length === 0) throw new PageError('zip.none', { name, count: files.length });
  return images.map((image) => ({ ...image, name: `${name} › ${image.name}` }));
}

// One file of the zip, unpacked and checked against the sizes and checksum
// its directory states.
async function inflated(name, bytes, entry) {
  const params = { name, entry: entry.name };
  if (entry.size > MAX_IMAGE_BYTES) {
    throw new PageError('zip.entryTooLarge', { ...params, size: megabytes(entry.size),
      limit: megabytes(MAX_IMAGE_BYTES) });
  }
  if (entry.encrypted) throw new PageError('zip.entryEncrypted', params);
  if (entry.method !== STORED && entry.method !== DEFLATED) {
    throw new PageError('zip.entryMethod', { ...params, method: entry.method });
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const local = entry.local;
  if (local + 30 > bytes.length || view.getUint32(local, true) !== ZIP_LOCAL) {
    throw new PageError('zip.entryDamaged', params);
  }
  const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
  if (start + entry.packed > bytes.length) throw new PageError('zip.entryDamaged', params);
  const packed = bytes.subarray(start, start + entry.packed);
  let content;
  if (entry.method === STORED) {
    if (entry.packed !== entry.size) throw new PageError('zip.entryDamaged', params);
    content = packed.slice();
  } else {
    content = new Uint8Array(entry.size);
    let filled = 0;
    let finished = false;
    const inflate = new globalThis.fflate.Inflate((chunk, final) => {
      if (chunk.length > entry.size - filled) {
        throw new PageError('zip.entryOverflow', { ...params, size: grouped(entry.size) });
      }
      content.set(chunk, filled);
      filled += chunk.length;
      finished = final;
    });
    try {
      for (let at = 0; at < packed.length; at += INFLATE_PIECE) {
        inflate.push(packed.subarray(at, at + INFLATE_PIECE), at + INFLATE_PIECE >= packed.length);
      }
      if (packed.length === 0) inflate.push(packed, true);
    } catch (error) {
      if (error instanceof PageError) throw error;
      throw new PageError('zip.entryDamaged', params);
    }
    if (!finished || filled !== entry.size) throw new PageError('zip.entryDamaged', params);
  }
  if (crc32(content) !== entry.crc) throw new PageError('zip.entryDamaged', params);
  return content;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, byte) => {
  let value = byte;
  for (let bit = 0; bit < 8; ++bit) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
  return value >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}
