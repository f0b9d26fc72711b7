// The page's transport (src/web/preload.js) over a stand-in for the window's channel: the preview
// of kept records answered in the compact form (src/app/page_answer.hpp), decoded into the very
// answer the program documents; tests/app/page_answer_test.cpp holds the program's side to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';
import { itemAt, rowCount } from '../../src/web/js/items.js';

const preload = fs.readFileSync(new URL('../../src/web/preload.js', import.meta.url), 'utf8');

function signal() {
  const listeners = [];
  return { connect: (f) => listeners.push(f), emit: (...a) => listeners.forEach((f) => f(...a)) };
}

// The page's api over a channel object `o` (what the window's bridge offers), in a realm of its own.
function pageOn(o) {
  const window = {
    qt: { webChannelTransport: {} },
    QWebChannel: function QWebChannel(_transport, ready) {
      ready({ objects: { korvane: o } });
    },
  };
  const context = { window, document: { readyState: 'complete', addEventListener() {} }, performance, console, setTimeout, MessageChannel };
  vm.createContext(context);
  vm.runInContext(preload, context);
  return window.korvane;
}

// The bridge's side: what it was sent, and each answer given by `answer(call)` as its text.
function channel(answer, { compact = true } = {}) {
  const o = {
    sent: [],
    answered: signal(),
    answeredAt: signal(),
    progress: signal(),
    storeRecords(key, short) {
      this.sent.push(['storeRecords', key, short]);
    },
    store(key, text) {
      this.sent.push(['store', key, text]);
    },
    call(id, op, args) {
      this.sent.push(['call', op, args]);
      setImmediate(() => this.answered.emit(id, true, answer({ op, args })));
    },
    callStored(id, op, head, key, tail) {
      this.sent.push(['callStored', op, head, key, tail]);
      setImmediate(() => this.answered.emit(id, true, answer({ op, head, key, tail })));
    },
  };
  if (compact) {
    o.previewStored = function previewStored(id, key, rules) {
      this.sent.push(['previewStored', key, rules]);
      setImmediate(() => this.answered.emit(id, true, answer({ op: 'preview_rename', key, rules })));
    };
  }
  return o;
}

// The compact form of a documented preview answer, as the program writes it.
function compactOf(answer, perLine = 2) {
  const rows = [];
  const extras = [];
  answer.results.forEach((r, i) => {
    const head = r.path.slice(0, r.path.length - r.old.length);
    const follows =
      r.path.endsWith(r.old) && (head === '' || head.endsWith('/') || head.endsWith('\\')) && r.target === head + r.new;
    rows.push(r.new === r.old ? 0 : r.new, follows ? 0 : r.target, (r.changed ? 1 : 0) + (r.conflict ? 2 : 0));
    if (r.unfit || r.note) extras.push([i, r.unfit || '', r.note || '']);
  });
  // The rows `perLine` a line, as the program writes them (16,384 there).
  const lines = [JSON.stringify([answer.changed, answer.conflicts, answer.results.length])];
  for (let k = 0; k < rows.length; k += 3 * perLine) lines.push(JSON.stringify(rows.slice(k, k + 3 * perLine)));
  lines.push(JSON.stringify(extras));
  return lines.join('\n');
}

/** @param {string} dir @param {string} sep @param {string} name */
const rec = (dir, sep, name) => ({ name, dir, path: dir + sep + name });
/** @param {{name: string, path: string}} r @param {object} rest */
const row = (r, rest) => ({ path: r.path, old: r.name, new: r.name, changed: false, conflict: false, target: r.path, ...rest });
// Across realms only the values count.
const plain = (v) => JSON.parse(JSON.stringify(v));

