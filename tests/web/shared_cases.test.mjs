// The page's side of the rules the program decides too, read from the case tables in tests/cases
// that tests/rename/shared_cases_test.cpp reads for the program: whether a new name can ever be
// applied and why not, why a row the program marks a conflict is one, what a run moved, and which
// details a template reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { unfitKind, unfitReason } from '../../src/web/js/names.js';
import { conflictReasons } from '../../src/web/js/conflicts.js';
import { simulate, movedItems } from '../../src/web/js/outcome.js';
import { detailKeys } from '../../src/web/js/placeholders.js';

const casesDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../cases');
const table = (file) => JSON.parse(fs.readFileSync(path.join(casesDir, file), 'utf8')).cases;

// A name of the table: a text, or [text, times] pieces joined.
const nameOf = (v) => (typeof v === 'string' ? v : v.map(([text, times]) => text.repeat(times)).join(''));
// The systems a case is decided alike on: Windows paths make the page judge as Windows does.
const systems = (c) => (c.on === 'windows' ? [true] : c.on === 'posix' ? [false] : [false, true]);

test('a new name is fit or not, and why, as the program decides', () => {
  for (const c of table('new_names.json')) {
    const neu = nameOf(c.new);
    for (const windows of systems(c)) {
      const what = `${c.name} (${windows ? 'Windows' : 'POSIX'})`;
      assert.equal(unfitKind(c.old, neu, windows), c.verdict === 'fit' ? '' : c.verdict, what);
      assert.equal(unfitReason(c.old, neu, windows) === '', c.verdict === 'fit', what);
    }
  }
});

const at = (name) => '/d/' + name;

test('why a row the program marks a conflict is one', () => {
  for (const c of table('conflicts.json')) {
    const listed = c.files.map((f) => ({ path: at(f.name) }));
    const posOf = [];
    c.files.forEach((f, p) => {
      if (!f.excluded) posOf.push(p);
    });
    const items = c.rows.map((r) => ({ target: at(r.new), conflict: r.conflict }));
    const reasons = conflictReasons(items, posOf, listed);
    assert.deepEqual(
      reasons,
      c.rows.map((r) => (r.conflict ? r.reason : null)),
      c.name,
    );
  }
});

test('what a finished or failed run moved, as the program moves it', () => {
  for (const c of table('runs.json')) {
    const items = c.items.map((it) => ({ path: at(it.old), new: it.new, target: at(it.new) }));
    const before = new Set(c.before.map(at));
    const after = new Set(Object.keys(c.after).map(at));
    const renamed = c.moved.filter(Boolean).length;
    let result;
    if (c.failed) {
      result = { success: false, error: 'Yeni ad kabul edilmedi: …', renamed: 0, errors: [] };
    } else {
      // The run step by step, from the files there before, agrees with the program's own run.
      const s = simulate(items, before);
      assert.deepEqual(s.moved, c.moved, c.name);
      const kinds = [...s.missing.map(() => 'missing'), ...s.conflicts.map(() => 'held')];
      assert.deepEqual(kinds, c.errors, c.name);
      // The errors as the program words them: the old name of a missing file, the new name held.
      const errors = [
        ...s.missing.map((i) => 'Bulunamadı: ' + c.items[i].old.split('/').pop()),
        ...s.conflicts.map((i) => 'Çakışma: ' + c.items[i].new),
      ];
      result = { success: errors.length === 0, message: renamed + ' dosya yeniden adlandırıldı.', renamed, errors };
    }
    assert.deepEqual(movedItems(items, before, after, result).moved, c.moved, c.name);
  }
});

test('a template reads the details the program reads for it, and no others', () => {
  for (const c of table('detail_keys.json')) assert.deepEqual(detailKeys(c.template), c.keys, c.name);
});
