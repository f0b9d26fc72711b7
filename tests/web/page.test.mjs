// The page against the real runner, in Chromium or in the real window's engine (engines.mjs):
// what a user does, checked on screen and on disk.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { spawnSync } from 'node:child_process';
import { Runner, openOn, makeFolder, namesIn } from './harness.mjs';
import { startEngine, engineName } from './engines.mjs';

// The program's run records (kept while a rename is cut short) go to a folder of the tests' own.
process.env.XDG_STATE_HOME = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-state-'));

let engine;
let runner;
let h; // the page under test with its dialogs and recorded calls
const folders = [];

before(async () => {
  engine = await startEngine();
});
after(async () => {
  await engine.close();
});
beforeEach(async () => {
  runner = new Runner();
  h = await openOn(engine, runner);
});
afterEach(async () => {
  await engine.closePage(h.page);
  await runner.close();
  for (const d of folders.splice(0)) fs.rmSync(d, { recursive: true, force: true });
});

function folder(names) {
  const d = makeFolder(names);
  folders.push(d);
  return d;
}

const ROWS = '#rows .row:not([hidden])';
const rowsOf = (cells) => `${ROWS} ${cells}`;
const screenshot = (page, name) => page.screenshot(name);

// Below, the whole text of a cell is what assistive technology gets: a name cut to its cell
// tells its whole text through the cell's label.

// The texts of `cells` in the shown row whose old name is `oldName` (null: no such row).
function rowCells(oldName, cells) {
  return h.page.evaluate(([o, c]) => {
    const text = (e) => (e.matches('.c-old, .c-new, .c-target') && e.getAttribute('aria-label')) || e.textContent;
    const r = [...document.querySelectorAll('#rows .row:not([hidden])')].find((e) => text(e.querySelector('.c-old')) === o);
    return r ? [...r.querySelectorAll(c)].map(text) : null;
  }, [oldName, cells]);
}

// The whole texts of the cells `sel`, as above.
function names(sel) {
  return h.page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.getAttribute('aria-label') || e.textContent), sel);
}
async function rowCell(oldName, cell) {
  const t = await rowCells(oldName, cell);
  return t ? t[0] : null;
}
function rowClass(oldName) {
  return h.page.evaluate((o) => {
    const text = (e) => (e.matches('.c-old, .c-new, .c-target') && e.getAttribute('aria-label')) || e.textContent;
    const r = [...document.querySelectorAll('#rows .row:not([hidden])')].find((e) => text(e.querySelector('.c-old')) === o);
    return r ? r.className : null;
  }, oldName);
}

// Nothing on its way: no preview, and no listing or run (which hold the progress bar while they
// last; a listing just asked for would otherwise pass for settled with the old rows still shown).
async function settled() {
  await h.page.waitFor(() => {
    const t = document.getElementById('table');
    return (
      t.getAttribute('aria-busy') === 'false' &&
      document.getElementById('progress-wrap').hidden &&
      !document.querySelector('#rows .row.pending:not([hidden])')
    );
  });
}

async function chooseFolder(dir) {
  h.dialogs.select_folder = () => dir;
  await h.page.click('#pick-folder');
  await h.page.waitFor((d) => document.getElementById('source-path').textContent === d, dir);
  await settled();
}

const waitText = (sel, text) =>
  h.page.waitFor(([s, t]) => document.querySelector(s) && document.querySelector(s).textContent === t, [sel, text]);

// A listed folder of `names` with a prefix rule set.
async function listedWithPrefix(names, prefix) {
  const dir = folder(names);
  await chooseFolder(dir);
  await h.page.fill('#prefix', prefix);
  await settled();
  return dir;
}

async function setRegex(find, replace) {
  await h.page.check('input[name="mode"][value="regex"]');
  await h.page.fill('#find', find);
  await h.page.fill('#replace', replace);
  await settled();
}

function texts(sel) {
  return h.page.texts(sel);
}

function noProblems() {
  assert.deepEqual(h.problems, [], 'console errors, CSP reports or dialogs on the page');
}

test('a whole batch: list, regex rule, conflict, apply, relist, undo', async () => {
  const dir = folder(['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  await chooseFolder(dir);
  assert.equal(await h.page.count(ROWS), 4);
  assert.match(await h.page.text('#source-count'), /4 dosya/);

  await setRegex('IMG_(\\d+)', 'tatil_\\1');
  assert.deepEqual(await rowCells('IMG_001.jpg', '.c-new, .status-word'), ['tatil_001.jpg', 'Değişecek']);
  assert.deepEqual(await rowCells('IMG_002.jpg', '.c-new, .status-icon, .status-word'), ['tatil_002.jpg', '⚠', 'Çakışma']);
  assert.match(await rowClass('IMG_002.jpg'), /\bconflict\b/);
  assert.equal(await rowCell('IMG_002.jpg', '.c-target'), path.join(dir, 'tatil_002.jpg'));
  const counts = await h.page.text('#counts');
  // tatil_002.jpg keeps its name, but the row before it has already claimed that target.
  assert.match(counts, /4 dosya · 2 değişecek · ⚠ 2 çakışma/);

  await h.page.check('input[name="view"][value="conflicts"]');
  assert.deepEqual(await names(rowsOf('.c-old')), ['IMG_002.jpg', 'tatil_002.jpg']);
  await h.page.check('input[name="view"][value="changed"]');
  assert.deepEqual(await names(rowsOf('.c-old')), ['IMG_001.jpg', 'IMG_002.jpg']);
  await h.page.check('input[name="view"][value="all"]');
  await screenshot(h.page, '01-preview-conflict');

  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '2 dosyanın adı değişecek.');
  // Of the two conflicting rows only IMG_002.jpg is applied; tatil_002.jpg keeps its name.
  assert.match(await h.page.text('#confirm-conflicts'), /^1 satırda çakışma var\..*Çakışan 1 satırın adı zaten değişmiyor; ona dokunulmaz\.$/);
  await screenshot(h.page, '02-confirm');
  await h.page.click('#confirm-ok');

  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '1 dosya yeniden adlandırıldı. 1 hata.');
  // The error names the folder too and leads to the row of the file that kept its name.
  assert.deepEqual(await texts('#result-errors li'), [`Çakışma: tatil_002.jpg — ${dir} Satıra git`]);
  assert.deepEqual(namesIn(dir), ['IMG_002.jpg', 'notes.txt', 'tatil_001.jpg', 'tatil_002.jpg']);
  await settled();
  assert.deepEqual(await names(rowsOf('.c-old')), ['IMG_002.jpg', 'notes.txt', 'tatil_001.jpg', 'tatil_002.jpg']);
  await screenshot(h.page, '03-applied');

  // Undo from the keyboard, outside any text field.
  await h.page.focus('#viewport');
  await h.page.press('Control+z');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '1 dosya eski adına döndürülecek.');
  await h.page.press('Enter');
  await h.page.waitFor(() => document.getElementById('result-message').textContent.startsWith('Geri alındı.'));
  assert.equal(await h.page.text('#result-message'), 'Geri alındı. 1 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  assert.equal(await h.page.disabled('#undo'), true);

  await h.page.click('#open-folder');
  assert.deepEqual(h.calls.filter((c) => c.op === 'open_folder').map((c) => c.args), [[dir]]);
  noProblems();
});

