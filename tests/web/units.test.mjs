// The page's pure parts, without a browser: tables of named cases.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { visibleText, visibleParts, shorten, n } from '../../src/web/js/text.js';
import { fitUnits, unitsOf, distinguishingAt } from '../../src/web/js/fit.js';
import { nameUnits, unfitReason, isWindowsPath } from '../../src/web/js/names.js';
import { orderOf, collatorOrder, sortKey } from '../../src/web/js/order.js';
import { movedItems, movedFromAnswer, undoItems, pathsAfter } from '../../src/web/js/outcome.js';
import { conflictReasons, reasonText } from '../../src/web/js/conflicts.js';

test('hidden characters are written out, everything else kept', () => {
  const cases = [
    ['right-to-left override', 'fatura\u202Efdp.exe', 'fatura⟨U+202E⟩fdp.exe'],
    ['tab and newline', 'a\tb\nc', 'a⟨U+0009⟩b⟨U+000A⟩c'],
    ['isolates and marks', '\u2066x\u2069\u200F', '⟨U+2066⟩x⟨U+2069⟩⟨U+200F⟩'],
    ['zero width and BOM', 'a\u200Bb\uFEFF', 'a⟨U+200B⟩b⟨U+FEFF⟩'],
    ['Turkish and Arabic letters stay', 'çğış عربي.txt', 'çğış عربي.txt'],
    ['emoji and Persian joiners are text', '👩\u200D👩\u200D👧 می\u200Cخواهم.jpg', '👩\u200D👩\u200D👧 می\u200Cخواهم.jpg'],
  ];
  for (const [name, input, want] of cases) {
    assert.equal(visibleText(input), want, name);
    assert.equal(visibleParts(input).map((p) => p.text).join(''), want, name);
  }
  assert.deepEqual(visibleParts('a\u202Eb'), [
    { text: 'a', mark: false },
    { text: '⟨U+202E⟩', mark: true },
    { text: 'b', mark: false },
  ]);
});

test('long texts are cut in the middle, pairs kept whole', () => {
  const long = 'x'.repeat(300) + '.jpg';
  const s = shorten(long, 40);
  assert.equal(Array.from(s).length, 40);
  assert.ok(s.endsWith('x.jpg') && s.includes('…'));
  assert.equal(shorten('kısa.txt'), 'kısa.txt');
  const emoji = '😀'.repeat(100);
  assert.ok(!/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/.test(shorten(emoji, 21)), 'no lone high surrogate');
  assert.equal(n(20000), '20.000');
});

// A name fitted to a width, where each character as the reader sees it measures 1.
test('a name cut to its cell keeps what tells it from its neighbours, and its end', () => {
  const measure = (t) => unitsOf([{ text: t, mark: false }]).length;
  const fit = (name, width, before = null, after = null, marks = false) =>
    fitUnits(marks ? unitsOf(visibleParts(name)) : unitsOf([{ text: name, mark: false }]), width, measure, distinguishingAt(name, before, after))
      .units.map((u) => u.text)
      .join('');
  const cases = [
    { name: 'fits whole', args: ['kısa.txt', 8], want: 'kısa.txt' },
    { name: 'differs at the end: the end shows', args: ['Önemli yazı taslağı son_01.YEDEK', 16, 'Önemli yazı taslağı son_02.YEDEK'], want: 'Önemli…_01.YEDEK' },
    { name: 'differs at the start: the start shows', args: ['1_Önemli yazı taslağı son.YEDEK', 16, null, '2_Önemli yazı taslağı son.YEDEK'], want: '1…lağı son.YEDEK' },
    { name: 'same name either side: start and end', args: ['foto tatil deniz 1.jpg', 12, 'foto tatil deniz 1.jpg'], want: 'foto … 1.jpg' },
    { name: 'difference too deep for the room: the end wins', args: ['aaaaaaaaaaaaaaaaaaaa1b.txt', 6, 'aaaaaaaaaaaaaaaaaaaa2b.txt'], want: '…b.txt' },
    { name: 'an emoji sequence is one character', args: ['👩‍👩‍👧ailemiz ve yaz tatili.png', 12], want: '👩‍👩‍👧…tatili.png' },
    { name: 'a letter with its mark stays whole', args: ['e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301.md', 6], want: 'e\u0301…e\u0301.md' },
    { name: 'Hebrew keeps its logical order', args: ['קובץ חשוב מאוד לשנה הבאה.txt', 14], want: 'ק…שנה הבאה.txt' },
    { name: 'a marker left out of the cut stays', args: ['fatura\u202Efdp uzun bir ad.exe', 16, null, null, true], want: 'f…⟨U+202E⟩…zun bir ad.exe' },
  ];
  for (const c of cases) {
    const got = fit(...c.args);
    assert.equal(got, c.want, c.name);
    if (!c.name.startsWith('a marker')) assert.ok(measure(got) <= c.args[1], `${c.name}: within the width`);
  }
});

