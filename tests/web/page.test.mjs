// The page in Chromium against the real runner: what a user does, checked on screen and on disk.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, Runner, openPage, makeFolder, namesIn, screenshot } from './harness.mjs';

let browser;
let runner;
let h; // the page under test with its dialogs and recorded calls
const folders = [];

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});
beforeEach(async () => {
  runner = new Runner();
  h = await openPage(browser.context, runner);
});
afterEach(async () => {
  await h.page.close();
  await runner.close();
  for (const d of folders.splice(0)) fs.rmSync(d, { recursive: true, force: true });
});

function folder(names) {
  const d = makeFolder(names);
  folders.push(d);
  return d;
}

const rows = () => h.page.locator('#rows .row:not([hidden])');
const row = (oldName) =>
  rows().filter({ has: h.page.locator('.c-old').getByText(oldName, { exact: true }) });

async function settled() {
  await h.page.waitForFunction(() => {
    const t = document.getElementById('table');
    return t.getAttribute('aria-busy') === 'false' && !document.querySelector('#rows .row.pending:not([hidden])');
  });
}

async function chooseFolder(dir) {
  h.dialogs.select_folder = () => dir;
  await h.page.click('#pick-folder');
  await h.page.waitForFunction((d) => document.getElementById('source-path').textContent === d, dir);
  await settled();
}

async function setRegex(find, replace) {
  await h.page.getByLabel('Düzenli ifade', { exact: true }).check();
  await h.page.fill('#find', find);
  await h.page.fill('#replace', replace);
  await settled();
}

async function texts(locator) {
  return locator.allTextContents();
}

function noProblems() {
  assert.deepEqual(h.problems, [], 'console errors, CSP reports or dialogs on the page');
}

