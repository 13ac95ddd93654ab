// A file the page is given, read: its size checked against the page's
// limit, its bytes, and whether they start as a gzip or a zip does. For the
// page and for its unpacking worker alike.
import { megabytes, PageError } from './words.js';

// Images larger than this are refused before they are read: real D88 images
// are a few megabytes, 64 2HD disks about 80 MB.
export const MAX_IMAGE_BYTES = 256 * 1024 * 1024;

const readsAs = (bytes, ...magic) => magic.every((byte, i) => bytes[i] === byte);
export const isGzip = (bytes) => readsAs(bytes, 0x1f, 0x8b);
export const isZip = (bytes) => readsAs(bytes, 0x50, 0x4b, 0x03, 0x04) || readsAs(bytes, 0x50, 0x4b, 0x05, 0x06);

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