// Records and the documented preview rows for them, by name.
const previewCases = (() => {
  const a = rec('/k', '/', 'a.txt');
  const b = rec('/k', '/', 'b.txt');
  const odd = rec('/k', '/', 'x\udc80\ud83d\ude00.txt');
  const w = rec('C:\\k', '\\', 'Ç.txt');
  const esc = rec('/k/"q"\\', '/', 'a\n"\u0001\\.txt');
  return [
    ['a kept name, a new one, a conflict', [a, b], (x, y) => [row(x, {}), row(y, { new: 'a.txt', changed: true, conflict: true, target: '/k/a.txt' })]],
    ['a lone surrogate and a pair, in the old and the new name', [odd], (x) => [row(x, { new: 'y\udcff.txt', changed: true, target: '/k/y\udcff.txt' })]],
    ['Windows paths', [w], (x) => [row(x, { new: 'ç.txt', changed: true, target: 'C:\\k\\ç.txt' })]],
    ['a target that does not follow from the path', [a], (x) => [row(x, { new: 'c.txt', changed: true, target: '/elsewhere/c.txt' })]],
    ['a row too long to compute and a note', [a, b], (x, y) => [
      row(x, { new: '', target: '', changed: true, unfit: 'Yeni ad çok uzun.' }),
      row(y, { new: 'b.md', changed: true, target: '/k/b.md', note: 'Klasöre yazılamıyor' }),
    ]],
    ['no records', [], () => []],
    ['many lines of rows', Array.from({ length: 9 }, (_, i) => rec('/k', '/', 'n' + i)), (...xs) => xs.map((x, i) => row(x, i % 2 ? {} : { new: 'm' + i, changed: true, target: '/k/m' + i }))],
    ['quotes, backslashes and controls, written as escapes', [esc], (x) => [row(x, { new: 'b\t"\\\u007f', changed: true, target: '/k/"q"\\/b\t"\\\u007f' })]],
  ];
})();

/** @param {Array<{changed: boolean, conflict: boolean}>} results */
const documentedOf = (results) => ({
  success: true,
  results,
  changed: results.filter((r) => r.changed).length,
  conflicts: results.filter((r) => r.conflict).length,
});

test('the compact preview answer decodes to the documented one', async () => {
  for (const [name, records, rows] of previewCases) {
    const results = rows(...records);
    const documented = {
      success: true,
      results,
      changed: results.filter((r) => r.changed).length,
      conflicts: results.filter((r) => r.conflict).length,
    };
    const o = channel(() => compactOf(documented));
    const api = pageOn(o);
    const list = Object.freeze(records.map((r) => ({ ...r })));
    const rules = { mode: 'regex', find: 'x', replace: 'y' };
    assert.deepEqual(plain(await api.preview_rename(list, rules)), documented, name);
    // A second keystroke names the records kept: they cross once.
    assert.deepEqual(plain(await api.preview_rename(list, rules)), documented, name);
    const stores = o.sent.filter((s) => s[0] === 'storeRecords' || s[0] === 'store');
    assert.equal(stores.length, 1, name);
    assert.deepEqual(o.sent.filter((s) => s[0] === 'previewStored').map((s) => s[2]), [JSON.stringify(rules), JSON.stringify(rules)], name);
  }
});

// The page's api over the test transport: each call answered with the line `answer(op, args)`.
function pageOnLines(answer) {
  const window = { __korvaneTransport: (op, args) => answer(op, args) };
  const context = { window, document: { readyState: 'complete', addEventListener() {} }, performance, console, setTimeout, MessageChannel };
  vm.createContext(context);
  vm.runInContext(preload, context);
  return window.korvane;
}

test('the preview in columns reads back row by row as the documented answer, by every road', async () => {
  const roads = [
    ['the compact answer', (documented) => pageOn(channel(() => compactOf(documented)))],
    ['the documented answer where the compact one is asked', (documented) => pageOn(channel(() => JSON.stringify(documented)))],
    ['a channel without the compact preview', (documented) => pageOn(channel(() => JSON.stringify(documented), { compact: false }))],
    ['the test transport', (documented) => pageOnLines(() => JSON.stringify({ ok: true, value: documented }))],
  ];
  for (const [road, page] of roads) {
    for (const [name, records, rows] of previewCases) {
      const documented = documentedOf(rows(...records));
      const list = Object.freeze(records.map((r) => ({ ...r })));
      const c = await page(documented).preview_columns(list, { mode: 'regex', find: 'x', replace: 'y' });
      const what = road + ': ' + name;
      assert.equal(c.success, true, what);
      assert.equal(rowCount(c), records.length, what);
      assert.deepEqual(plain(Array.from({ length: rowCount(c) }, (_, i) => itemAt(c, i))), documented.results, what);
      assert.deepEqual([c.changed, c.conflicts], [documented.changed, documented.conflicts], what);
      // Only the targets that do not follow from the path are held as texts of their own.
      const told = documented.results.flatMap((r, i) => (r.target === r.path.slice(0, r.path.length - r.old.length) + r.new ? [] : [i]));
      assert.deepEqual([...c.targets.keys()], told, what);
      assert.equal(c.records, list, what);
      // From the compact answer, only a new name written with an escape is a text of its own; the
      // others are read from the answer where they stand.
      if (road === 'the compact answer') {
        const apart = documented.results.flatMap((r, i) => (r.new !== r.old && JSON.stringify(r.new).includes('\\') ? [i] : []));
        assert.deepEqual([...c.names.keys()], apart, what);
      }
    }
  }
  // Rows whose path or old name are not those of their record keep their own.
  const list = Object.freeze([rec('/k', '/', 'a.txt')]);
  const documented = documentedOf([{ path: '/k/./a.txt', old: 'A.txt', new: 'b.txt', changed: true, conflict: false, target: '/k/./b.txt' }]);
  const c = await pageOnLines(() => JSON.stringify({ ok: true, value: documented })).preview_columns(list, {});
  assert.deepEqual(plain(itemAt(c, 0)), documented.results[0]);
});