// A stand-in for the window's channel object, in the page before it loads: the calls go to the
// runner as the test transport sends them, but the preview of stored records comes back in the
// compact form and its rows are kept, so that the page's run of them names the rows alone, as it
// does in the window (src/shell/channel_bridge.hpp); the stand-in makes those rows the run's items.
function keptPreviewChannel() {
  const forward = (op, args) => window.__korvaneForward(op, args);
  delete window.__korvaneTransport;
  const signal = () => {
    const l = [];
    return { connect: (f) => l.push(f), emit: (...a) => l.forEach((f) => f(...a)) };
  };
  let records = null;
  let kept = null;
  window.__keptRuns = [];
  const o = {
    answered: signal(),
    answeredAt: signal(),
    progress: signal(),
    reply(id, line) {
      const a = JSON.parse(line);
      o.answered.emit(id, a.ok, a.ok ? JSON.stringify(a.value) : a.error);
    },
    call(id, op, args) {
      if (!['read_details', 'find_interrupted', 'open_folder', 'stop_rename'].includes(op) && !op.startsWith('window_')) kept = null;
      forward(op, args).then((line) => o.reply(id, line));
    },
    store(key, text) {
      records = { key, list: JSON.parse(text) };
      kept = null;
    },
    storeRecords(key, short) {
      const [sep, dirs, parts] = JSON.parse(short);
      const list = [];
      for (let i = 0; i < parts.length; i += 2) list.push({ name: parts[i + 1], dir: dirs[parts[i]], path: dirs[parts[i]] + sep + parts[i + 1] });
      records = { key, list };
      kept = null;
    },
    callStored(id, op, head, key, tail) {
      kept = null;
      forward(op, head + JSON.stringify(records.list) + tail).then((line) => o.reply(id, line));
    },
    previewStored(id, key, rules) {
      kept = null;
      forward('preview_rename', '[' + JSON.stringify(records.list) + ',' + rules + ']').then((line) => {
        const a = JSON.parse(line);
        if (!a.ok || !a.value.success) {
          o.reply(id, line);
          return;
        }
        const v = a.value;
        kept = { id, results: v.results };
        const rows = [];
        const extras = [];
        v.results.forEach((r, i) => {
          rows.push(r.new === r.old ? 0 : r.new, r.target, (r.changed ? 1 : 0) + (r.conflict ? 2 : 0));
          if (r.unfit || r.note) extras.push([i, r.unfit || '', r.note || '']);
        });
        const lines = [JSON.stringify([v.changed, v.conflicts, v.results.length])];
        if (rows.length) lines.push(JSON.stringify(rows));
        lines.push(JSON.stringify(extras));
        o.answered.emit(id, true, lines.join('\n'));
      });
    },
    applyStored(id, key, rows) {
      const p = kept && kept.id === key ? kept : null;
      kept = null;
      window.__keptRuns.push(rows);
      if (!p) {
        o.answered.emit(id, false, 'no such preview');
        return;
      }
      const items = [];
      for (const part of rows.split(',')) {
        const [a, b] = part.split('-').map(Number);
        for (let i = a; i <= (b === undefined ? a : b); i++) items.push({ path: p.results[i].path, new: p.results[i].new });
      }
      forward('apply_rename', JSON.stringify([items])).then((line) => o.reply(id, line));
    },
  };
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function QWebChannel(_transport, ready) {
    ready({ objects: { korvane: o } });
  };
}

// The same batch as above, its run going by the rows of the kept preview: the same question, the
// same outcome on screen and on disk, the same undo. (In the window the real channel is there,
// which this stand-in would not replace.)
test('a run of the kept preview names its rows, with the outcome and undo of a run of its items', { skip: engineName === 'window' ? 'the window brings its own channel' : false }, async () => {
  await engine.closePage(h.page);
  h = await openOn(engine, runner, { init: keptPreviewChannel });
  const dir = folder(['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  await chooseFolder(dir);
  await setRegex('IMG_(\\d+)', 'tatil_\\1');
  assert.deepEqual(await rowCells('IMG_002.jpg', '.c-new, .status-icon, .status-word'), ['tatil_002.jpg', '⚠', 'Çakışma']);

  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '2 dosyanın adı değişecek.');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '1 dosya yeniden adlandırıldı. 1 hata.');
  assert.deepEqual(await texts('#result-errors li'), [`Çakışma: tatil_002.jpg — ${dir} Satıra git`]);
  assert.deepEqual(namesIn(dir), ['IMG_002.jpg', 'notes.txt', 'tatil_001.jpg', 'tatil_002.jpg']);
  assert.deepEqual(await h.page.evaluate(() => window.__keptRuns), ['0-1'], 'the run named the two rows of the preview');
  assert.equal(h.calls.filter((c) => c.op === 'apply_rename').length, 1);
  await settled();
  assert.deepEqual(await names(rowsOf('.c-old')), ['IMG_002.jpg', 'notes.txt', 'tatil_001.jpg', 'tatil_002.jpg']);

  // The undo is a run of items (the renamed files back under their old names).
  await h.page.click('#undo');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '1 dosya eski adına döndürülecek.');
  await h.page.click('#confirm-ok');
  await h.page.waitFor(() => document.getElementById('result-message').textContent.startsWith('Geri alındı.'));
  assert.equal(await h.page.text('#result-message'), 'Geri alındı. 1 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  assert.deepEqual(h.calls.filter((c) => c.op === 'apply_rename').at(-1).args, [[{ path: path.join(dir, 'tatil_001.jpg'), new: 'IMG_001.jpg' }]]);
  assert.equal(await h.page.disabled('#undo'), true);
  noProblems();
});

test('leftover temporary names are offered back their old names', async () => {
  const dir = folder(['.__kv_3__rapor.docx', 'a.txt']);
  await chooseFolder(dir);
  await h.page.waitVisible('#recovery');
  assert.match(await h.page.text('#recovery'), /1 dosya geçici adda duruyor \(ör\. \.__kv_3__rapor\.docx → rapor\.docx\)/);
  // Kept out of the batch until it has its name back.
  assert.equal(await rowCell('.__kv_3__rapor.docx', '.status-word'), 'Hariç');
  await screenshot(h.page, '04-recovery');
  await h.page.click('#recovery-run');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '1 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['a.txt', 'rapor.docx']);
  await h.page.waitHidden('#recovery');
  noProblems();
});

// Text contrast by WCAG AA (4.5:1, 3:1 for large text) over the composited background, and an
// accessible name for every control, in a state that shows every kind of row and message.
async function accessibilityProblems() {
  return h.page.evaluate(() => {
    const parse = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/);
      if (!m) return [0, 0, 0, 0];
      const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    };
    const over = (top, under) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
    };
    const background = (node) => {
      const layers = [];
      for (let e = node; e; e = e.parentElement) {
        const c = parse(getComputedStyle(e).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] >= 1) break;
      }
      let colour = [255, 255, 255, 1];
      for (const l of layers.reverse()) colour = over(l, colour);
      return colour;
    };
    const lum = (c) => {
      const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
    };
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const e = t.parentElement;
      if (!t.textContent.trim() || !e.getClientRects().length || e.closest('[hidden], .sr-only')) continue;
      if (e.closest('button:disabled, [aria-hidden="true"]')) continue; // disabled controls are exempt
      const s = getComputedStyle(e);
      if (s.visibility === 'hidden') continue;
      const bg = background(e);
      const fg = over(parse(s.color), bg);
      const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
      const ratio = (a + 0.05) / (b + 0.05);
      const size = parseFloat(s.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
      if (ratio < (large ? 3 : 4.5)) out.push(`contrast ${ratio.toFixed(2)}: "${t.textContent.trim().slice(0, 40)}"`);
    }
    for (const c of document.querySelectorAll('input, select, button')) {
      if (!c.getClientRects().length && c.type !== 'radio') continue;
      const named = (c.labels && c.labels.length > 0) || c.getAttribute('aria-label') || (c.tagName === 'BUTTON' && c.textContent.trim());
      if (!named) out.push(`no accessible name: ${c.outerHTML.slice(0, 60)}`);
    }
    return out;
  });
}

