// From an archive the page is given to the images in it, in the unpacking
// worker (unpack-worker.js): what a gzip holds, or the images in a zip (its
// directory read here, each file inflated, and one that is gzipped
// decompressed as a gzip given alone is), both decompressed by the
// browser's DecompressionStream.
// The size limit holds for unpacked bytes: a zip's stated sizes are checked
// before anything is inflated, and the bytes that come out are counted
// against them while inflating, so that a zip bomb is refused without being
// unpacked. The work a zip can make is bounded too: of its files not named
// as images, at most MAX_TRIED are unpacked and tried, MAX_IMAGE_BYTES of
// them in all, and at most MAX_OFFERED images are offered.
import { isGzip, isZip, MAX_IMAGE_BYTES } from './reading.js';
import { crc32 } from './crc32.js';
import { grouped, megabytes, PageError } from './words.js';

// Files of a zip tried as images when not named as one.
export const MAX_TRIED = 1000;
// Images of a zip offered to choose from; a zip with more says so.
export const MAX_OFFERED = 1000;
// Names that say "D88 image" (any other file in a zip that opens as one
// counts too).
const IMAGE_NAME = /\.(d88|d77|88d|d68)$/i;
// Compressed bytes decompressed at a time: no more than about 1,032 times
// this comes out of one piece, so a bomb is stopped within a few MiB of its
// stated size or of the limit.
const PIECE = 4096;

const ZIP_LOCAL = 0x04034b50;
const ZIP_CENTRAL = 0x02014b50;
const ZIP_END = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_END = 0x06064b50;
const ZIP64_EXTRA = 0x0001;
const ZIP_UTF8_NAME = 0x0800;
const ZIP_ENCRYPTED = 0x0001;
const ZIP_END_LENGTH = 22;
const ZIP_CENTRAL_LENGTH = 46;
const ZIP_LOCAL_LENGTH = 30;
const STORED = 0;
const DEFLATED = 8;
const FULL32 = 0xffffffff;

// A zip directory that cannot be read.
class BrokenZip extends Error {}

/**
 * The images an archive holds, each {name, size, entry, bytes}: name the
 * archive's, followed by the file's in a zip ("A.ZIP › DISK.D88"), entry the
 * position of its file in the zip's directory (null for what a gzip holds,
 * or a file taken as itself), bytes its content where it is at hand.
 * `more` says the zip holds more images than are offered. opens(bytes) tells
 * whether bytes open as a D88 image; a file that only looks like gzip or zip
 * by its first bytes (a D88 whose disk name starts with them) is taken as
 * itself when unpacking fails and it opens.
 */
export async function imagesIn(name, bytes, opens) {
  if (isZip(bytes)) {
    try {
      return await imagesInZip(name, bytes, opens);
    } catch (error) {
      if (!(error instanceof BrokenZip)) throw error;
      if (!opens(bytes)) throw new PageError('zip.broken', { name });
    }
  } else if (isGzip(bytes)) {
    const content = await unwrapped(name, bytes, opens, MAX_IMAGE_BYTES);
    return { images: [{ name, size: content.length, entry: null, bytes: content }], more: false };
  }
  return { images: [{ name, size: bytes.length, entry: null, bytes }], more: false };
}

// The image of the zip's file at position `entry` of its directory.
export async function zipImage(name, bytes, entry, opens) {
  for (const file of zipEntries(bytes)) {
    if (file.index === entry) return unwrapped(`${name} › ${file.name}`, await inflated(name, bytes, file), opens,
      MAX_IMAGE_BYTES);
  }
  throw new PageError('zip.broken', { name });
}

