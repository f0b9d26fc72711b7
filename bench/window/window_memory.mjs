// The window's memory: the proportional set size summed over all its processes (the program and
// the web engine's zygotes, renderer, GPU and utility processes), idle and with a folder of N
// files listed and previewed under a regex rule, settled and at its peak while the folder was
// read and previewed. With --apply the batch is also renamed, and each step's time is given
// (the bench of a very large folder: list, preview, apply).
//
//   node window_memory.mjs WINDOW RUNNER [--apply] COUNT...
//
// KORVANE_ENGINE_FLAGS, when set, is handed to the web engine as extra switches
// (QTWEBENGINE_CHROMIUM_FLAGS): how one switch's cost is measured against the program's own.
// The process-by-process figures go to standard error.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { makeFolder, marks, processTree, pssMB, residentAloneMB, sleep, startWindow, chooseFolder, waitMarkAfter } from './driver.mjs';

const args = process.argv.slice(2);
const [program] = args;
const apply = args.includes('--apply');
const counts = args.slice(2).filter((a) => a !== '--apply').map(Number);
const GOALS = { idle: 300, 100000: 600, 1000000: 1536 };
const env = process.env.KORVANE_ENGINE_FLAGS ? { QTWEBENGINE_CHROMIUM_FLAGS: process.env.KORVANE_ENGINE_FLAGS } : {};
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-window-memory-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// The settled figure: the median of a few samples a second apart, after a pause; and the tree's
// resident pages counted alone, which other programs of the same engine do not lower.
async function settled(pid) {
  await sleep(2000);
  const xs = [];
  for (let i = 0; i < 3; i++) {
    xs.push(pssMB(pid));
    await sleep(1000);
  }
  return { pss: xs.sort((a, b) => a - b)[1], alone: residentAloneMB(pid) };
}

function breakdown(label, pid) {
  console.error(`window_memory: ${label}: ${byKind(processTree(pid))} MB PSS; ${residentAloneMB(pid).toFixed(0)} MB resident alone`);
}

// The tree's PSS by kind of process, e.g. "program (1) 120, zygote (3) 80".
function byKind(tree) {
  const byType = new Map();
  for (const p of tree) {
    const [n, sum] = byType.get(p.type) ?? [0, 0];
    byType.set(p.type, [n + 1, sum + p.pss / 1024]);
  }
  return [...byType].map(([t, [n, sum]]) => `${t} (${n}) ${sum.toFixed(0)}`).join(', ');
}

// Samples the tree every 200 ms until stopped; the largest sum seen (its parts to standard
// error under `label`).
function peakWatcher(pid, label) {
  let peak = 0;
  let parts = '';
  let on = true;
  const run = (async () => {
    while (on) {
      const tree = processTree(pid);
      const sum = tree.reduce((a, p) => a + p.pss, 0) / 1024;
      if (sum > peak) [peak, parts] = [sum, byKind(tree)];
      await sleep(200);
    }
  })();
  return async () => {
    on = false;
    await run;
    console.error(`window_memory: peak ${label}: ${parts} MB PSS`);
    return peak;
  };
}

const rows = [];
const mb = (x) => `${Math.round(x)} MB`;
const goal = (g) => (g ? `${g} MB goal` : '-');
const flagsNote = process.env.KORVANE_ENGINE_FLAGS ? ` [${process.env.KORVANE_ENGINE_FLAGS}]` : '';

for (const count of counts) {
  const folder = makeFolder(dir, count);
  const win = await startWindow(program, dir, env);
  const { page, pid } = win;
  try {
    const idle = await settled(pid);
    breakdown('idle', pid);
    rows.push([`window memory: idle (PSS, all processes)${flagsNote}`, '-', mb(idle.pss), goal(GOALS.idle)]);
    rows.push([`window memory: idle (resident alone)${flagsNote}`, '-', mb(idle.alone), goal(GOALS.idle)]);
    await page.click('input[name="mode"][value="regex"]');
    await page.focus('#find');
    await page.keyboard.type('^f(\\d+)');
    await page.focus('#replace');
    await page.keyboard.type('g\\1');
    const peak = peakWatcher(pid, `listing and previewing ${count} files`);
    const t0 = Date.now();
    await chooseFolder(win, folder, 600000);
    const shownMs = Date.now() - t0;
    const m = await marks(page, ['list-asked', 'list-answered', 'preview-asked', 'preview-answered', 'preview-shown']);
    const listed = await settled(pid);
    const top = await peak();
    breakdown(`${count} files listed and previewed`, pid);
    const size = `${count} files`;
    rows.push([`window memory: listed and previewed, settled${flagsNote}`, size, mb(listed.pss), goal(GOALS[count])]);
    rows.push([`window memory: listed and previewed (resident alone)${flagsNote}`, size, mb(listed.alone), goal(GOALS[count])]);
    rows.push([`window memory: peak while listing and previewing${flagsNote}`, size, mb(top), goal(GOALS[count])]);
    if (apply) {
      const ms = (x) => `${Math.round(x)} ms`;
      rows.push(['window: list_folder call (page round trip)', size, ms(m['list-answered'] - m['list-asked']), '-']);
      rows.push(['window: listing answer to preview asked', size, ms(m['preview-asked'] - m['list-answered']), '-']);
      rows.push(['window: preview_rename call', size, ms(m['preview-answered'] - m['preview-asked']), '-']);
      rows.push(['window: preview answer to frame drawn', size, ms(m['preview-shown'] - m['preview-answered']), '-']);
      rows.push(['window: folder chosen -> preview shown (outside clock)', size, ms(shownMs), '-']);
      const before = await page.evaluate(() => performance.now());
      const applyPeak = peakWatcher(pid, `applying ${count} files`);
      await page.click('#apply');
      await page.waitForFunction(() => document.getElementById('confirm').open, { timeout: 600000 });
      await page.click('#confirm-ok');
      await waitMarkAfter(page, 'korvane:apply-shown', before, 1800000);
      // The run itself ends with its outcome shown; the folder is then listed and previewed again
      // while the run's outcome (its undo) is kept, which is measured apart.
      const top2 = await applyPeak();
      const afterPeak = peakWatcher(pid, `listing ${count} files again after the run`);
      const a = await marks(page, ['apply-asked', 'apply-answered', 'apply-shown']);
      await waitMarkAfter(page, 'korvane:preview-shown', a['apply-shown'], 1800000);
      await settled(pid);
      const top3 = await afterPeak();
      rows.push(['window: apply (run asked -> outcome shown)', size, ms(a['apply-shown'] - a['apply-asked']), '-']);
      rows.push(['window: apply_rename call (page round trip)', size, ms(a['apply-answered'] - a['apply-asked']), '-']);
      rows.push([`window memory: peak while applying (run asked -> outcome shown)${flagsNote}`, size, mb(top2), goal(GOALS[count])]);
      rows.push([`window memory: peak listing and previewing again after the run${flagsNote}`, size, mb(top3), goal(GOALS[count])]);
      rows.push([`window memory: peak while applying, both${flagsNote}`, size, mb(Math.max(top2, top3)), goal(GOALS[count])]);
    }
  } finally {
    await win.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

for (const r of rows) {
  const ratio = r[3] === '-' ? '-' : (parseFloat(r[2]) / parseFloat(r[3])).toFixed(2);
  console.log([...r, ratio].join('\t'));
}
process.exit(0);