test('a preview in columns that fails is the failure, a broken compact one fails the call', async () => {
  const list = Object.freeze([rec('/k', '/', 'a.txt')]);
  const failed = { success: false, error: 'Kural geçersiz.' };
  assert.deepEqual(plain(await pageOn(channel(() => JSON.stringify(failed))).preview_columns(list, {})), failed);
  assert.deepEqual(plain(await pageOnLines(() => JSON.stringify({ ok: true, value: failed })).preview_columns(list, {})), failed);
  for (const [name, text] of [
    ['a flag that is not a number', '[0,0,1]\n[0,0,"1"]\n[]'],
    ['an extra past the rows', '[0,0,1]\n[0,0,0]\n[[1,"x",""]]'],
    ['an extra before the rows', '[0,0,1]\n[0,0,0]\n[[-1,"x",""]]'],
    ['an escape JSON does not have', '[0,0,1]\n["a\\x",0,1]\n[]'],
    ['a text not closed', '[0,0,1]\n["a,0,1]\n[]'],
    ['a control character in a text', '[0,0,1]\n["a\tb",0,1]\n[]'],
    ['a number for a new name', '[0,0,1]\n[1,0,1]\n[]'],
    ['a flag that is no number', '[0,0,1]\n[0,0,]\n[]'],
    ['an empty line of rows', '[0,0,1]\n[]\n[]'],
    ['no new line after the rows', '[0,0,1]\n[0,0,1][]'],
    ['a row count that is not the records\'', '[0,0,2]\n[0,0,0]\n[]'],
  ]) {
    await assert.rejects(pageOn(channel(() => text)).preview_columns(list, {}), /Programdan okunamayan bir yanıt geldi/, name);
  }
});

test('a documented answer passes as it is, a broken compact one fails the call', async () => {
  const list = Object.freeze([rec('/k', '/', 'a.txt')]);
  const failed = { success: false, error: 'Kural geçersiz.' };
  assert.deepEqual(plain(await pageOn(channel(() => JSON.stringify(failed))).preview_rename(list, {})), failed);
  const broken = [
    ['rows not three per record', '[0,0,1]\n[0,0]\n[]'],
    ['a flag that is not a number', '[0,0,1]\n[0,0,"1"]\n[]'],
    ['an extra past the rows', '[0,0,1]\n[0,0,0]\n[[1,"x",""]]'],
    ['more rows than records', '[0,0,1]\n[0,0,0,0,0,0]\n[]'],
    ['a row count that is not the records\'', '[0,0,2]\n[0,0,0]\n[]'],
    ['no line of extras', '[0,0,1]\n[0,0,0]'],
    ['a line more', '[0,0,1]\n[0,0,0]\n[]\n[]'],
    ['not JSON', '[0,0,1]\n[0,0,0\n[]'],
  ];
  for (const [name, text] of broken) {
    await assert.rejects(pageOn(channel(() => text)).preview_rename(list, {}), /Programdan okunamayan bir yanıt geldi/, name);
  }
});

test('a channel without the compact preview gets the whole request', async () => {
  const documented = { success: true, results: [], changed: 0, conflicts: 0 };
  const o = channel(() => JSON.stringify(documented), { compact: false });
  const list = Object.freeze([rec('/k', '/', 'a.txt')]);
  assert.deepEqual(plain(await pageOn(o).preview_rename(list, { mode: 'x' })), documented);
  const stored = o.sent.find((s) => s[0] === 'callStored');
  assert.deepEqual(stored, ['callStored', 'preview_rename', '[', 1, ',{"mode":"x"}]']);
});