// What bytes that start as a gzip hold, when that opens as an image or the
// bytes themselves do not (then they are taken as they are); a gzip that
// unpacks to more than `limit` bytes is refused.
async function unwrapped(name, bytes, opens, limit) {
  if (!isGzip(bytes)) return bytes;
  let inner = null;
  let failure = null;
  try {
    inner = await gunzip(name, bytes, limit);
  } catch (error) {
    if (error instanceof PageError && error.key === 'error.gzipTooLarge') throw error;
    failure = error;
  }
  if (inner !== null && (opens(inner) || !opens(bytes))) return inner;
  if (inner === null && !opens(bytes)) {
    throw failure instanceof PageError ? failure : new PageError('error.gzipBroken', { name });
  }
  return bytes;
}

// What bytes compressed in `format` ('gzip' or 'deflate-raw') decompress
// to; tooLarge() the failure for more than `limit` bytes, any other failure
// a TypeError.
async function decompressed(format, bytes, limit, tooLarge) {
  const stream = new DecompressionStream(format);
  const streamReader = stream.readable.getReader();
  // The bytes go in a piece at a time, each once what the last one made has
  // been read: the browser decompresses all of a piece at once, so a bomb
  // given whole would be decompressed whole before the count below saw it.
  const writer = stream.writable.getWriter();
  const feeding = (async () => {
    for (let at = 0; at < bytes.length; at += PIECE) {
      await writer.ready;
      await writer.write(bytes.subarray(at, at + PIECE));
    }
    await writer.close();
  })();
  // A failure of the feeding shows in the reads.
  feeding.catch(() => {});
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await streamReader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      await streamReader.cancel();
      throw tooLarge();
    }
    chunks.push(value);
  }
  return joined(chunks, total);
}

async function gunzip(name, bytes, limit) {
  if (typeof DecompressionStream !== 'function') throw new PageError('error.noGzip', { name });
  try {
    return await decompressed('gzip', bytes, limit,
      () => new PageError('error.gzipTooLarge', { name, limit: megabytes(MAX_IMAGE_BYTES) }));
  } catch (error) {
    if (error instanceof PageError) throw error;
    throw new PageError('error.gzipBroken', { name });
  }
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

// The zip's files and folders as its central directory lists them, one at a
// time, each with its position in the directory; throws BrokenZip at a
// directory it cannot read.
function* zipEntries(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);
  const u64 = (at) => Number(view.getBigUint64(at, true));
  // The end record, after which at most a 65,535-byte comment follows.
  let end = bytes.length - ZIP_END_LENGTH;
  const lowest = Math.max(0, end - 0xffff);
  while (end >= lowest && u32(end) !== ZIP_END) --end;
  if (end < lowest) throw new BrokenZip('no end record');
  let count = u16(end + 10);
  let at = u32(end + 16);
  if ((count === 0xffff || at === FULL32) && end >= 20 && u32(end - 20) === ZIP64_LOCATOR) {
    const end64 = u64(end - 12);
    if (end64 + 56 > bytes.length || u32(end64) !== ZIP64_END) throw new BrokenZip('no zip64 end record');
    count = u64(end64 + 32);
    at = u64(end64 + 48);
  }
  for (let index = 0; index < count; ++index) {
    if (at + ZIP_CENTRAL_LENGTH > bytes.length || u32(at) !== ZIP_CENTRAL) throw new BrokenZip('bad directory entry');
    const flags = u16(at + 8);
    const nameLength = u16(at + 28);
    const nameEnd = at + ZIP_CENTRAL_LENGTH + nameLength;
    const extraEnd = nameEnd + u16(at + 30);
    const next = extraEnd + u16(at + 32);
    if (next > bytes.length) throw new BrokenZip('bad directory entry');
    const entry = {
      index,
      name: entryName(bytes.subarray(at + ZIP_CENTRAL_LENGTH, nameEnd), flags),
      method: u16(at + 10),
      encrypted: (flags & ZIP_ENCRYPTED) !== 0,
      crc: u32(at + 16),
      packed: u32(at + 20),
      size: u32(at + 24),
      local: u32(at + 42),
    };
    // Sizes and offset that do not fit 32 bits are in the zip64 extra field,
    // in this order, each only when its 32-bit field is full.
    for (let field = nameEnd; field + 4 <= extraEnd; field += 4 + u16(field + 2)) {
      if (u16(field) !== ZIP64_EXTRA) continue;
      let value = field + 4;
      for (const key of ['size', 'packed', 'local']) {
        if (entry[key] === FULL32 && value + 8 <= extraEnd) {
          entry[key] = u64(value);
          value += 8;
        }
      }
    }
    yield entry;
    at = next;
  }
}

