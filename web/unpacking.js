// The images in a file the page is given: the file itself, read here, or
// what its gzip or zip holds, found by an unpacking worker (unpack-worker.js)
// so that the page goes on answering however the archive is made. One
// worker at a time, ended once it has answered, or when a newer file comes.
import { isGzip, isZip, readFile } from './reading.js';
import { PageError } from './words.js';

// The worker's script: the page's own reader module and the worker's
// bundle, one after the other (made once).
const WORKER_PARTS = ['reader-module', 'unpack-worker'];
let workerUrl = null;
function workerScript() {
  workerUrl ??= URL.createObjectURL(new Blob(WORKER_PARTS.map((id) => `${document.getElementById(id).textContent}\n`),
    { type: 'text/javascript' }));
  return workerUrl;
}

export class Unpacker {
  // wasm(): a promise of the reader's compiled WebAssembly, which the
  // worker's reader runs too.
  constructor(wasm) {
    this.wasm = wasm;
    this.running = null;
  }

  // Ends the worker's work, if any; what was asked of it fails with an
  // AbortError.
  cancel() {
    if (this.running === null) return;
    const { worker, reject } = this.running;
    this.running = null;
    worker.terminate();
    const error = new Error('cancelled');
    error.name = 'AbortError';
    reject(error);
  }

  // The images in file: {images: [{name, size, load()}], more}, more when a
  // zip holds more images than are offered. load() gives an image's bytes.
  async images(file) {
    this.cancel();
    const bytes = await readFile(file);
    if (!isGzip(bytes) && !isZip(bytes)) {
      return { images: [{ name: file.name, size: bytes.length, load: async () => bytes }], more: false };
    }
    const found = await this.ask({ name: file.name, bytes }, [bytes.buffer]);
    return {
      images: found.images.map((image) => ({ name: image.name, size: image.size,
        load: found.bytes === null ? () => this.image(file, image.entry) : async () => found.bytes })),
      more: found.more,
    };
  }

  // The bytes of the zip's image at position `entry` of its directory.
  async image(file, entry) {
    this.cancel();
    return (await this.ask({ name: file.name, file, entry })).bytes;
  }

  async ask(message, transfer = []) {
    const wasm = await this.wasm();
    this.cancel();
    return new Promise((resolve, reject) => {
      const worker = new Worker(workerScript());
      const running = { worker, reject };
      this.running = running;
      const end = () => {
        worker.terminate();
        if (this.running === running) this.running = null;
      };
      worker.onmessage = ({ data }) => {
        end();
        if (data.error) {
          reject(new PageError(data.error.key, data.error.params));
        } else if (data.failed) {
          const error = new Error('the unpacking stopped');
          error.name = data.failed;
          reject(error);
        } else {
          resolve(data);
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        end();
        reject(new Error(event.message || 'the unpacking stopped'));
      };
      worker.postMessage({ ...message, wasm }, transfer);
    });
  }
}