// The compact form of a documented listing, as the program writes it.
function compactListing(answer) {
  const dirs = [];
  const rows = [];
  for (const f of answer.files) {
    let d = dirs.indexOf(f.dir);
    if (d < 0) d = dirs.push(f.dir) - 1;
    const p = f.path === f.dir + '/' + f.name ? 0 : f.path === f.dir + '\\' + f.name ? 1 : f.path;
    const dot = f.name.lastIndexOf('.');
    const ext = dot > 0 && dot < f.name.length - 1 ? f.name.slice(dot) : '';
    const e = f.ext === ext && f.stem + f.ext === f.name ? 0 : [f.stem, f.ext];
    rows.push(d, f.name, f.size, p, e);
  }
  return JSON.stringify(['folder' in answer ? answer.folder : null, dirs, rows]);
}

test('the compact listing decodes to the documented one', async () => {
  const file = (dir, sep, name, stem, ext, size = 3) => ({ path: dir + sep + name, name, stem, ext, dir, size });
  const cases = [
    ['names with and without an extension', { success: true, files: [
      file('/k', '/', 'a.tar.gz', 'a.tar', '.gz'),
      file('/k', '/', '.profile', '.profile', ''),
      file('/k', '/', 'a.', 'a.', ''),
      file('/k/alt', '/', 'x', 'x', '', 0),
    ], folder: '/k' }],
    ['Windows paths and lone surrogates', { success: true, files: [
      file('C:\\k', '\\', 'b\udc80.txt', 'b\udc80', '.txt'),
      file('C:\\k', '\\', 'ç😀.md', 'ç😀', '.md', 2 ** 40),
    ], folder: 'C:\\k' }],
    ['picked files: no folder, a path of its own, a split of its own', { success: true, files: [
      { path: '/k//a.txt', name: 'a.txt', stem: 'a', ext: '.txt', dir: '/k/', size: 1 },
      { path: '/k/b.txt', name: 'b.txt', stem: 'b.txt', ext: '', dir: '/k', size: 1 },
    ] }],
    ['no files', { success: true, files: [], folder: '/k' }],
  ];
  for (const [name, documented] of cases) {
    const o = channel(() => compactListing(documented));
    o.listPage = function listPage(id, op, args) {
      this.sent.push(['listPage', op, args]);
      setImmediate(() => this.answered.emit(id, true, compactListing(documented)));
    };
    const api = pageOn(o);
    assert.deepEqual(plain(await api.list_folder('/k', true)), documented, name);
    assert.deepEqual(plain(await api.list_files(['/k/a'])), documented, name);
    assert.deepEqual(o.sent, [['listPage', 'list_folder', '["/k",true]'], ['listPage', 'list_files', '[["/k/a"]]']], name);
  }
  const failed = { success: false, error: 'Klasör bulunamadı.' };
  const o = channel(() => JSON.stringify(failed));
  o.listPage = o.call;
  assert.deepEqual(plain(await pageOn(o).list_folder('/none', false)), failed);
  for (const [name, text] of [
    ['rows not five per file', '[null,["/k"],[0,"a",1,0]]'],
    ['a folder index past the folders', '[null,["/k"],[1,"a",1,0,0]]'],
    ['a path of no kind', '[null,["/k"],[0,"a",1,2,0]]'],
    ['a split that is not a pair', '[null,["/k"],[0,"a",1,0,["a"]]]'],
  ]) {
    const b = channel(() => text);
    b.listPage = b.call;
    await assert.rejects(pageOn(b).list_folder('/k', false), /Programdan okunamayan bir yanıt geldi/, name);
  }
});