test('contrast and control names pass in the busy states', async () => {
  const dir = folder(['a.txt', 'b.txt', 'c.txt', '.__kv_0__d.txt', 'xa.txt']);
  await chooseFolder(dir);
  await h.page.fill('#find', 'a');
  await h.page.fill('#replace', 'b');
  await settled();
  await h.page.focus('#viewport');
  await h.page.press('End');
  await h.page.press('ArrowUp');
  await h.page.press('Space');
  await settled();
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Hariç', 'Çakışma', 'Çakışma', 'Hariç', 'Değişecek']);
  await screenshot(h.page, '10-every-row-kind');
  assert.deepEqual(await accessibilityProblems(), []);
  await h.page.check('input[name="mode"][value="template"]');
  await h.page.fill('#template', '{num');
  await h.page.fill('#number_digits', 'çok');
  await settled();
  assert.equal(await h.page.visible('#rules-error'), true);
  // The setting is named by its label on the page, the typed text quoted as it was.
  assert.match(await h.page.text('#rules-error-text'), /^“Basamak”.*çok/);
  assert.deepEqual(await accessibilityProblems(), []);
  await screenshot(h.page, '09-template-error');
  noProblems();
});

test('a slow preview shows its progress until the answer, and sends only the keys it reads', async () => {
  let release = null;
  await engine.closePage(h.page);
  h = await openOn(engine, runner, {
    onCall: (op) => (op === 'preview_rename' && release === null ? new Promise((r) => (release = r)) : null),
  });
  const dir = folder(['a.txt', 'b.txt']);
  h.dialogs.select_folder = () => dir;
  await h.page.click('#pick-folder');
  await h.page.waitFor(() => !document.getElementById('progress-wrap').hidden);
  await waitText('#progress-label', 'Önizleme hazırlanıyor…');
  release();
  await settled();
  await h.page.waitHidden('#progress-wrap');
  const sent = h.calls.filter((c) => c.op === 'preview_rename').at(-1).args[0];
  assert.deepEqual(sent, ['a.txt', 'b.txt'].map((n) => ({ name: n, dir, path: path.join(dir, n) })));
  noProblems();
});

test('letter case follows the Turkish rules while their box is ticked, and the default mappings without it', async () => {
  const dir = folder(['tatil listesi.txt', 'IŞIK DIŞI.txt', 'İSTANBUL.txt', 'iğne ırmak.txt']);
  await chooseFolder(dir);
  assert.equal(await h.page.evaluate(() => document.getElementById('case_locale').checked), true, 'on by default');
  const cases = [
    // [case, Turkish rules, old name, new name]
    ['upper', true, 'tatil listesi.txt', 'TATİL LİSTESİ.txt'],
    ['lower', true, 'IŞIK DIŞI.txt', 'ışık dışı.txt'],
    ['lower', true, 'İSTANBUL.txt', 'istanbul.txt'],
    ['title', true, 'iğne ırmak.txt', 'İğne Irmak.txt'],
    ['sentence', true, 'İSTANBUL.txt', 'İstanbul.txt'],
    ['upper', false, 'tatil listesi.txt', 'TATIL LISTESI.txt'],
    ['lower', false, 'İSTANBUL.txt', 'i\u0307stanbul.txt'],
  ];
  for (const [letterCase, turkish, oldName, newName] of cases) {
    await h.page.select('#case', letterCase);
    await h.page.check('#case_locale', turkish);
    await settled();
    assert.equal(await rowCell(oldName, '.c-new'), newName, `${letterCase}, Turkish ${turkish}: ${oldName}`);
    const sent = h.calls.filter((c) => c.op === 'preview_rename').at(-1).args[1];
    assert.equal(sent.case_locale, turkish ? 'tr' : undefined, 'the key is sent only with the box ticked');
  }
  await h.page.check('#case_locale', true);
  await h.page.select('#case', 'upper');
  await settled();
  await h.page.screenshot('14-turkish-case');
  noProblems();
});

test('closing asks first while an undo is pending, and closes at once when nothing is', async () => {
  const dir = folder(['a.txt', 'b.txt']);
  await chooseFolder(dir);
  const closes = () => h.calls.filter((c) => c.op === 'window_close').length;
  const close = () =>
    h.page.evaluate(() => {
      performance.clearMarks('korvane:close-sent');
      window.dispatchEvent(new Event('korvane-close'));
    });
  // The page marks each close it has sent to the window.
  await close();
  await h.page.waitFor(() => performance.getEntriesByName('korvane:close-sent').length === 1);
  assert.equal(await h.page.visible('#confirm'), false, 'nothing to lose: no question');
  assert.equal(closes(), 1);

  await h.page.fill('#prefix', 'x');
  await settled();
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  await settled();
  const guards = h.calls.filter((c) => c.op === 'window_close_guard').map((c) => c.args[0]);
  assert.equal(guards.at(-1), true, 'the window is told an undo is pending');
  await close();
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-title'), 'Pencere kapatılsın mı?');
  assert.match(await h.page.text('#confirm-text'), /geri alma imkânı kalmaz/);
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'confirm-cancel', 'Vazgeç is the default');
  await h.page.click('#confirm-cancel');
  await h.page.waitHidden('#confirm');
  assert.equal(closes(), 1, 'Vazgeç keeps the window');
  await close();
  await h.page.waitVisible('#confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitFor(() => performance.getEntriesByName('korvane:close-sent').length === 1 && !document.getElementById('confirm').open);
  assert.equal(closes(), 2, 'Kapat closes');
  assert.deepEqual(namesIn(dir), ['xa.txt', 'xb.txt']);
  noProblems();
});

test('Vazgeç during a run stops it and puts back what it renamed', async () => {
  let release = null;
  let held = 0;
  await engine.closePage(h.page);
  h = await openOn(engine, runner, {
    // The first run waits here until the test lets it go, after Vazgeç.
    onCall: (op) => (op === 'apply_rename' && held++ === 0 ? new Promise((r) => (release = r)) : null),
  });
  const dir = folder(['a.txt', 'b.txt', 'c.txt']);
  h.dialogs.select_folder = () => dir;
  await h.page.click('#pick-folder');
  await settled();
  await h.page.fill('#prefix', 'yeni_');
  await settled();
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#stop-run');
  assert.equal(await h.page.text('#stop-run'), 'Vazgeç');
  await h.page.click('#stop-run');
  await h.page.waitFor(() => document.getElementById('stop-run').disabled);
  assert.equal(h.calls.filter((c) => c.op === 'stop_rename').length, 1);
  // The program here renames the whole batch (its run was past stopping); the page puts it back.
  release();
  await h.page.waitVisible('#result');
  await settled();
  assert.equal(await h.page.text('#result-message'), 'İşlem durduruldu; yeniden adlandırılan 3 dosya eski adına döndürüldü.');
  assert.deepEqual(namesIn(dir), ['a.txt', 'b.txt', 'c.txt']);
  assert.equal(await h.page.disabled('#undo'), true, 'nothing left to undo');
  assert.equal(await h.page.visible('#stop-run'), false);
  const runs = h.calls.filter((c) => c.op === 'apply_rename');
  assert.equal(runs.length, 2, 'the batch, then the way back');
  // What moved came from the answers: no listing of the batch's paths around the runs.
  assert.equal(h.calls.filter((c) => c.op === 'list_files').length, 0);
  noProblems();
});