test('new names the file system can never take', () => {
  const long = (k, c = 'a') => c.repeat(k);
  const cases = [
    { name: 'fits', old: 'a.txt', neu: 'b.txt', win: false, want: '' },
    { name: 'unchanged long name', old: long(300), neu: long(300), win: false, want: '' },
    { name: '255 bytes', old: 'a', neu: long(255), win: false, want: '' },
    { name: '256 bytes', old: 'a', neu: long(256), win: false, want: /çok uzun: 256 bayt/ },
    { name: 'two-byte letters over 255 bytes', old: 'a', neu: long(128, 'ş'), win: false, want: /256 bayt/ },
    { name: 'the same letters fit in UTF-16', old: 'a', neu: long(128, 'ş'), win: true, want: '' },
    { name: 'one raw byte counts once', old: 'a', neu: long(254) + '\udce9', win: false, want: '' },
    { name: 'slash', old: 'a', neu: 'x/y', win: false, want: /ayırıcısı/ },
    { name: 'backslash on Linux is a letter', old: 'a', neu: 'x\\y', win: false, want: '' },
    { name: 'backslash on Windows', old: 'a', neu: 'x\\y', win: true, want: /ayırıcısı/ },
    { name: 'colon on Windows names a data stream', old: 'a', neu: 'x:y', win: true, want: /':' içeriyor/ },
    { name: 'colon on Linux is a letter', old: 'a', neu: 'x:y', win: false, want: '' },
    { name: 'a long own name is no obstacle', old: long(250), neu: 'b', win: false, want: '' },
    { name: 'long own name and long new name', old: long(300), neu: long(256), win: false, want: /256 bayt/ },
  ];
  for (const c of cases) {
    const got = unfitReason(c.old, c.neu, c.win);
    if (c.want === '') assert.equal(got, '', c.name);
    else assert.match(got, c.want, c.name);
  }
  assert.equal(nameUnits('😀', false), 4);
  assert.equal(nameUnits('😀', true), 2);
  assert.equal(isWindowsPath('C:\\Users\\a.txt'), true);
  assert.equal(isWindowsPath('/home/a.txt'), false);
});

test('sort orders follow Turkish collation', () => {
  const names = ['tatil', 'Çiçek', 'öğrenci', 'Üsküdar', 'ılık', 'şarkı', 'ilk', 'cam', 'dosya10', 'dosya2'];
  const files = names.map((name) => ({ name, ext: '', size: 0 }));
  const got = Array.from(orderOf(files, 'natural', false), (i) => names[i]);
  assert.deepEqual(got, ['cam', 'Çiçek', 'dosya2', 'dosya10', 'ılık', 'ilk', 'öğrenci', 'şarkı', 'tatil', 'Üsküdar']);
  const desc = Array.from(orderOf(files, 'natural', true), (i) => names[i]);
  assert.deepEqual(desc, got.slice().reverse());
  // A name outside the common characters sends the list to the collator itself: é sorts with e.
  const accented = ['f', 'é', 'e2', 'd'].map((name) => ({ name }));
  assert.equal(sortKey('é', true), null);
  assert.deepEqual(Array.from(orderOf(accented, 'natural', false)), [3, 1, 2, 0]);
  const ext = ['txt', 'çiz', 'csv'].map((e) => ({ name: 'a', ext: e }));
  assert.deepEqual(Array.from(orderOf(ext, 'ext', false)), [2, 1, 0]);
  assert.deepEqual(Array.from(orderOf(ext, 'listing', false)), [0, 1, 2]);
});

// The fast keys must put names exactly where the collator does, ties (letter case, leading zeros)
// included: a seeded corpus over the common characters, in both orders.
test('sort keys agree with the Turkish collator', () => {
  const alphabet = "aAbBcCçÇdDeEfFgGğĞhHıIiİjJkKlLmMnNoOöÖpPqQrRsSşŞtTuUüÜvVwWxXyYzZ0123456789 ._-()[]!#&+,;=@~'";
  let seed = 1;
  const rnd = (k) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % k;
  };
  const names = [];
  for (let i = 0; i < 20000; i++) {
    let s = '';
    const len = 1 + rnd(8);
    for (let j = 0; j < len; j++) s += alphabet[rnd(alphabet.length)];
    names.push(s);
  }
  for (const [by, numeric] of [
    ['natural', true],
    ['ext', false],
  ]) {
    const got = Array.from(orderOf(names.map((n) => ({ name: n, ext: n })), by, false));
    assert.deepEqual(got, collatorOrder(names, numeric), by);
  }
});