test('a preview of the listed records names them; any other list is sent, and lets them go', async () => {
  const listing = { success: true, files: [
    { path: '/k/a.txt', name: 'a.txt', stem: 'a', ext: '.txt', dir: '/k', size: 1 },
    { path: '/k/b.txt', name: 'b.txt', stem: 'b', ext: '.txt', dir: '/k', size: 1 },
  ], folder: '/k' };
  const empty = { success: true, results: [], changed: 0, conflicts: 0 };
  const o = channel(({ op }) => (op === 'preview_rename' ? JSON.stringify(empty) : compactListing(listing)));
  o.previewStored = function previewStored(id, key, rules) {
    this.sent.push(['previewStored', key, rules]);
    // The answer for the records the program holds under `key`: here, none to decode against.
    setImmediate(() => this.answered.emit(id, true, JSON.stringify(empty)));
  };
  o.listPage = function listPage(id, op, args, key) {
    this.sent.push(['listPage', key]);
    setImmediate(() => this.answered.emit(id, true, compactListing(listing)));
  };
  const api = pageOn(o);
  const { files } = await api.list_folder('/k', false);
  const asSent = (fs) => Object.freeze(fs.map((f) => ({ name: f.name, dir: f.dir, path: f.path })));
  await api.preview_rename(asSent(files), {});
  await api.preview_rename(asSent([...files].reverse()), {});
  await api.preview_rename(asSent(files), {});
  const withDetails = Object.freeze(files.map((f) => ({ name: f.name, dir: f.dir, path: f.path, details: {} })));
  const listedKey = o.sent[0][1];
  const { files: again } = await api.list_folder('/k', false);
  await api.preview_rename(withDetails, {});
  await api.preview_rename(asSent(again), {});
  const steps = o.sent.map((s) => (s[0] === 'listPage' ? 'list ' + s[1] : s[0] === 'previewStored' ? 'preview ' + s[1] : s[0] + ' ' + s[1]));
  const k = listedKey;
  assert.deepEqual(steps, [
    `list ${k}`,
    `preview ${k}`, // the listing's own records: nothing sent
    `storeRecords ${k + 1}`, // another order is sent...
    `preview ${k + 1}`,
    `storeRecords ${k + 2}`, // ...and the listing's records, let go with it, are sent again
    `preview ${k + 2}`,
    `list ${k + 3}`,
    `store ${k + 4}`, // records with details are never the listing's
    `preview ${k + 4}`,
    `storeRecords ${k + 5}`, // the store let the new listing's records go
    `preview ${k + 5}`,
  ]);
});

test('a run of the kept preview names it and its rows; any call that lets it go in between is seen', async () => {
  const records = [rec('/k', '/', 'a.txt'), rec('/k', '/', 'b.txt')];
  const documented = {
    success: true,
    results: records.map((r) => row(r, { new: 'x' + r.name, changed: true, target: '/k/x' + r.name })),
    changed: 2,
    conflicts: 0,
  };
  const ran = { success: true, renamed: 2, errors: [], message: '2 dosya yeniden adlandırıldı.' };
  const withRuns = (o) => {
    o.applyStored = function applyStored(id, key, rows) {
      this.sent.push(['applyStored', key, rows]);
      setImmediate(() => this.answered.emit(id, true, JSON.stringify(ran)));
    };
    return o;
  };
  const list = Object.freeze(records.map((r) => ({ ...r })));
  const previewed = async (o) => {
    const api = pageOn(o);
    assert.equal(api.kept_preview(), 0, 'nothing kept before a preview');
    await api.preview_rename(list, {});
    return api;
  };

  // The compact answer's preview is kept under its call; its rows go as ranges.
  const o = withRuns(channel(({ op }) => (op === 'preview_rename' ? compactOf(documented) : 'true')));
  const api = await previewed(o);
  const token = api.kept_preview();
  assert.ok(token > 0);
  await api.window_close_guard(true); // the window's own calls leave it kept
  assert.equal(api.kept_preview(), token);
  const cases = [
    ['every row', [0, 1], '0-1'],
    ['rows apart and runs', [0, 2, 3, 4, 7, 9, 10], '0,2-4,7,9-10'],
    ['one row', [5], '5'],
  ];
  for (const [name, rows, text] of cases) {
    o.sent.length = 0;
    assert.deepEqual(plain(await api.apply_preview(token, Int32Array.from(rows))), ran, name);
    assert.deepEqual(o.sent, [['applyStored', token, text]], name);
  }
  assert.equal(api.kept_preview(), 0, 'a run lets it go');

  // Calls that let the program's kept preview go let the page's go too.
  const lettingGo = [
    ['a listing', (a) => a.list_folder('/k', false)],
    ['a run of items', (a) => a.apply_rename([])],
    ['a preview of other records', (a) => a.preview_rename(Object.freeze([rec('/k', '/', 'c.txt')]), {})],
  ];
  for (const [name, call] of lettingGo) {
    const a = await previewed(withRuns(channel(({ op }) => (op === 'preview_rename' ? compactOf(documented) : '{"success":true,"files":[]}'))));
    assert.ok(a.kept_preview() > 0, name);
    await call(a).catch(() => {});
    assert.equal(a.kept_preview(), 0, name);
  }

  // A documented answer, or a program without runs of kept previews: nothing kept.
  assert.equal((await previewed(withRuns(channel(() => JSON.stringify(documented))))).kept_preview(), 0);
  assert.equal((await previewed(channel(() => compactOf(documented)))).kept_preview(), 0);
});
