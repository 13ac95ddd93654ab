// Bytes as a hex dump: per line of 16, the offset, the bytes in hex and the
// same bytes as text, ASCII or Shift_JIS. A Shift_JIS character stands at its
// first byte; one whose second byte starts the next line is shown at the end
// of its own line, and that next line starts with a space.

export const BYTES_PER_LINE = 16;
const PRINTABLE_FIRST = 0x20;
const PRINTABLE_LAST = 0x7e;
const HEX = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));
const ASCII = Array.from({ length: 256 }, (_, byte) =>
  (byte >= PRINTABLE_FIRST && byte <= PRINTABLE_LAST ? String.fromCharCode(byte) : '.'));

// Shift_JIS: half-width katakana are single bytes (A1..DF, U+FF61 on); a
// lead byte and a trail byte make a double-byte character.
const KATAKANA_FIRST = 0xa1;
const KATAKANA_LAST = 0xdf;
const KATAKANA_UNICODE = 0xff61;
const isLead = (byte) => (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
const isTrail = (byte) => byte >= 0x40 && byte <= 0xfc && byte !== 0x7f;

let sjisDecoder = null;

// A double-byte character, or null for a pair Shift_JIS does not assign.
function pairText(pair) {
  sjisDecoder ??= new TextDecoder('shift_jis', { fatal: true });
  try {
    return sjisDecoder.decode(pair);
  } catch {
    return null;
  }
}

function sjisText(bytes) {
  const characters = [];
  for (let at = 0; at < bytes.length; ++at) {
    const byte = bytes[at];
    const pair = isLead(byte) && at + 1 < bytes.length && isTrail(bytes[at + 1]) ?
      pairText(bytes.subarray(at, at + 2)) : null;
    if (pair !== null) {
      characters.push(pair, '');
      ++at;
    } else if (byte >= KATAKANA_FIRST && byte <= KATAKANA_LAST) {
      characters.push(String.fromCharCode(KATAKANA_UNICODE + byte - KATAKANA_FIRST));
    } else {
      characters.push(ASCII[byte]);
    }
  }
  return characters;
}

// The dump as text, one line per 16 bytes. sjis decodes the text column as
// Shift_JIS; characters, one string per byte ('' for the second byte of a
// pair), gives it decoded otherwise, such as in a machine's own set.
export function hexDump(bytes, sjis = false, characters = null) {
  const digits = Math.max(4, (Math.max(bytes.length, 1) - 1).toString(16).length);
  // One string per byte: its character, '' for a second byte of Shift_JIS.
  characters ??= sjis ? sjisText(bytes) : Array.from(bytes, (byte) => ASCII[byte]);
  const lines = [];
  for (let start = 0; start < bytes.length; start += BYTES_PER_LINE) {
    const end = Math.min(start + BYTES_PER_LINE, bytes.length);
    let hex = '';
    let text = '';
    for (let at = start; at < start + BYTES_PER_LINE; ++at) {
      hex += at === start + BYTES_PER_LINE / 2 ? '  ' : ' ';
      hex += at < end ? HEX[bytes[at]] : '  ';
      if (at < end) text += at === start && characters[at] === '' ? ' ' : characters[at];
    }
    lines.push(`${start.toString(16).padStart(digits, '0')} ${hex}  ${text}`);
  }
  return lines.join('\n');
}
