// What the page's words are made of besides its tables, for the page and
// for its unpacking worker, which has no tables: a failure as the key of its
// text and the values to fill in, and numbers as both languages write them.

// A failure told in the page's words: the key of its text and the values
// to fill in, so that it can be told again in the other language.
export class PageError extends Error {
  constructor(key, params = {}) {
    super(key);
    this.key = key;
    this.params = params;
  }
}

// A number with its digits grouped: 697,008. Both languages group by three
// with commas (and the browser's own formatter costs a first call of tens
// of milliseconds).
export function grouped(number) {
  return String(number).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

// Sizes read the same in both languages: 256.0 MiB.
export function megabytes(bytes) {
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}