// A name marked UTF-8, or valid UTF-8 anyway, is read so; any other is
// taken as Shift_JIS, as Japanese systems write zips.
const utf8 = new TextDecoder();
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const shiftJis = new TextDecoder('shift_jis');
function entryName(bytes, flags) {
  if (flags & ZIP_UTF8_NAME) return utf8.decode(bytes);
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return shiftJis.decode(bytes);
  }
}

// The zip's images: those named as D88 images, and any other file that
// opens as one, while the files tried stay within MAX_TRIED and their bytes
// (unpacked, and decompressed where gzipped) within the size limit.
async function imagesInZip(name, bytes, opens) {
  const images = [];
  let files = 0;
  let tried = 0;
  let triedBytes = 0;
  let untried = 0;
  for (const entry of zipEntries(bytes)) {
    if (entry.name.endsWith('/')) continue;
    ++files;
    let image = null;
    if (IMAGE_NAME.test(entry.name)) {
      image = { name: `${name} › ${entry.name}`, size: entry.size, entry: entry.index, bytes: null };
    } else if (tried === MAX_TRIED || entry.size > MAX_IMAGE_BYTES - triedBytes) {
      ++untried;
    } else {
      ++tried;
      triedBytes += entry.size;
      try {
        const unpacked = await inflated(name, bytes, entry);
        const content = await unwrapped(`${name} › ${entry.name}`, unpacked, opens, MAX_IMAGE_BYTES - triedBytes);
        // What a gzip holds counts besides the gzip.
        if (content !== unpacked) triedBytes += content.length;
        if (opens(content)) {
          image = { name: `${name} › ${entry.name}`, size: content.length, entry: entry.index, bytes: content };
        }
      } catch (error) {
        // A file that cannot be unpacked is no image; one whose gzip holds
        // more than the bytes left to try spends them.
        if (error instanceof PageError && error.key === 'error.gzipTooLarge') triedBytes = MAX_IMAGE_BYTES;
      }
    }
    if (image === null) continue;
    if (images.length === MAX_OFFERED) return { images, more: true };
    images.push(image);
  }
  if (images.length > 0) return { images, more: false };
  if (untried > 0) {
    throw new PageError('zip.noneTried', { name, count: files, files: grouped(files), limit: grouped(MAX_TRIED),
      bytes: megabytes(MAX_IMAGE_BYTES) });
  }
  throw new PageError('zip.none', { name, count: files, files: grouped(files) });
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
  if (local + ZIP_LOCAL_LENGTH > bytes.length || view.getUint32(local, true) !== ZIP_LOCAL) {
    throw new PageError('zip.entryDamaged', params);
  }
  const start = local + ZIP_LOCAL_LENGTH + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
  if (start + entry.packed > bytes.length) throw new PageError('zip.entryDamaged', params);
  const packed = bytes.subarray(start, start + entry.packed);
  let content;
  if (entry.method === STORED) {
    if (entry.packed !== entry.size) throw new PageError('zip.entryDamaged', params);
    content = packed.slice();
  } else {
    try {
      content = await decompressed('deflate-raw', packed, entry.size,
        () => new PageError('zip.entryOverflow', { ...params, size: grouped(entry.size) }));
    } catch (error) {
      if (error instanceof PageError) throw error;
      throw new PageError('zip.entryDamaged', params);
    }
    if (content.length !== entry.size) throw new PageError('zip.entryDamaged', params);
  }
  if (crc32(content) !== entry.crc) throw new PageError('zip.entryDamaged', params);
  return content;
}
