// The page is compiled from the same CMake targets as the programs: a source
// that a developer adds to one of the libraries the page links (the reader,
// the plan, the platform layer, vantrex-info's inspection) is compiled into
// the page without anyone touching web/. Checked on a copy of the tree with a
// new source in each library, by configuring the web build (no compiling)
// and reading what CMake's file API says the page's program is built from.
//
// Needs Emscripten's emcmake, as web/build.sh does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
// Each library's folder and target.
const LIBRARIES = [['image', 'vantrex_image'], ['plan', 'vantrex_plan'],
  ['platform', 'vantrex_platform'], ['info', 'vantrex_info']];
const SCRATCH = 'scratch_source.cpp';

// The tree as a developer has it, without build folders and installed
// packages.
function copyTree(to) {
  cpSync(repoRoot, to, {
    recursive: true,
    filter: (path) => {
      const name = basename(path);
      return name !== 'node_modules' && !(resolve(path, '..') === resolve(repoRoot) &&
        (name === '.git' || name.startsWith('build')));
    },
  });
}

// Every source compiled into the target and the targets it links, by the
// configured build's file API reply.
function compiledSources(build, targetName) {
  const reply = join(build, '.cmake', 'api', 'v1', 'reply');
  const readReply = (name) => JSON.parse(readFileSync(join(reply, name), 'utf8'));
  const index = readReply(readdirSync(reply).find((name) => name.startsWith('index-')));
  const codemodel = readReply(index.objects.find((object) => object.kind === 'codemodel').jsonFile);
  const targets = new Map(codemodel.configurations[0].targets.map((target) =>
    [target.id, { name: target.name, ...readReply(target.jsonFile) }]));
  const start = [...targets.values()].find((target) => target.name === targetName);
  assert.ok(start, `the web build has no target ${targetName}`);
  const sources = new Set();
  const seen = new Set();
  const visit = (target) => {
    if (seen.has(target.id)) return;
    seen.add(target.id);
    for (const source of target.sources ?? []) {
      if (source.compileGroupIndex !== undefined) {
        sources.add(resolve(codemodel.paths.source, source.path));
      }
    }
    for (const dependency of target.dependencies ?? []) visit(targets.get(dependency.id));
  };
  visit(start);
  return sources;
}

test('a source added to a library the page links is compiled into the page', () => {
  const work = mkdtempSync(join(tmpdir(), 'vantrex-web-sources-'));
  try {
    const tree = join(work, 'tree');
    copyTree(tree);
    for (const [folder, target] of LIBRARIES) {
      writeFileSync(join(tree, folder, SCRATCH), `int scratchOf_${folder}() { return 0; }\n`);
      appendFileSync(join(tree, folder, 'CMakeLists.txt'),
        `\ntarget_sources(${target} PRIVATE ${SCRATCH})\n`);
    }
    const build = join(work, 'build-web');
    mkdirSync(join(build, '.cmake', 'api', 'v1', 'query'), { recursive: true });
    writeFileSync(join(build, '.cmake', 'api', 'v1', 'query', 'codemodel-v2'), '');
    execFileSync('emcmake', ['cmake', '-S', join(tree, 'web'), '-B', build],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    const compiled = compiledSources(build, 'vantrex_wasm');
    const missed = LIBRARIES.map(([folder]) => join(tree, folder, SCRATCH))
      .filter((source) => !compiled.has(source));
    assert.deepEqual(missed, [], 'new sources the page would not be compiled from');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