test('conveniences: a drop lists, extensions filter, the rows in view switch at once, heads sort, the selection shows', async () => {
  const dir = folder(['a.jpg', 'b.JPG', 'c.txt', 'README']);
  fs.writeFileSync(path.join(dir, 'c.txt'), 'a longer content');
  // A folder dropped on the window is listed; dropped files are listed as picked ones.
  h.dialogs.window_dropped = () => ({ folders: [dir], files: [] });
  await h.page.evaluate(() => window.dispatchEvent(new Event('korvane-drop')));
  await h.page.waitFor((d) => document.getElementById('source-path').textContent === d, dir);
  await settled();
  assert.equal(await h.page.count(ROWS), 4);
  assert.deepEqual(await texts('#ext-filter option'), ['Tüm uzantılar', '.jpg (2)', '.txt (1)', 'uzantısız (1)']);

  await h.page.select('#ext-filter', '.jpg');
  assert.deepEqual(await names(rowsOf('.c-old')), ['a.jpg', 'b.JPG']);
  // The head's box takes out every row in view, and only those; Ctrl+I turns them back.
  await h.page.check('#include-all', false);
  await settled();
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Hariç', 'Hariç']);
  await h.page.select('#ext-filter', '');
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Hariç', 'Hariç', 'Aynı kalacak', 'Aynı kalacak']);
  assert.equal(await h.page.evaluate(() => document.getElementById('include-all').indeterminate), true);
  await h.page.focus('#viewport');
  await h.page.press('Control+i');
  await settled();
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Aynı kalacak', 'Aynı kalacak', 'Hariç', 'Hariç']);
  await h.page.press('Control+a');
  await settled();
  assert.equal(await h.page.evaluate(() => document.getElementById('include-all').checked), true);

  // A click on a head sorts by it; a second turns the direction.
  await h.page.click('.c-size .head-sort');
  await settled();
  assert.equal(await h.page.attr('.row.head .c-size', 'aria-sort'), 'ascending');
  assert.equal((await names(rowsOf('.c-old'))).at(-1), 'c.txt');
  await h.page.click('.c-size .head-sort');
  await settled();
  assert.equal(await h.page.attr('.row.head .c-size', 'aria-sort'), 'descending');
  assert.equal((await names(rowsOf('.c-old')))[0], 'c.txt');
  assert.equal(await h.page.attr('.row.head .h-old', 'aria-sort'), 'none');

  // A clicked row shows as selected without keyboard focus rings.
  await h.page.click('#rows .row:not([hidden]):nth-child(2) .c-size');
  const ring = await h.page.evaluate(() => {
    const r = document.querySelector('#rows .row.active');
    return r ? [getComputedStyle(r).outlineStyle, parseFloat(getComputedStyle(r).outlineWidth)] : null;
  });
  assert.deepEqual(ring, ['solid', 2]);

  h.dialogs.window_dropped = () => ({ folders: [], files: [path.join(dir, 'c.txt')] });
  await h.page.evaluate(() => window.dispatchEvent(new Event('korvane-drop')));
  await h.page.waitFor(() => document.querySelectorAll('#rows .row:not([hidden])').length === 1);
  await settled();
  assert.deepEqual(await names(rowsOf('.c-old')), ['c.txt']);
  noProblems();
});

test('Ctrl+Z right after applying asks for the batch\'s undo, not the last field edit', async () => {
  const dir = await listedWithPrefix(['a.txt'], 'x');
  await h.page.press('Control+Enter');
  await h.page.waitVisible('#confirm');
  await h.page.press('Enter');
  await h.page.waitVisible('#result');
  await settled();
  await h.page.press('Control+z');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-title'), 'Son işlem geri alınsın mı?');
  assert.equal(await h.page.evaluate(() => document.getElementById('prefix').value), 'x');
  await h.page.press('Enter');
  await h.page.waitFor(() => document.getElementById('result-message').textContent.startsWith('Geri alındı.'));
  await settled();
  assert.deepEqual(namesIn(dir), ['a.txt']);
  noProblems();
});

test('screenshots: light and dark, at 1100×740, 900×600 and scale 2, with a Hebrew name and the Turkish case', async () => {
  const dir = folder([]);
  for (const sub of ['tatil 2024', 'אלבום']) fs.mkdirSync(path.join(dir, sub));
  for (const name of ['tatil 2024/ılık deniz.jpg', 'tatil 2024/İSTANBUL gezisi.jpg', 'אלבום/karışık יתעבר abc.txt', 'אלבום/Belge.md']) {
    fs.writeFileSync(path.join(dir, name), '');
  }
  fs.writeFileSync(path.join(dir, 'belge.md'), '');
  await h.page.check('#subfolders');
  await chooseFolder(dir);
  await h.page.select('#case', 'upper');
  await settled();
  assert.equal(await rowCell('ılık deniz.jpg', '.c-new'), 'ILIK DENİZ.jpg');
  await h.page.click('#rows .row:not([hidden]) .c-size');
  try {
    for (const [w, hgt, scale] of [
      [1100, 740, 0],
      [900, 600, 0],
      [1100, 740, 2],
    ].filter(([, , scale]) => !scale || h.page.scales)) {
      await h.page.resize(w, hgt);
      for (const dark of [false, true]) {
        await h.page.look({ dark, scale });
        assert.equal(await h.page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), dark);
        assert.equal(await h.page.evaluate(() => devicePixelRatio), scale || 1);
        await h.page.screenshot(`16-look-${w}x${hgt}${scale ? '-x' + scale : ''}-${dark ? 'dark' : 'light'}`);
      }
    }
    // Dark means dark grounds and light text.
    await h.page.look({ dark: true });
    const [ground, ink] = await h.page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
    assert.equal(ground, 'rgb(11, 17, 32)');
    assert.equal(ink, 'rgb(229, 231, 235)');
  } finally {
    await h.page.look({});
  }
  noProblems();
});

test('Tab goes round the page and round the confirmation, and Enter there answers', async () => {
  const dir = await listedWithPrefix(['a.txt'], 'x');
  await h.page.focus('#apply');
  await h.page.press('Tab');
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'pick-folder', 'from the last control to the first');
  await h.page.press('Shift+Tab');
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'apply');
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  const seen = [];
  for (let i = 0; i < 3; i++) {
    await h.page.press('Tab');
    seen.push(await h.page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(seen, ['confirm-cancel', 'confirm-ok', 'confirm-cancel']);
  await h.page.press('Tab');
  await h.page.press('Enter');
  await h.page.waitVisible('#result');
  assert.deepEqual(namesIn(dir), ['xa.txt']);
  noProblems();
});

test('a target held by a folder is said to be one, and its error keeps its folder and its row', async () => {
  const dir = folder(['a.txt', 'c.txt']);
  fs.mkdirSync(path.join(dir, 'b.txt'));
  await chooseFolder(dir);
  await setRegex('^a', 'b');
  assert.deepEqual(await rowCells('a.txt', '.status-word'), ['Çakışma']);
  const why = await h.page.evaluate(() => document.querySelector('#rows .row.conflict .c-status').title);
  assert.equal(why, 'Diskte bu adı taşıyan başka bir dosya ya da klasör var.');
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  await settled();
  assert.deepEqual(await texts('#result-errors li'), [`Çakışma: b.txt — ${dir} Satıra git`]);
  assert.deepEqual(namesIn(dir), ['a.txt', 'b.txt', 'c.txt']);
  noProblems();
});

