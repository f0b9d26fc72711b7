// The page's modules against the picture of their layers at the top of main.js: every module is in
// the picture, type-checked, opens with a comment saying its job, and imports only from rows below
// its own or from a module to its right in its own row; and the imports, followed through, never
// come back to where they started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../src/web/js');
const modules = fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort();
const source = Object.fromEntries(modules.map((m) => [m, fs.readFileSync(path.join(dir, m), 'utf8')]));

// Rows of the picture, top first: "//   <layer>  a.js b.js", continued by lines that name more modules.
function picture() {
  const rows = [];
  for (const line of source['main.js'].split('\n')) {
    if (!line.startsWith('//')) {
      if (rows.length > 0) break;
      continue;
    }
    const m = /^\/\/\s{3}(\w+)\s+((?:[\w-]+\.js\s*)+)/.exec(line);
    if (m) rows.push({ layer: m[1], modules: m[2].trim().split(/\s+/) });
  }
  return rows;
}

/** The modules of the page that `m` imports, in its import lines. */
function importsOf(m) {
  const out = [];
  for (const match of source[m].matchAll(/^import\s[^;]*?from\s+'\.\/([\w-]+\.js)';/gms)) out.push(match[1]);
  for (const match of source[m].matchAll(/\bimport\(\s*'\.\/([\w-]+\.js)'\s*\)/g)) out.push(match[1]);
  return out;
}

test('every module is in the picture of the layers, once', () => {
  const rows = picture();
  assert.ok(rows.length >= 3, 'the picture is found in main.js');
  const placed = rows.flatMap((r) => r.modules);
  assert.deepEqual([...placed].sort(), modules);
});

test('every module is type-checked and says its job first', () => {
  for (const m of modules) {
    const lines = source[m].split('\n');
    assert.equal(lines[0], '// @ts-check', m);
    assert.match(lines[1], /^\/\/ \S.{20,}/, m + ' opens with a comment saying its job');
  }
});

test('imports go down the layers, or rightwards within a row', () => {
  const rank = new Map();
  picture().forEach((row, r) => row.modules.forEach((m, k) => rank.set(m, [r, k])));
  for (const m of modules) {
    const [row, col] = rank.get(m);
    for (const dep of importsOf(m)) {
      assert.ok(rank.has(dep), `${m} imports ${dep}, which is not a module of the page`);
      const [depRow, depCol] = rank.get(dep);
      assert.ok(depRow > row || (depRow === row && depCol > col), `${m} imports ${dep}, above it or to its left`);
    }
  }
});

test('no module reaches itself through its imports', () => {
  const state = new Map(); // 1: on the path being followed, 2: done
  const visit = (m, trail) => {
    if (state.get(m) === 2) return;
    assert.notEqual(state.get(m), 1, 'import circle: ' + [...trail, m].join(' → '));
    state.set(m, 1);
    for (const dep of importsOf(m)) visit(dep, [...trail, m]);
    state.set(m, 2);
  };
  for (const m of modules) visit(m, []);
});

test('the import lines are read as they are written', () => {
  // A guard on the reader above: main.js imports every layer directly or through others.
  assert.ok(importsOf('main.js').includes('context.js'));
  assert.ok(importsOf('apply.js').includes('keyboard.js'));
});
