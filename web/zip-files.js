// The files vantrex writes, as one zip to download: each file deflated by
// the browser's own CompressionStream, or stored where that does not make
// it smaller, under a plain ASCII name.
import { crc32 } from './crc32.js';

const ZIP_LOCAL = 0x04034b50;
const ZIP_CENTRAL = 0x02014b50;
const ZIP_END = 0x06054b50;
const VERSION_NEEDED = 20;
const STORED = 0;
const DEFLATED = 8;
const LOCAL_LENGTH = 30;
const CENTRAL_LENGTH = 46;
const END_LENGTH = 22;

async function deflated(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// files: {name: bytes}, in the order the zip lists them.
export async function zipFiles(files) {
  const parts = [];
  const directory = [];
  let at = 0;
  for (const [name, bytes] of Object.entries(files)) {
    const nameBytes = new TextEncoder().encode(name);
    const packed = await deflated(bytes);
    const method = packed.length < bytes.length ? DEFLATED : STORED;
    const data = method === DEFLATED ? packed : bytes;
    // The fields a local header (from byte 4) and a directory entry (from
    // byte 6) share: version needed, flags, method, time and date (none),
    // checksum, sizes packed and unpacked, and the name's length.
    const shared = (header, from) => {
      header.setUint16(from, VERSION_NEEDED, true);
      header.setUint16(from + 4, method, true);
      header.setUint32(from + 10, crc32(bytes), true);
      header.setUint32(from + 14, data.length, true);
      header.setUint32(from + 18, bytes.length, true);
      header.setUint16(from + 22, nameBytes.length, true);
    };
    const local = new DataView(new ArrayBuffer(LOCAL_LENGTH));
    local.setUint32(0, ZIP_LOCAL, true);
    shared(local, 4);
    const central = new DataView(new ArrayBuffer(CENTRAL_LENGTH));
    central.setUint32(0, ZIP_CENTRAL, true);
    central.setUint16(4, VERSION_NEEDED, true);
    shared(central, 6);
    central.setUint32(42, at, true);
    parts.push(local, nameBytes, data);
    directory.push(central, nameBytes);
    at += LOCAL_LENGTH + nameBytes.length + data.length;
  }
  const directoryLength = directory.reduce((sum, part) => sum + part.byteLength, 0);
  const count = Object.keys(files).length;
  const end = new DataView(new ArrayBuffer(END_LENGTH));
  end.setUint32(0, ZIP_END, true);
  end.setUint16(8, count, true);
  end.setUint16(10, count, true);
  end.setUint32(12, directoryLength, true);
  end.setUint32(16, at, true);
  return new Blob([...parts, ...directory, end]);
}