test('a folder that cannot be written is said in the preview, before the question', async () => {
  const dir = folder(['a.txt', 'b.txt']);
  // Root passes the permissions: an immutable folder stands for a read-only one there.
  const root = process.getuid && process.getuid() === 0;
  if (root) {
    if (spawnSync('chattr', ['+i', dir]).status !== 0) {
      console.log('skipped: as root only an immutable folder refuses, and chattr +i failed here');
      return;
    }
  } else {
    fs.chmodSync(dir, 0o555);
  }
  try {
    await chooseFolder(dir);
    await h.page.fill('#find', 'a');
    await h.page.fill('#replace', 'c');
    await settled();
    assert.match(await h.page.text('#counts'), /⚠ 1 satırın klasörüne yazılamıyor/);
    const why = await h.page.evaluate(() => document.querySelector('#rows .row .c-status').title);
    assert.match(why, /Klasöre yazılamıyor/);
    await h.page.click('#apply');
    await h.page.waitVisible('#confirm');
    assert.match(await h.page.text('#confirm-conflicts'), /1 satırın klasörüne yazılamıyor/);
    await h.page.click('#confirm-cancel');
  } finally {
    if (root) spawnSync('chattr', ['-i', dir]);
    else fs.chmodSync(dir, 0o755);
  }
  noProblems();
});

test('a missing folder is said plainly', async () => {
  const dir = folder([]);
  await chooseFolder(dir);
  assert.equal(await h.page.text('#empty'), 'Bu klasörde dosya yok.');
  fs.rmdirSync(dir);
  await h.page.click('#relist');
  await h.page.waitVisible('#source-error');
  assert.equal(await h.page.text('#source-error'), 'Klasör bulunamadı.');
  noProblems();
});

test('a rules error is shown beside the rules, the last table kept as stale, then cleared', async () => {
  const dir = folder(['alpha.txt', 'beta.txt']);
  await chooseFolder(dir);
  await setRegex('a$', 'A');
  assert.deepEqual(await names(rowsOf('.c-new')), ['alphA.txt', 'betA.txt']);

  const cases = [
    { field: '#find', bad: '(', good: 'a$' },
    { field: '#number_start', bad: 'x', good: '1' },
  ];
  const fieldsAt = () =>
    h.page.evaluate(() => {
      // Within the rules panel, whatever it is scrolled to.
      const panel = document.getElementById('rules');
      const top = panel.getBoundingClientRect().top - panel.scrollTop;
      return ['#find', '#replace', '#number_start'].map((q) => Math.round(document.querySelector(q).getBoundingClientRect().top - top));
    });
  const before = await fieldsAt();
  for (const c of cases) {
    await h.page.fill(c.field, c.bad);
    await settled();
    // The error shows without moving the fields being typed in.
    assert.deepEqual(await fieldsAt(), before, c.field);
    const error = { isVisible: () => h.page.visible('#rules-error') };
    assert.equal(await error.isVisible(), true, c.field);
    assert.notEqual((await h.page.text('#rules-error-text')).trim(), '', c.field);
    assert.match(await h.page.attr('#table', 'class'), /\bis-stale\b/);
    assert.equal(await h.page.text('#stale-note'), 'Güncel değil');
    assert.deepEqual(await names(rowsOf('.c-new')), ['alphA.txt', 'betA.txt'], c.field);
    assert.equal(await h.page.disabled('#apply'), true);
    if (c.field === '#find') await screenshot(h.page, '05-rules-error');
    await h.page.fill(c.field, c.good);
    await settled();
    assert.equal(await error.isVisible(), false, c.field);
    assert.doesNotMatch(await h.page.attr('#table', 'class'), /\bis-stale\b/);
  }
  await h.page.fill('#find', 'e');
  await settled();
  assert.deepEqual(await names(rowsOf('.c-new')), ['alpha.txt', 'bAta.txt']);
  noProblems();
});

test('file names are shown as text, never as markup', async () => {
  const evil = '<img src=x onerror=alert(1)>.txt';
  const dir = folder([evil, '<b onclick=alert(3)>kalın.txt']);
  await chooseFolder(dir);
  assert.equal(await rowCell(evil, '.c-old'), evil);
  await h.page.fill('#filter', '<img');
  await h.page.waitFor(() => document.querySelectorAll('#rows .row:not([hidden])').length === 1);
  assert.deepEqual(await names(rowsOf('.c-old')), [evil]);
  assert.deepEqual(await names(rowsOf('.c-new')), ['_img src=x onerror=alert(1)_.txt']);
  assert.equal(await h.page.count('#rows img, #rows b, #rows script'), 0);
  await screenshot(h.page, '06-markup-names');
  noProblems(); // no alert dialog opened
});

test('names that are not valid UTF-8 go back to the program byte for byte', async () => {
  const raw = Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x2e, 0x74, 0x78, 0x74]); // "caf\xe9.txt"
  const dir = folder([raw]);
  await chooseFolder(dir);
  await h.page.fill('#prefix', 'x_');
  await settled();
  await h.page.click('#apply');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '1 dosya yeniden adlandırıldı.');
  const names = fs.readdirSync(dir, { encoding: 'buffer' });
  assert.deepEqual(names, [Buffer.concat([Buffer.from('x_'), raw])]);
  noProblems();
});

test('sort order and include switches decide what is sent and how it is numbered', async () => {
  const dir = folder(['file1.txt', 'file10.txt', 'file2.txt']);
  await chooseFolder(dir);
  await h.page.check('#numbering');
  await settled();
  assert.deepEqual(await names(rowsOf('.c-new')), ['001_file1.txt', '002_file10.txt', '003_file2.txt']);

  await h.page.select('#sort', 'natural');
  await settled();
  assert.deepEqual(await names(rowsOf('.c-new')), ['001_file1.txt', '002_file2.txt', '003_file10.txt']);
  await h.page.select('#sort-dir', 'desc');
  await settled();
  assert.deepEqual(await names(rowsOf('.c-old')), ['file10.txt', 'file2.txt', 'file1.txt']);
  await h.page.select('#sort-dir', 'asc');
  await settled();

  // Keyboard: into the table, down to file2.txt, Space switches it off.
  await h.page.focus('#viewport');
  await h.page.press('ArrowDown');
  await h.page.press('Space');
  await settled();
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Değişecek', 'Hariç', 'Değişecek']);
  assert.deepEqual(await names(rowsOf('.c-new')), ['001_file1.txt', 'file2.txt', '002_file10.txt']);
  const lastPreview = h.calls.filter((c) => c.op === 'preview_rename').at(-1);
  assert.deepEqual(lastPreview.args[0].map((f) => f.name), ['file1.txt', 'file10.txt']);
  assert.match(await h.page.text('#counts'), /3 dosya · 2 değişecek · 1 hariç/);
  await screenshot(h.page, '07-excluded');

  await h.page.press('Control+Enter');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '2 dosyanın adı değişecek.');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  const applied = h.calls.filter((c) => c.op === 'apply_rename').at(-1);
  assert.deepEqual(applied.args[0].map((i) => i.new), ['001_file1.txt', '002_file10.txt']);
  assert.deepEqual(namesIn(dir), ['001_file1.txt', '002_file10.txt', 'file2.txt']);
  noProblems();
});

test('picked files are listed in the given order and shown again under their new names', async () => {
  const dir = folder(['b.txt', 'a.txt']);
  h.dialogs.select_files = () => [path.join(dir, 'b.txt'), path.join(dir, 'a.txt')];
  await h.page.press('Control+Shift+O');
  await settled();
  assert.deepEqual(await names(rowsOf('.c-old')), ['b.txt', 'a.txt']);
  await h.page.fill('#suffix', '_v2');
  await settled();
  await h.page.click('#apply');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  await settled();
  assert.deepEqual(namesIn(dir), ['a_v2.txt', 'b_v2.txt']);
  assert.deepEqual(await names(rowsOf('.c-old')), ['b_v2.txt', 'a_v2.txt']);
  noProblems();
});