test('a whole batch: list, regex rule, conflict, apply, relist, undo', async () => {
  const dir = folder(['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  await chooseFolder(dir);
  assert.equal(await rows().count(), 4);
  assert.match(await h.page.textContent('#source-count'), /4 dosya/);

  await setRegex('IMG_(\\d+)', 'tatil_\\1');
  assert.deepEqual(await texts(row('IMG_001.jpg').locator('.c-new, .status-word')), ['tatil_001.jpg', 'Değişecek']);
  const conflict = row('IMG_002.jpg');
  assert.deepEqual(await texts(conflict.locator('.c-new, .status-icon, .status-word')), ['tatil_002.jpg', '⚠', 'Çakışma']);
  assert.match(await conflict.getAttribute('class'), /\bconflict\b/);
  assert.equal(await conflict.locator('.c-target').textContent(), path.join(dir, 'tatil_002.jpg'));
  const counts = await h.page.textContent('#counts');
  // tatil_002.jpg keeps its name, but the row before it has already claimed that target.
  assert.match(counts, /4 dosya · 2 değişecek · ⚠ 2 çakışma/);

  await h.page.getByLabel('Çakışmalar', { exact: true }).check();
  assert.deepEqual(await texts(rows().locator('.c-old')), ['IMG_002.jpg', 'tatil_002.jpg']);
  await h.page.getByLabel('Değişenler', { exact: true }).check();
  assert.deepEqual(await texts(rows().locator('.c-old')), ['IMG_001.jpg', 'IMG_002.jpg']);
  await h.page.getByLabel('Tümü', { exact: true }).check();
  await screenshot(h.page, '01-preview-conflict');

  await h.page.click('#apply');
  const dialog = h.page.locator('#confirm');
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#confirm-text'), '2 dosyanın adı değişecek.');
  assert.match(await h.page.textContent('#confirm-conflicts'), /^2 satırda çakışma var\./);
  await screenshot(h.page, '02-confirm');
  await h.page.click('#confirm-ok');

  await h.page.locator('#result').waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#result-message'), '1 dosya yeniden adlandırıldı. 1 hata.');
  assert.deepEqual(await texts(h.page.locator('#result-errors li')), ['Çakışma: tatil_002.jpg']);
  assert.deepEqual(namesIn(dir), ['IMG_002.jpg', 'notes.txt', 'tatil_001.jpg', 'tatil_002.jpg']);
  await settled();
  assert.deepEqual(await texts(rows().locator('.c-old')), ['IMG_002.jpg', 'notes.txt', 'tatil_001.jpg', 'tatil_002.jpg']);
  await screenshot(h.page, '03-applied');

  // Undo from the keyboard, outside any text field.
  await h.page.locator('#viewport').focus();
  await h.page.keyboard.press('Control+z');
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#confirm-text'), '1 dosya eski adına döndürülecek.');
  await h.page.keyboard.press('Enter');
  await h.page.waitForFunction(() => document.getElementById('result-message').textContent.startsWith('Geri alındı.'));
  assert.equal(await h.page.textContent('#result-message'), 'Geri alındı. 1 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['IMG_001.jpg', 'IMG_002.jpg', 'notes.txt', 'tatil_002.jpg']);
  assert.equal(await h.page.isDisabled('#undo'), true);

  await h.page.click('#open-folder');
  assert.deepEqual(h.calls.filter((c) => c.op === 'open_folder').map((c) => c.args), [[dir]]);
  noProblems();
});

test('leftover temporary names are offered back their old names', async () => {
  const dir = folder(['.__kv_3__rapor.docx', 'a.txt']);
  await chooseFolder(dir);
  const banner = h.page.locator('#recovery');
  await banner.waitFor({ state: 'visible' });
  assert.match(await banner.textContent(), /1 dosya geçici adda duruyor \(ör\. \.__kv_3__rapor\.docx → rapor\.docx\)/);
  // Kept out of the batch until it has its name back.
  assert.equal(await row('.__kv_3__rapor.docx').locator('.status-word').textContent(), 'Hariç');
  await screenshot(h.page, '04-recovery');
  await h.page.getByRole('button', { name: 'Eski adlarını geri ver' }).click();
  await h.page.locator('#result').waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#result-message'), '1 dosya yeniden adlandırıldı.');
  assert.deepEqual(namesIn(dir), ['a.txt', 'rapor.docx']);
  await banner.waitFor({ state: 'hidden' });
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
  await h.page.locator('#viewport').focus();
  await h.page.keyboard.press('End');
  await h.page.keyboard.press('ArrowUp');
  await h.page.keyboard.press('Space');
  await settled();
  assert.deepEqual(await texts(rows().locator('.status-word')), ['Hariç', 'Çakışma', 'Çakışma', 'Hariç', 'Değişecek']);
  await screenshot(h.page, '10-every-row-kind');
  assert.deepEqual(await accessibilityProblems(), []);
  await h.page.getByLabel('Şablon', { exact: true }).check();
  await h.page.fill('#template', '{num');
  await h.page.fill('#number_digits', 'çok');
  await settled();
  assert.equal(await h.page.locator('#rules-error').isVisible(), true);
  // The setting is named by its label on the page, the typed text quoted as it was.
  assert.match(await h.page.textContent('#rules-error-text'), /^“Basamak”.*çok/);
  assert.deepEqual(await accessibilityProblems(), []);
  await screenshot(h.page, '09-template-error');
  noProblems();
});

test('a missing folder is said plainly', async () => {
  const dir = folder([]);
  await chooseFolder(dir);
  assert.equal(await h.page.textContent('#empty'), 'Bu klasörde dosya yok.');
  fs.rmdirSync(dir);
  await h.page.click('#relist');
  await h.page.locator('#source-error').waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#source-error'), 'Klasör bulunamadı.');
  noProblems();
});

test('a rules error is shown beside the rules, the last table kept as stale, then cleared', async () => {
  const dir = folder(['alpha.txt', 'beta.txt']);
  await chooseFolder(dir);
  await setRegex('a$', 'A');
  assert.deepEqual(await texts(rows().locator('.c-new')), ['alphA.txt', 'betA.txt']);

  const cases = [
    { field: '#find', bad: '(', good: 'a$' },
    { field: '#number_start', bad: 'x', good: '1' },
  ];
  for (const c of cases) {
    await h.page.fill(c.field, c.bad);
    await settled();
    const error = h.page.locator('#rules-error');
    assert.equal(await error.isVisible(), true, c.field);
    assert.notEqual((await h.page.textContent('#rules-error-text')).trim(), '', c.field);
    assert.match(await h.page.getAttribute('#table', 'class'), /\bis-stale\b/);
    assert.equal(await h.page.textContent('#stale-note'), 'Güncel değil');
    assert.deepEqual(await texts(rows().locator('.c-new')), ['alphA.txt', 'betA.txt'], c.field);
    assert.equal(await h.page.isDisabled('#apply'), true);
    if (c.field === '#find') await screenshot(h.page, '05-rules-error');
    await h.page.fill(c.field, c.good);
    await settled();
    assert.equal(await error.isVisible(), false, c.field);
    assert.doesNotMatch(await h.page.getAttribute('#table', 'class'), /\bis-stale\b/);
  }
  await h.page.fill('#find', 'e');
  await settled();
  assert.deepEqual(await texts(rows().locator('.c-new')), ['alpha.txt', 'bAta.txt']);
  noProblems();
});

test('file names are shown as text, never as markup', async () => {
  const evil = '<img src=x onerror=alert(1)>.txt';
  const dir = folder([evil, '<b onclick=alert(3)>kalın.txt']);
  await chooseFolder(dir);
  assert.equal(await row(evil).locator('.c-old').textContent(), evil);
  await h.page.fill('#filter', '<img');
  await h.page.waitForFunction(() => document.querySelectorAll('#rows .row:not([hidden])').length === 1);
  assert.equal(await rows().locator('.c-old').textContent(), evil);
  assert.equal(await rows().locator('.c-new').textContent(), '_img src=x onerror=alert(1)_.txt');
  assert.equal(await h.page.locator('#rows img, #rows b, #rows script').count(), 0);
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
  await h.page.locator('#result').waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#result-message'), '1 dosya yeniden adlandırıldı.');
  const names = fs.readdirSync(dir, { encoding: 'buffer' });
  assert.deepEqual(names, [Buffer.concat([Buffer.from('x_'), raw])]);
  noProblems();
});

test('sort order and include switches decide what is sent and how it is numbered', async () => {
  const dir = folder(['file1.txt', 'file10.txt', 'file2.txt']);
  await chooseFolder(dir);
  await h.page.getByLabel('Sıra numarası ekle').check();
  await settled();
  assert.deepEqual(await texts(rows().locator('.c-new')), ['001_file1.txt', '002_file10.txt', '003_file2.txt']);

  await h.page.selectOption('#sort', 'natural');
  await settled();
  assert.deepEqual(await texts(rows().locator('.c-new')), ['001_file1.txt', '002_file2.txt', '003_file10.txt']);
  await h.page.selectOption('#sort-dir', 'desc');
  await settled();
  assert.deepEqual(await texts(rows().locator('.c-old')), ['file10.txt', 'file2.txt', 'file1.txt']);
  await h.page.selectOption('#sort-dir', 'asc');
  await settled();

  // Keyboard: into the table, down to file2.txt, Space switches it off.
  await h.page.locator('#viewport').focus();
  await h.page.keyboard.press('ArrowDown');
  await h.page.keyboard.press('Space');
  await settled();
  assert.deepEqual(await texts(rows().locator('.status-word')), ['Değişecek', 'Hariç', 'Değişecek']);
  assert.deepEqual(await texts(rows().locator('.c-new')), ['001_file1.txt', 'file2.txt', '002_file10.txt']);
  const lastPreview = h.calls.filter((c) => c.op === 'preview_rename').at(-1);
  assert.deepEqual(lastPreview.args[0].map((f) => f.name), ['file1.txt', 'file10.txt']);
  assert.match(await h.page.textContent('#counts'), /3 dosya · 2 değişecek · 1 hariç/);
  await screenshot(h.page, '07-excluded');

  await h.page.keyboard.press('Control+Enter');
  await h.page.locator('#confirm').waitFor({ state: 'visible' });
  assert.equal(await h.page.textContent('#confirm-text'), '2 dosyanın adı değişecek.');
  await h.page.click('#confirm-ok');
  await h.page.locator('#result').waitFor({ state: 'visible' });
  const applied = h.calls.filter((c) => c.op === 'apply_rename').at(-1);
  assert.deepEqual(applied.args[0].map((i) => i.new), ['001_file1.txt', '002_file10.txt']);
  assert.deepEqual(namesIn(dir), ['001_file1.txt', '002_file10.txt', 'file2.txt']);
  noProblems();
});

test('picked files are listed in the given order and shown again under their new names', async () => {
  const dir = folder(['b.txt', 'a.txt']);
  h.dialogs.select_files = () => [path.join(dir, 'b.txt'), path.join(dir, 'a.txt')];
  await h.page.keyboard.press('Control+Shift+O');
  await settled();
  assert.deepEqual(await texts(rows().locator('.c-old')), ['b.txt', 'a.txt']);
  await h.page.fill('#suffix', '_v2');
  await settled();
  await h.page.click('#apply');
  await h.page.click('#confirm-ok');
  await h.page.locator('#result').waitFor({ state: 'visible' });
  await settled();
  assert.deepEqual(namesIn(dir), ['a_v2.txt', 'b_v2.txt']);
  assert.deepEqual(await texts(rows().locator('.c-old')), ['b_v2.txt', 'a_v2.txt']);
  noProblems();
});

test('a 100,000-row preview keeps the DOM small and scrolls to the end', async () => {
  const count = 100000;
  const dir = folder([]);
  for (let i = 0; i < count; i++) fs.writeFileSync(path.join(dir, `f${String(i).padStart(6, '0')}.txt`), '');
  await chooseFolder(dir);
  await h.page.fill('#prefix', 'p_');
  await h.page.waitForFunction(
    () => document.getElementById('counts').textContent.startsWith('100.000 dosya · 100.000 değişecek'),
    null,
    { timeout: 120000 },
  );
  await settled();
  const domRows = await h.page.locator('#rows .row').count();
  assert.ok(domRows > 10 && domRows <= 200, `DOM rows: ${domRows}`);
  assert.equal(await rows().first().locator('.c-new').textContent(), 'p_f000000.txt');

  await h.page.locator('#viewport').focus();
  await h.page.keyboard.press('End');
  await h.page.locator('#active-row .c-old').getByText('f099999.txt', { exact: true }).waitFor();
  assert.equal(await h.page.locator('#active-row .c-new').textContent(), 'p_f099999.txt');
  assert.ok((await h.page.locator('#rows .row').count()) <= 200);
  await screenshot(h.page, '08-100k-end');

  await h.page.fill('#filter', 'f05000');
  await h.page.waitForFunction(() => document.querySelectorAll('#rows .row:not([hidden])').length === 10);
  assert.equal(await rows().first().locator('.c-old').textContent(), 'f050000.txt');
  noProblems();
});