// Two folders holding the same names: the run's texts ("Çakışma: b.txt") cannot tell them apart.
test('what a run moved is worked out from full paths', () => {
  const it = (path, neu, target) => ({ path, new: neu, target: target || path.replace(/[^/]*$/, neu) });
  const cases = [
    {
      name: 'same names in two folders, one target held',
      items: [it('/x/a.txt', 'b.txt'), it('/y/a.txt', 'b.txt')],
      before: ['/x/a.txt', '/y/a.txt', '/y/b.txt'],
      after: ['/x/b.txt', '/y/a.txt', '/y/b.txt'],
      result: { message: '', renamed: 1, errors: ['Çakışma: b.txt'] },
      moved: [true, false],
      conflicts: [1],
    },
    {
      name: 'two rows aimed at one name',
      items: [it('/x/a.txt', 'c.txt'), it('/x/b.txt', 'c.txt')],
      before: ['/x/a.txt', '/x/b.txt'],
      after: ['/x/c.txt', '/x/b.txt'],
      result: { message: '', renamed: 1, errors: ['Çakışma: c.txt'] },
      moved: [true, false],
      conflicts: [1],
    },
    {
      name: 'a swap',
      items: [it('/x/a', 'b'), it('/x/b', 'a')],
      before: ['/x/a', '/x/b'],
      after: ['/x/a', '/x/b'],
      result: { message: '', renamed: 2, errors: [] },
      moved: [true, true],
      conflicts: [],
    },
    {
      name: 'a missing file in one folder, its twin renamed',
      items: [it('/x/a.txt', 'z.txt'), it('/y/a.txt', 'z.txt')],
      before: ['/y/a.txt'],
      after: ['/y/z.txt'],
      result: { message: '', renamed: 1, errors: ['Bulunamadı: a.txt'] },
      moved: [false, true],
      conflicts: [],
    },
    {
      name: 'a run that ended early: only certain moves',
      items: [it('/x/a', 'b'), it('/x/c', 'd'), it('/x/e', 'f')],
      before: ['/x/a', '/x/c', '/x/e'],
      after: ['/x/b', '/x/c', '/x/e', '/x/f'],
      result: { error: 'durdu', renamed: 1, errors: [] },
      moved: [true, false, false],
      conflicts: null,
    },
    {
      name: 'the disk changed under the run: the counts disagree',
      items: [it('/x/a', 'b')],
      before: ['/x/a'],
      after: ['/x/a', '/x/b'],
      result: { message: '', renamed: 0, errors: ['Çakışma: b'] },
      moved: [false],
      conflicts: null,
    },
  ];
  for (const c of cases) {
    const got = movedItems(c.items, new Set(c.before), new Set(c.after), c.result);
    assert.deepEqual(got.moved, c.moved, c.name);
    assert.deepEqual(got.conflicts, c.conflicts, c.name);
  }
  const items = [it('/x/a.txt', 'b.txt'), it('/y/a.txt', 'b.txt')];
  assert.deepEqual(undoItems(items, [true, false]), [{ path: '/x/b.txt', new: 'a.txt', target: '/x/a.txt' }]);
  assert.deepEqual(pathsAfter(['/y/a.txt', '/x/a.txt'], items, [true, false]), ['/y/a.txt', '/x/b.txt']);
});