test('a 100,000-row preview keeps the DOM small and scrolls to the end', async () => {
  const count = 100000;
  const dir = folder([]);
  for (let i = 0; i < count; i++) fs.writeFileSync(path.join(dir, `f${String(i).padStart(6, '0')}.txt`), '');
  // A file that holds the new name of the second row, listed after every f… row.
  fs.writeFileSync(path.join(dir, 'p_f000001.txt'), '');
  await chooseFolder(dir);
  await h.page.fill('#prefix', 'p_');
  await h.page.waitFor(
    () => document.getElementById('counts').textContent.startsWith('100.001 dosya · 100.001 değişecek'),
    null,
    120000,
  );
  await settled();
  const domRows = await h.page.count('#rows .row');
  assert.ok(domRows > 10 && domRows <= 200, `DOM rows: ${domRows}`);
  assert.equal(await h.page.text(rowsOf('.c-new')), 'p_f000000.txt');

  // The second row's jump names row 100.001 in full, and goes there, marked as the selected row.
  const jump = await h.page.evaluate(() => {
    const b = document.querySelectorAll('#rows .row:not([hidden])')[1].querySelector('.jump');
    return [b.textContent, b.scrollWidth <= b.clientWidth, b.getBoundingClientRect().right <= b.closest('.cell').getBoundingClientRect().right + 0.5];
  });
  assert.deepEqual(jump, ['→ 100.001', true, true]);
  await h.page.click('#rows .row:not([hidden]):nth-child(2) .jump');
  await waitText('#active-row .c-old', 'p_f000001.txt');
  assert.equal(await h.page.evaluate(() => getComputedStyle(document.getElementById('active-row')).outlineStyle), 'solid');
  await screenshot(h.page, '08-100k-after-jump');
  try {
    await h.page.look({ dark: true });
    await screenshot(h.page, '08-100k-after-jump-dark');
  } finally {
    await h.page.look({});
  }

  await h.page.focus('#viewport');
  await h.page.press('End');
  await waitText('#active-row .c-old', 'p_f000001.txt');
  await h.page.press('ArrowUp');
  await waitText('#active-row .c-old', 'f099999.txt');
  assert.equal(await h.page.text('#active-row .c-new'), 'p_f099999.txt');
  assert.ok((await h.page.count('#rows .row')) <= 200);
  await screenshot(h.page, '08-100k-end');

  await h.page.fill('#filter', 'f05000');
  await h.page.waitFor(() => document.querySelectorAll('#rows .row:not([hidden])').length === 10);
  assert.equal(await h.page.text(rowsOf('.c-old')), 'f050000.txt');
  noProblems();
});

// Where each shown part of `cells` ends against its cell: true when it lies wholly inside.
function partsInside(part) {
  return h.page.evaluate((sel) => {
    const out = [];
    for (const e of document.querySelectorAll(sel)) {
      if (!e.closest('.row:not([hidden])')) continue;
      const cell = e.closest('.cell').getBoundingClientRect();
      const r = e.getBoundingClientRect();
      out.push(r.left >= cell.left - 0.5 && r.right <= cell.right + 0.5 && r.width > 0);
    }
    return out;
  }, part);
}

// Controls whose text is wider than the control itself, or that reach past the toolbar.
function clippedControls() {
  return h.page.evaluate(() => {
    const out = [];
    const bar = document.querySelector('.toolbar').getBoundingClientRect();
    for (const e of document.querySelectorAll('.toolbar label:not(.sr-only), .toolbar select, .toolbar input, .source-actions > *, .rules .segmented label')) {
      const r = e.getBoundingClientRect();
      if (e.scrollWidth > e.clientWidth + 1) out.push('cut: ' + e.textContent.trim());
      if (e.closest('.toolbar') && (r.right > bar.right + 0.5 || r.bottom > bar.bottom + 0.5)) out.push('outside: ' + (e.textContent.trim() || e.id));
    }
    const filter = document.getElementById('filter');
    const ctx = document.createElement('canvas').getContext('2d');
    const s = getComputedStyle(filter);
    ctx.font = `${s.fontSize} ${s.fontFamily}`;
    const room = filter.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
    if (ctx.measureText(filter.placeholder).width > room) out.push('placeholder cut');
    return out;
  });
}

test('the end of every new name and target path shows, at 1100×740 and at 900×600', async () => {
  const dir = folder([]);
  const sub = path.join(dir, 'Fotoğraflar ve yaz tatili 2024 — çok uzun bir klasör adı');
  fs.mkdirSync(sub);
  for (const name of ['IMG 000030 IMG.jpg', 'IMG 000031 IMG.jpg', 'kısa.txt']) fs.writeFileSync(path.join(sub, name), '');
  await h.page.check('#subfolders');
  await chooseFolder(dir);
  await h.page.fill('#prefix', 'BÜYÜK HAFTA SONU ');
  await settled();
  for (const [w, hgt] of [
    [1100, 740],
    [900, 600],
  ]) {
    await h.page.resize(w, hgt);
    // Again after a new listing: the cut came back with every listing.
    await h.page.click('#relist');
    await settled();
    assert.deepEqual(await partsInside('.c-target .fit .nm'), [true, true, true], `target at ${w}×${hgt}`);
    assert.deepEqual(await partsInside('.c-new .nm'), [true, true, true], `new name at ${w}×${hgt}`);
    // Each name shows what tells it from the next, and its end; the drawn text is never cut again
    // by the engine (the script's cut fits the cell).
    const shown = await h.page.evaluate(() =>
      [...document.querySelectorAll('#rows .row:not([hidden])')].map((r) =>
        ['.c-new .nm', '.c-target .fit .nm'].map((s) => {
          const e = r.querySelector(s);
          return [e.textContent, e.scrollWidth <= e.clientWidth + 1];
        }),
      ),
    );
    // The two IMG names differ in their last digit, which shows with the end.
    const ends = ['0 IMG.jpg', '1 IMG.jpg', 'kısa.txt'];
    shown.forEach((cells, k) => {
      for (const [text, whole] of cells) {
        assert.ok(text.endsWith(ends[k]), `${text} ends with ${ends[k]} at ${w}×${hgt}`);
        assert.ok(whole, `${text} drawn whole at ${w}×${hgt}`);
      }
    });
    // The folder gives way first: a target whose folder is cut shows the whole new name.
    const cut = await h.page.evaluate(() => document.querySelectorAll('#rows .t-dir.is-cut').length);
    assert.equal(cut, 3, `folder cut at the front at ${w}×${hgt}`);
    const dirs = await h.page.evaluate(() =>
      [...document.querySelectorAll('#rows .row:not([hidden]) .c-target')].map((c) => [
        c.querySelector('.fit').hasAttribute('aria-label'),
        c.querySelector('.t-dir').getBoundingClientRect().width,
        parseFloat(getComputedStyle(c.querySelector('.t-dir')).minWidth),
      ]),
    );
    for (const [nameCut, dirWidth, least] of dirs) {
      // The name is cut a whole character at a time: what is left under one goes to the folder.
      if (nameCut) assert.ok(dirWidth <= least + 10, `a cut target name beside a folder of ${dirWidth}px at ${w}×${hgt}`);
    }
    assert.deepEqual(await clippedControls(), [], `controls at ${w}×${hgt}`);
    const toolbar = await toolbarBoxes();
    await h.page.check('input[name="view"][value="conflicts"]');
    assert.deepEqual(await clippedControls(), [], `controls in another view at ${w}×${hgt}`);
    assert.deepEqual(await toolbarBoxes(), toolbar, `the toolbar stays put at ${w}×${hgt}`);
    await h.page.check('input[name="view"][value="all"]');
    await h.page.focus('#viewport');
    await h.page.screenshot(`11-window-${w}x${hgt}`);
  }
  noProblems();
});

