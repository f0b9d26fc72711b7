// Names from what files hold, on the page against the real runner, in Chromium or in the real
// window's engine: a photo folder renamed by date taken with numbering per folder, built from the
// placeholders list beside the template field.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import { Runner, openOn, makeFolder, namesIn } from './harness.mjs';
import { startEngine } from './engines.mjs';

process.env.XDG_STATE_HOME = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-state-'));

// The photos are written by a small program of the tests (the page tests cannot write EXIF).
const makePhotos = path.join(path.dirname(process.env.KORVANE_BRIDGE || ''), 'korvane_make_photos');

let engine;
let runner;
let h;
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

const ROWS = '#rows .row:not([hidden])';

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

function shownRows() {
  return h.page.evaluate(() =>
    [...document.querySelectorAll('#rows .row:not([hidden])')].map(
      (r) => r.querySelector('.c-old').textContent + ' → ' + r.querySelector('.c-new').textContent,
    ),
  );
}

test('a photo folder renamed by date taken, numbered in each folder', { skip: !fs.existsSync(makePhotos) && 'no photo maker in this build' }, async () => {
  const dir = makeFolder([]);
  folders.push(dir);
  fs.mkdirSync(path.join(dir, 'Kış'));
  fs.mkdirSync(path.join(dir, 'Yaz'));
  const photos = [
    ['Yaz/IMG_3.jpg', '2026:07:16 09:00:00'],
    ['Yaz/IMG_1.jpg', '2026:07:14 18:30:00'],
    ['Yaz/IMG_2.jpg', '2026:07:14 08:15:00'],
    ['Kış/DSC_9.jpg', '2025:12:31 23:59:59'],
    ['Kış/DSC_8.jpg', '2026:01:02 10:00:00'],
    ['Kış/eski.jpg', '-'],
  ];
  execFileSync(makePhotos, photos.flatMap(([p, d]) => [path.join(dir, p), d]));

  await h.page.check('#subfolders');
  h.dialogs.select_folder = () => dir;
  await h.page.click('#pick-folder');
  await h.page.waitFor((d) => document.getElementById('source-path').textContent === d, dir);
  await settled();

  await h.page.select('#sort', 'taken');
  await h.page.check('input[name="mode"][value="template"]');
  await h.page.waitVisible('#placeholders');
  // The list beside the field: a click puts the placeholder in at the caret.
  await h.page.fill('#template', '');
  await h.page.click('#placeholders button[aria-label^="{tarih:YYYY-AA-GG}"]');
  await h.page.type('_Tatil_');
  await h.page.click('#placeholders button[aria-label^="{num}"]');
  assert.equal(await h.page.evaluate(() => document.getElementById('template').value), '{tarih:YYYY-AA-GG}_Tatil_{num}');
  await h.page.check('#number_per_folder');
  await settled();
  // Wide enough for the whole new names, the list in view.
  await h.page.resize(1400, 800);
  await h.page.evaluate(() => document.getElementById('template').scrollIntoView({ block: 'start' }));
  await h.page.screenshot('20-placeholders');

  // In date order; each folder counts from 1; the photo without a date is last, with the date of
  // its modification (the fallback of {tarih}), so it is left out of the check of names.
  const rows = await shownRows();
  assert.deepEqual(rows.slice(0, 5), [
    'DSC_9.jpg → 2025-12-31_Tatil_001.jpg',
    'DSC_8.jpg → 2026-01-02_Tatil_002.jpg',
    'IMG_2.jpg → 2026-07-14_Tatil_001.jpg',
    'IMG_1.jpg → 2026-07-14_Tatil_002.jpg',
    'IMG_3.jpg → 2026-07-16_Tatil_003.jpg',
  ]);
  assert.match(rows[5], /^eski\.jpg → \d{4}-\d\d-\d\d_Tatil_003\.jpg$/);
  await h.page.screenshot('21-photos-by-date-taken');
  // The records brought only the details the template reads: the date taken, the modification
  // date for a photo without one, and what could not be read.
  const sentKeys = () => {
    const records = h.calls.filter((c) => c.op === 'preview_rename').at(-1).args[0];
    return [...new Set(records.flatMap((r) => Object.keys(r.details || {})))].sort();
  };
  assert.deepEqual(sentKeys().filter((k) => k !== 'note'), ['modified', 'taken']);

  await h.page.click('#apply');
  await h.page.waitVisible('#confirm');
  await h.page.click('#confirm-ok');
  await h.page.waitVisible('#result');
  assert.equal(await h.page.text('#result-message'), '6 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(path.join(dir, 'Yaz')), ['2026-07-14_Tatil_001.jpg', '2026-07-14_Tatil_002.jpg', '2026-07-16_Tatil_003.jpg']);
  const winter = namesIn(path.join(dir, 'Kış'));
  assert.deepEqual(winter.slice(0, 2), ['2025-12-31_Tatil_001.jpg', '2026-01-02_Tatil_002.jpg']);
  assert.match(winter[2], /_Tatil_003\.jpg$/);
  await settled();
  await h.page.screenshot('22-photos-renamed');

  // Other rules, other details: the records now bring the camera alone.
  await h.page.fill('#template', '{kamera}_{num}');
  await settled();
  assert.deepEqual(sentKeys().filter((k) => k !== 'note'), ['camera']);
  // In date order still: the five photos with a camera, then the one without any EXIF.
  const byCamera = await shownRows();
  assert.ok(byCamera.slice(0, 5).every((r) => / → Kamera X100_00\d\.jpg$/.test(r)), byCamera.join('\n'));
  assert.match(byCamera[5], / → _003\.jpg$/);
  assert.deepEqual(h.problems, [], 'console errors, CSP reports or dialogs on the page');
});

test('the ASCII step and its note', async () => {
  const dir = makeFolder(['Şişli Çarşı.txt', 'plain.txt']);
  folders.push(dir);
  h.dialogs.select_folder = () => dir;
  await h.page.click('#pick-folder');
  await h.page.waitFor((d) => document.getElementById('source-path').textContent === d, dir);
  await settled();
  await h.page.check('#ascii');
  await settled();
  assert.deepEqual(await shownRows(), ['plain.txt → plain.txt', 'Şişli Çarşı.txt → Sisli Carsi.txt']);
  // The changed name carries its note in the status cell.
  const status = await h.page.evaluate(() =>
    [...document.querySelectorAll('#rows .row:not([hidden])')].map((r) => [
      r.querySelector('.status-word').textContent,
      r.querySelector('.status-word').parentElement.title,
    ]),
  );
  assert.deepEqual(status, [
    ['Aynı kalacak', ''],
    ['Değişecek ℹ', "ASCII'ye çevrildi"],
  ]);
  assert.deepEqual(h.problems, [], 'console errors, CSP reports or dialogs on the page');
});