test('the run\'s answer alone tells what moved when it agrees, name by name, with the replay', () => {
  const it = (path, neu) => ({ path, new: neu, target: path.slice(0, path.lastIndexOf('/') + 1) + neu });
  const long = 'u'.repeat(1100) + '.txt';
  const cases = [
    {
      name: 'a target held on disk by a file outside the batch',
      items: [it('/x/a', 'b'), it('/x/c', 'd')],
      held: ['/x/a', '/x/b', '/x/c'],
      result: { message: '', renamed: 1, errors: ['Çakışma: b'] },
      want: { moved: [false, true], missing: [], conflicts: [0] },
    },
    {
      name: 'a swap and a rotation',
      items: [it('/x/a', 'b'), it('/x/b', 'a'), it('/y/1', '2'), it('/y/2', '3'), it('/y/3', '1')],
      held: ['/x/a', '/x/b', '/y/1', '/y/2', '/y/3'],
      result: { message: '', renamed: 5, errors: [] },
      want: { moved: [true, true, true, true, true], missing: [], conflicts: [] },
    },
    {
      name: 'a missing file named in full, and one shortened',
      items: [it('/x/gone.txt', 'b'), it('/x/' + long, 'k.txt'), it('/x/c', 'd')],
      held: ['/x/c'],
      result: { message: '', renamed: 1, errors: ['Bulunamadı: gone.txt', 'Bulunamadı: ' + 'u'.repeat(1024) + '…'] },
      want: { moved: [false, false, true], missing: [0, 1], conflicts: [] },
    },
    {
      name: 'the same count, another file named: the disk changed',
      items: [it('/x/a', 'b'), it('/x/c', 'd')],
      held: ['/x/a', '/x/c', '/x/b'],
      result: { message: '', renamed: 1, errors: ['Çakışma: d'] },
      want: null,
    },
    {
      name: 'an error of another kind',
      items: [it('/x/a', 'b')],
      held: ['/x/a'],
      result: { message: '', renamed: 1, errors: ['Geçici adda kaldı: .__kv_0__a'] },
      want: null,
    },
    {
      name: 'a run that stopped',
      items: [it('/x/a', 'b')],
      held: ['/x/a'],
      result: { error: 'durduruldu', renamed: 0, errors: [] },
      want: null,
    },
    {
      name: 'no error: every file whose name changes moved, one the page did not know of too',
      items: [it('/x/a', 'b'), it('/x/c', 'c'), it('/x/new', 'd')],
      held: ['/x/a', '/x/c'],
      result: { message: '', renamed: 2, errors: [] },
      want: { moved: [true, false, true], missing: [], conflicts: [] },
    },
    {
      name: 'no error, but fewer renamed than changed: the answer does not tell',
      items: [it('/x/a', 'b'), it('/x/c', 'd')],
      held: ['/x/a', '/x/c'],
      result: { message: '', renamed: 1, errors: [] },
      want: null,
    },
  ];
  for (const c of cases) assert.deepEqual(movedFromAnswer(c.items, new Set(c.held), c.result), c.want, c.name);
  // The held paths are asked for only by a run with errors.
  let asked = 0;
  const held = () => {
    asked++;
    return new Set(['/x/a', '/x/b', '/x/c']);
  };
  const items = [it('/x/a', 'b'), it('/x/c', 'd')];
  assert.deepEqual(movedFromAnswer(items, held, { message: '', renamed: 2, errors: [] }).moved, [true, true]);
  assert.equal(asked, 0, 'no errors, no replay');
  assert.deepEqual(movedFromAnswer(items, held, { message: '', renamed: 1, errors: ['Çakışma: b'] }).moved, [false, true]);
  assert.equal(asked, 1, 'a run with errors is replayed');
});

test('conflict reasons name the row or the disk', () => {
  // Table: IMG_001 -> tatil_001, IMG_002 -> tatil_002 (held by row 4, which keeps its name).
  const listed = ['/d/IMG_001.jpg', '/d/IMG_002.jpg', '/d/notes.txt', '/d/tatil_002.jpg'].map((path) => ({ path }));
  const items = [
    { target: '/d/tatil_001.jpg', conflict: false },
    { target: '/d/tatil_002.jpg', conflict: true },
    { target: '/d/notes.txt', conflict: false },
    { target: '/d/tatil_002.jpg', conflict: true },
    { target: '/d/Gizli.txt', conflict: true },
    { target: '/d/TATIL_001.jpg', conflict: true },
  ];
  const got = conflictReasons(items, [0, 1, 2, 3, 4, 5], listed);
  assert.deepEqual(got, [
    null,
    { kind: 'holder', pos: 3 },
    null,
    { kind: 'row', pos: 1 },
    { kind: 'disk' },
    { kind: 'row', pos: 0, caseOnly: true },
  ]);
  assert.equal(reasonText(got[1]), 'Bu adı taşıyan dosya: satır 4.');
  assert.equal(reasonText(got[3]), 'Aynı hedef adı alan önceki satır: 2.');
  assert.equal(reasonText(got[4]), 'Diskte bu adı taşıyan başka bir dosya ya da klasör var.');
  assert.equal(
    reasonText({ kind: 'row', pos: 12344, caseOnly: true }),
    'Aynı hedef adı alan önceki satır: 12.345. Adlar yalnızca harf büyüklüğünde ayrılıyor; ikisi aynı ad sayılır.',
  );
});
