// What the page does with what files hold, without a browser: which templates read details and
// which of their keys, the insertion of a placeholder at the caret, and the order by a date.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usesDetails, insertAt, sortByDate, PLACEHOLDERS, detailKeys, pickDetails } from '../../src/web/js/placeholders.js';
import { orderOf } from '../../src/web/js/order.js';

test('only templates with a detail placeholder read details', () => {
  const cases = [
    ['the old name and number', '{name}_{num}', false],
    ['a date', '{tarih}', true],
    ['a date with its format', 'Tatil_{tarih:YYYY-AA-GG}_{num}', true],
    ['the date taken', '{çekim:GG AAAA}', true],
    ['a camera', '{kamera}', true],
    ['a track with its width', '{parça:2} - {başlık}', true],
    ['a year with its width', '{yıl:4}', true],
    ['a width of three digits', '{parça:123}', false],
    ['a text argument where none is taken', '{kamera:2}', false],
    ['an empty format', '{tarih:}', false],
    ['letter case of the name', '{Tarih}', false],
    ['no braces', 'tarih', false],
  ];
  for (const [name, template, want] of cases) assert.equal(usesDetails(template), want, name);
  // Every listed placeholder beyond the three of old is one the program reads.
  for (const p of PLACEHOLDERS) {
    assert.equal(usesDetails(p.text), !['{name}', '{num}', '{ext}'].includes(p.text), p.text);
  }
});

test('a placeholder goes in at the caret, over the selection', () => {
  const cases = [
    ['at the end', ['Tatil_', 6, 6, '{tarih}'], { text: 'Tatil_{tarih}', caret: 13 }],
    ['at the start', ['_{num}', 0, 0, '{tarih}'], { text: '{tarih}_{num}', caret: 7 }],
    ['over a selection', ['a_XX_b', 2, 4, '{kamera}'], { text: 'a_{kamera}_b', caret: 10 }],
    ['a caret past the end', ['ab', 9, 9, '{yıl}'], { text: 'ab{yıl}', caret: 7 }],
  ];
  for (const [name, args, want] of cases) assert.deepEqual(insertAt(...args), want, name);
});

test('the order by a date: earliest first, files without one last, ties in listing order', () => {
  const files = [
    { name: 'a', details: { taken: '2026-07-14T10:00:00', modified: '2026-01-01T00:00:00' } },
    { name: 'b', details: {} },
    { name: 'c', details: { taken: '2025-12-31T23:59:59', modified: '2026-03-01T00:00:00' } },
    { name: 'd' },
    { name: 'e', details: { taken: '2026-07-14T10:00:00', modified: '2025-01-01T00:00:00' } },
  ];
  const names = (idx) => Array.from(idx, (i) => files[i].name).join('');
  assert.equal(names(orderOf(files, 'taken', false)), 'caebd');
  assert.equal(names(orderOf(files, 'modified', false)), 'eacbd');
  assert.equal(names(orderOf(files, 'taken', true)), 'dbeac');
  const idx = new Int32Array([4, 3, 2, 1, 0]);
  sortByDate(idx, files, 'taken');
  assert.equal(names(idx), 'caebd');
});

test('a record brings of its details the keys the template reads, in the details\' own order', () => {
  const photo = { modified: '2026-01-01T00:00:00', created: '2026-01-01T00:00:00', taken: '2026-07-14T10:00:00', camera: 'X', width: 4000, height: 3000 };
  const cases = [
    ['camera and size', photo, detailKeys('{kamera}_{genişlik}x{yükseklik}'), { camera: 'X', width: 4000, height: 3000 }],
    ['a date, its fallback named first', photo, ['modified', 'taken', 'note'], { modified: '2026-01-01T00:00:00', taken: '2026-07-14T10:00:00' }],
    ['what could not be read goes along', { modified: '2026-01-01T00:00:00', note: 'Fotoğraf bilgileri okunamadı' }, detailKeys('{çekim}'), { note: 'Fotoğraf bilgileri okunamadı' }],
    ['a value the file lacks stays out', { modified: '2026-01-01T00:00:00' }, detailKeys('{sanatçı}'), {}],
    ['no keys, nothing', photo, [], {}],
  ];
  for (const [name, details, keys, want] of cases) {
    const got = pickDetails(details, keys);
    assert.deepEqual(got, want, name);
    assert.deepEqual(Object.keys(got), Object.keys(want), name);
  }
});