// The left edge and width of every control in the toolbar.
function toolbarBoxes() {
  return h.page.evaluate(() =>
    [...document.querySelectorAll('.toolbar label, .toolbar input[type="search"], .toolbar select')].map((e) => {
      const r = e.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.width)];
    }),
  );
}

test('a right-to-left name is one isolated text on screen and to assistive technology; same names in subfolders get their folder', async () => {
  const dir = folder([]);
  const hebrew = 'karışık יתעבר abc.txt';
  for (const sub of ['2023 yaz', '2024 kış', 'אלבום']) {
    fs.mkdirSync(path.join(dir, sub));
    fs.writeFileSync(path.join(dir, sub, 'foto 1.jpg'), '');
  }
  fs.writeFileSync(path.join(dir, hebrew), '');
  await h.page.check('#subfolders');
  await chooseFolder(dir);
  const cells = await h.page.evaluate(() =>
    [...document.querySelectorAll('#rows .row:not([hidden])')].map((r) => {
      const old = r.querySelector('.c-old');
      const nm = old.querySelector('.nm');
      return {
        folder: r.querySelector('.c-dir').textContent,
        folderShown: getComputedStyle(r.querySelector('.c-dir')).display !== 'none',
        name: old.getAttribute('aria-label') || old.textContent,
        // One element holding one text, isolated from the direction around it.
        one: old.children.length === 1 && nm.childNodes.length === 1 && nm.firstChild.nodeType === Node.TEXT_NODE,
        isolated: ['isolate', 'isolate-override', 'plaintext'].includes(getComputedStyle(nm).unicodeBidi),
      };
    }),
  );
  const byFolder = Object.fromEntries(cells.map((c) => [c.folder, c]));
  assert.deepEqual(Object.keys(byFolder).sort(), ['2023 yaz', '2024 kış', 'ana klasör', 'אלבום'].sort());
  assert.equal(byFolder['ana klasör'].name, hebrew);
  for (const c of cells) {
    assert.ok(c.one && c.isolated && c.folderShown, JSON.stringify(c));
  }
  assert.equal(await h.page.visible('.head .h-dir'), true, 'the folder column has its head');
  await h.page.fill('#prefix', 'yeni ');
  await settled();
  assert.equal(await rowCell(hebrew, '.c-new'), 'yeni ' + hebrew);
  await h.page.screenshot('15-hebrew-and-folders');
  // One folder: no folder column.
  await h.page.check('#subfolders', false);
  await settled();
  assert.equal(await h.page.visible('.head .h-dir'), false, 'no folder column for one folder');
  noProblems();
});

test('widening one name column takes its room from the target path, not from the other name', async () => {
  const dir = folder(['a.txt']);
  await chooseFolder(dir);
  const widths = () =>
    h.page.evaluate(() => ['.h-old', '.h-new', '.h-target'].map((s) => Math.round(document.querySelector('.head ' + s).getBoundingClientRect().width)));
  // Within a pixel: the engine lays fractions out.
  const near = (got, want, what) => got.forEach((g, k) => assert.ok(Math.abs(g - want[k]) <= 1, `${what}: ${got} against ${want}`));
  const [oldW, newW, targetW] = await widths();
  await h.page.focus('.h-new .col-resize');
  await h.page.press('ArrowRight');
  await h.page.press('ArrowRight');
  near(await widths(), [oldW, newW + 32, targetW - 32], 'new name widened');
  await h.page.focus('.h-old .col-resize');
  await h.page.press('ArrowLeft');
  near(await widths(), [oldW - 16, newW + 32, targetW - 16], 'old name narrowed');
  noProblems();
});

test('the name columns can be widened from the keyboard, and keep their width across listings', async () => {
  const dir = folder(['IMG 000030 IMG.jpg']);
  await chooseFolder(dir);
  const width = () => h.page.evaluate(() => Math.round(document.querySelector('.head .h-old').getBoundingClientRect().width));
  const before = await width();
  await h.page.focus('.h-old .col-resize');
  for (let i = 0; i < 3; i++) await h.page.press('ArrowRight');
  await h.page.click('#relist');
  await settled();
  assert.equal(await width(), before + 48);
  const cell = await h.page.evaluate(() => Math.round(document.querySelector('#rows .row:not([hidden]) .c-old').getBoundingClientRect().width));
  assert.equal(cell, before + 48, 'the rows follow the header');
  noProblems();
});

test('undo and picked files follow full paths: the same names in two folders', async () => {
  const dir = folder([]);
  for (const sub of ['bir', 'iki']) {
    fs.mkdirSync(path.join(dir, sub));
    for (const name of ['a.txt', 'c.txt']) fs.writeFileSync(path.join(dir, sub, name), sub);
  }
  await h.page.check('#subfolders');
  await chooseFolder(dir);
  // Two rows in each folder aim at z.txt: the first of each moves, the second meets a held name.
  await setRegex('^[ac]', 'z');
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  // With conflicts, Enter cancels.
  assert.equal(await h.page.evaluate(() => document.activeElement.id), 'confirm-cancel');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '2 dosya yeniden adlandırıldı. 2 hata.');
  assert.deepEqual(await texts('#result-errors li'), [
    `Çakışma: z.txt — ${path.join(dir, 'bir')} Satıra git`,
    `Çakışma: z.txt — ${path.join(dir, 'iki')} Satıra git`,
  ]);
  await settled();
  for (const sub of ['bir', 'iki']) assert.deepEqual(namesIn(path.join(dir, sub)), ['c.txt', 'z.txt']);
  // The error leads to the row of the file that kept its name.
  await h.page.evaluate(() => document.querySelectorAll('#result-errors .go-row')[1].click());
  assert.equal(await h.page.text('#active-row .c-target'), path.join(dir, 'iki', 'z.txt'));

  await h.page.click('#undo');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '2 dosya eski adına döndürülecek.');
  await h.page.click('#confirm-ok');
  await waitText('#result-message', 'Geri alındı. 2 dosya yeniden adlandırıldı.');
  assert.equal(await h.page.count('#result-errors li'), 0);
  for (const sub of ['bir', 'iki']) assert.deepEqual(namesIn(path.join(dir, sub)), ['a.txt', 'c.txt']);

  // The same files picked one by one stay listed, the moved ones under their new names.
  const picked = ['bir/a.txt', 'bir/c.txt', 'iki/a.txt', 'iki/c.txt'].map((p) => path.join(dir, p));
  h.dialogs.select_files = () => picked;
  await h.page.click('#pick-files');
  await settled();
  assert.equal(await h.page.disabled('#subfolders'), true);
  assert.equal(await h.page.text('#source-path'), '4 dosya seçildi');
  await h.page.fill('#find', 'a');
  await h.page.fill('#replace', 'y');
  await settled();
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  await settled();
  assert.equal(await h.page.text('#source-path'), '4 dosya seçildi');
  assert.equal(await h.page.text('#source-count'), '');
  assert.deepEqual(await names(rowsOf('.c-old')), ['y.txt', 'c.txt', 'y.txt', 'c.txt']);
  noProblems();
});

