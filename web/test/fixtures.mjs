// The images the browser tests give the page, made in a folder of their
// own: the project's sample (by the native vantrex-sample), damaged forms of
// it, and disks built to make each of vantrex's files stop for another
// reason. Also what the native vantrex writes for an image.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, relative } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { d88, regularTracks } from './d88.mjs';
import { nativeBuild, repoRoot } from './browser.mjs';

export const OUTPUTS = ['DRIVER.BIN', ...Array.from({ length: 15 }, (_, i) => `MDAT${i + 1}`)];

export class Fixtures {
  constructor(prefix) {
    this.work = mkdtempSync(join(tmpdir(), `vantrex-${prefix}-`));
    this.paths = {};
  }

  path(name) {
    return this.paths[name];
  }

  write(name, bytes) {
    this.paths[name] = join(this.work, name);
    writeFileSync(this.paths[name], bytes);
    return this.paths[name];
  }

  // The project's sample image, 2D, 160 tracks of 16 sectors of 256 bytes.
  sample() {
    if (!this.paths['sample.d88']) {
      this.paths['sample.d88'] = join(this.work, 'sample.d88');
      execFileSync(join(nativeBuild, 'builder', 'vantrex-sample'), [this.paths['sample.d88']]);
    }
    return readFileSync(this.paths['sample.d88']);
  }

  // The files the native command writes for the image, by name.
  nativeOutputs(image) {
    const folder = mkdtempSync(join(this.work, `out-${basename(image)}-`));
    execFileSync(join(nativeBuild, 'tool', 'vantrex'), [image], { cwd: folder });
    return Object.fromEntries(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name))]));
  }

  // What the native `vantrex-info --json --disk N` writes for the image.
  nativeReport(image, disk) {
    return execFileSync(join(nativeBuild, 'info', 'vantrex-info'), ['--json', '--disk', String(disk), image],
      { encoding: 'utf8' });
  }

  // One of the project's real images (tests/data/images), unpacked here.
  realImage(name) {
    const plain = name.replace(/\.gz$/, '');
    return this.write(plain, gunzipSync(readFileSync(join(repoRoot, 'tests', 'data', 'images', name))));
  }

  // The project's sample of a disk with files: N88-BASIC 2D, four files.
  filesSample() {
    this.paths['files.d88'] = join(this.work, 'files.d88');
    execFileSync(join(nativeBuild, 'builder', 'vantrex-sample'), ['--files', this.paths['files.d88']]);
    return this.paths['files.d88'];
  }

  // What `vantrex-files --json --disk N` writes for the image: disk N's
  // files object. A disk without a file system makes the command fail, and
  // still write the object.
  nativeListing(image, disk = 0) {
    let text;
    try {
      text = execFileSync(join(nativeBuild, 'files_tool', 'vantrex-files'),
        ['--json', '--disk', String(disk), image], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch (error) {
      text = error.stdout;
    }
    return JSON.parse(text).disks[0].files;
  }

  // The files `vantrex-files -x` writes for disk 0 of the image, by their
  // paths under its folder (with "/" between folders), and its folders. A
  // file read only in part makes the command fail, and is still written.
  nativeExtraction(image) {
    const folder = mkdtempSync(join(this.work, `x-${basename(image)}-`));
    try {
      execFileSync(join(nativeBuild, 'files_tool', 'vantrex-files'), ['-x', '-C', folder, image],
        { stdio: 'ignore' });
    } catch (error) {
      if (error.status !== 1) throw error;
    }
    const files = {};
    const folders = [];
    const walk = (at) => {
      for (const item of readdirSync(at, { withFileTypes: true })) {
        const path = join(at, item.name);
        const name = relative(folder, path).split(/[\\/]/).join('/');
        if (item.isDirectory()) {
          folders.push(name);
          walk(path);
        } else {
          files[name] = readFileSync(path);
        }
      }
    };
    walk(folder);
    return { files, folders };
  }

  remove() {
    rmSync(this.work, { recursive: true, force: true });
  }
}

// A 2D disk of 19 tracks (all that vantrex's windows reach) on which four
// of its files stop, each for another reason:
//   MDAT1 at track 6 R12, which is not there;
//   MDAT2 at track 7 R12, which is there with N 2;
//   MDAT3 at track 8 R3, whose record holds 100 of its 256 bytes;
//   MDAT15 at track 18 R4, inside which the image ends.
// Track 5's R7 has flags set, and track 4's R2 holds Shift_JIS text.
// change(index, sectors) may alter a track's list further.
export const SJIS_TEXT = Buffer.from([0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x20, 0xb1, 0x41]); // テスト ｱA
export function stopsImage(change = () => {}) {
  const tracks = regularTracks(19, 16, 1, (index, sectors) => {
    if (index === 6) sectors.splice(11, 1);
    if (index === 7) sectors[11] = { ...sectors[11], n: 2 };
    if (index === 8) sectors[2] = { ...sectors[2], data: Buffer.alloc(100, 0x5a) };
    if (index === 5) sectors[6] = { ...sectors[6], density: 0x40, deleted: 0x10, status: 0xb0 };
    if (index === 4) {
      const data = Buffer.alloc(256, 0x2e);
      SJIS_TEXT.copy(data, 15);
      sectors[1] = { ...sectors[1], data };
    }
    change(index, sectors);
  });
  const { bytes, offsets } = d88({ name: Buffer.from('STOPS'), tracks });
  return { bytes: bytes.subarray(0, offsets.get('18/4') + 100), offsets };
}
