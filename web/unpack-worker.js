// The unpacking worker: finds the images in a gzip or zip away from the
// page's thread, so that no archive, however made, can keep the page from
// answering. unpacking.js starts one for each archive, from the page's own
// scripts (the reader module and this bundle), hands it the
// reader's compiled WebAssembly, and ends it once it has answered. It is
// given {wasm, name, file or bytes, entry}: without entry it answers
// {images: [{name, size, entry}], more, bytes}, bytes those of the only
// image; with entry, {bytes} of the zip's image at that position. A failure
// comes back as {error: {key, params}}, told in the page's words, or as
// {failed: name} for one the page has no words for.
import { readFile } from './reading.js';
import { imagesIn, zipImage } from './unpack.js';
import { PageError } from './words.js';

function startReader(wasm) {
  return globalThis.createVantrex({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
      return {};
    },
  });
}

async function answer({ wasm, name, file, bytes, entry }) {
  const reader = await startReader(wasm);
  const opens = (content) => {
    const image = new reader.Image(content);
    try {
      return image.opens();
    } finally {
      image.delete();
    }
  };
  const archive = bytes ?? await readFile(file);
  if (entry !== undefined) {
    const content = await zipImage(name, archive, entry, opens);
    return [{ bytes: content }, [content.buffer]];
  }
  const { images, more } = await imagesIn(name, archive, opens);
  const only = images.length === 1 ? images[0].bytes ?? await zipImage(name, archive, images[0].entry, opens) : null;
  return [{ images: images.map(({ name: imageName, size, entry: at }) => ({ name: imageName, size, entry: at })),
    more, bytes: only }, only === null ? [] : [only.buffer]];
}

globalThis.onmessage = async ({ data }) => {
  try {
    const [message, transfer] = await answer(data);
    globalThis.postMessage(message, transfer);
  } catch (error) {
    globalThis.postMessage(error instanceof PageError ? { error: { key: error.key, params: error.params } } :
      { failed: error?.name ?? String(error) });
  }
};