test('a new name the file system can never take is marked and left out of the batch', async () => {
  const long = 'q'.repeat(250) + 'a.txt'; // 255 bytes: a legal name that grows past the limit
  const dir = folder(['a.txt', long]);
  await chooseFolder(dir);
  await h.page.fill('#find', 'a');
  await h.page.fill('#replace', 'bb');
  await settled();
  assert.deepEqual(await rowCells(long, '.status-word'), ['Uygulanamaz']);
  const why = await h.page.evaluate(() => document.querySelector('#rows .row.unfit .c-status').title);
  assert.match(why, /çok uzun: 256 bayt, en çok 255/);
  assert.match(await h.page.text('#counts'), /2 dosya · 1 değişecek · ✕ 1 uygulanamaz/);
  await h.page.check('input[name="view"][value="conflicts"]');
  assert.deepEqual(await names(rowsOf('.c-old')), [long]);
  await h.page.check('input[name="view"][value="all"]');
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '1 dosyanın adı değişecek.');
  assert.match(await h.page.text('#confirm-conflicts'), /1 satır uygulanamayacağı için dışarıda bırakıldı/);
  await h.page.screenshot('12-unfit-confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '1 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['bb.txt', long]);
  noProblems();
});

test('a new name past the bound of the computation is its own row\'s verdict', async () => {
  // One row's name grows to 4,204 bytes; the other rows are previewed and applied as ever.
  const dir = folder(['a.txt', 'b.txt', 'uzun.txt']);
  await chooseFolder(dir);
  await h.page.check('input[name="mode"][value="regex"]');
  await h.page.fill('#find', '^uzun$');
  // Set at once rather than typed: 4,200 keystrokes would only slow the window's engine.
  await h.page.evaluate(() => {
    const field = document.querySelector('#replace');
    field.value = 'x'.repeat(4200);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settled();
  assert.equal(await h.page.visible('#rules-error'), false);
  assert.deepEqual(await rowCells('uzun.txt', '.status-word'), ['Uygulanamaz']);
  const why = await h.page.evaluate(() => document.querySelector('#rows .row.unfit .c-status').title);
  assert.equal(why, 'Yeni ad çok uzun: 4096 bayttan fazla, en çok 255.');
  await h.page.fill('#prefix', 'y');
  await settled();
  assert.deepEqual(await rowCells('a.txt', '.c-new'), ['ya.txt']);
  assert.match(await h.page.text('#counts'), /3 dosya · 2 değişecek · ✕ 1 uygulanamaz/);
  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  assert.equal(await h.page.text('#confirm-text'), '2 dosyanın adı değişecek.');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '2 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['uzun.txt', 'ya.txt', 'yb.txt']);
  noProblems();
});

test('names that would read as others show their hidden characters', async () => {
  const dir = folder(['fatura\u202Efdp.exe', 'sekme\tadı.txt']);
  await chooseFolder(dir);
  assert.deepEqual(await names(rowsOf('.c-old')), ['fatura⟨U+202E⟩fdp.exe', 'sekme⟨U+0009⟩adı.txt']);
  assert.deepEqual(await texts(rowsOf('.c-old .ctl')), ['⟨U+202E⟩', '⟨U+0009⟩']);
  await h.page.fill('#prefix', 'x');
  await settled();
  assert.deepEqual(await names(rowsOf('.c-new')), ['xfatura⟨U+202E⟩fdp.exe', 'xsekme⟨U+0009⟩adı.txt']);
  assert.equal(await h.page.count(rowsOf('.c-target .ctl')), 2);
  await h.page.screenshot('13-hidden-characters');
  noProblems();
});

test('names beginning with a dot stay out of the batch until the switch is turned off', async () => {
  const dir = folder(['.bashrc', 'a.txt']);
  await chooseFolder(dir);
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Hariç', 'Aynı kalacak']);
  assert.equal(await h.page.disabled('#apply'), true);
  await h.page.check('#dotfiles', false);
  await settled();
  const [word] = await rowCells('.bashrc', '.status-word');
  const newName = await rowCell('.bashrc', '.c-new');
  if (newName === '.bashrc') {
    // The rules keep the dot: nothing to warn about.
    assert.equal(word, 'Aynı kalacak');
  } else {
    assert.equal(word, 'Nokta düşecek');
    assert.equal(await h.page.disabled('#apply'), false);
  }
  await h.page.check('#dotfiles', true);
  await settled();
  assert.deepEqual(await texts(rowsOf('.status-word')), ['Hariç', 'Aynı kalacak']);
  noProblems();
});

test('"Nokta düşecek" shows whole at 1100×740', async () => {
  const dir = folder(['.bashrc', 'a.txt']);
  await chooseFolder(dir);
  await h.page.check('#dotfiles', false);
  await h.page.fill('#remove_chars', '.');
  await settled();
  assert.deepEqual(await rowCells('.bashrc', '.status-word'), ['Nokta düşecek']);
  const cut = await h.page.evaluate(() =>
    [...document.querySelectorAll('#rows .row.dotdrop .status-word')].map((w) => {
      const cell = /** @type {HTMLElement} */ (w.closest('.c-status'));
      return w.getBoundingClientRect().right > cell.getBoundingClientRect().right + 0.5 || cell.scrollWidth > cell.clientWidth;
    }),
  );
  assert.deepEqual(cut, [false]);
  noProblems();
});

test('a conflict says why and leads to the row it meets; numbering in place of the name turns the affixes off', async () => {
  const dir = folder(['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  await chooseFolder(dir);
  await setRegex('IMG_(\\d+)', 'tatil_\\1');
  assert.equal(await rowCell('IMG_002.jpg', '.jump'), '→ 4');
  assert.match(
    await h.page.evaluate(() => document.querySelectorAll('#rows .row.conflict .c-status')[0].title),
    /Bu adı taşıyan dosya: satır 4\./,
  );
  await h.page.evaluate(() => document.querySelector('#rows .row.conflict .jump').click());
  assert.equal(await h.page.text('#active-row .c-old'), 'tatil_002.jpg');
  assert.match(await h.page.text('#row-note'), /^Satır 4 \(tatil_002\.jpg\): Aynı hedef adı alan önceki satır: 2\./);

  await h.page.check('#numbering');
  assert.equal(await h.page.disabled('#prefix'), false);
  await h.page.select('#number_pos', 'replace');
  assert.equal(await h.page.disabled('#prefix'), true);
  assert.equal(await h.page.disabled('#suffix'), true);
  assert.equal(await h.page.visible('#affix-note'), true);
  noProblems();
});

test('a run cut short is offered when its folder is listed, and finished from its record', async (t) => {
  if (spawnSync('strace', ['-V']).status !== 0) return t.skip('strace is not installed');
  const names = ['a.txt', 'b.txt', 'c.txt', 'd.txt'];
  const dir = folder(names);
  const items = names.map((n, i) => ({ path: path.join(dir, n), new: names[(i + 1) % 4] }));
  // Killed at its sixth rename: four files parked, one placed.
  spawnSync('strace', ['-f', '-qq', '-o', '/dev/null', '-e', 'inject=renameat2:signal=KILL:when=6',
    process.env.KORVANE_BRIDGE], { input: JSON.stringify({ op: 'apply_rename', args: [items] }) + '\n' });
  await chooseFolder(dir);
  await waitText('#interrupted-text',
    'Son işlem yarıda kaldı: 1 dosya yeni adında, 0 dosya eski adında, 3 dosya geçici adda.');
  // The record explains the temporary names: the banner that guesses from them stands down.
  assert.equal(await h.page.visible('#recovery'), false);
  await screenshot(h.page, 'interrupted-run');
  await h.page.click('#interrupted-finish');
  await waitText('#interrupted-text', 'Son işlem tamamlandı: 4 dosya yeni adında, 0 dosya eski adında.');
  assert.deepEqual(namesIn(dir), names);
  assert.deepEqual(names.map((n) => fs.readFileSync(path.join(dir, n), 'utf8')),
    ['d.txt', 'a.txt', 'b.txt', 'c.txt']);
  assert.deepEqual(fs.readdirSync(path.join(process.env.XDG_STATE_HOME, 'korvane')), []);
  noProblems();
});
