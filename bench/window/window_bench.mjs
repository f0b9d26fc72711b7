// The real window (Qt WebEngine, the program users run, built with a DevTools port) under its own
// Xvfb, on a folder of N files and a regex rule. Four steps, each timed by the page's own marks
// (context.js mark()) and read back over DevTools:
//
//   folder chosen -> preview shown   the listing asked .. the first preview's frame drawn
//   keystroke -> updated preview     the rules' input event .. the new preview's frame drawn
//   apply                            the run asked .. its outcome shown (what moved worked out,
//                                    the undo made), before the folder is listed again
//
// with the parts of each (the call's round trip, the page's work), the median of several runs,
// and the runner's own time for the same two calls on the same folder. Rows go to stdout in the
// table form of scripts/bench.
//
//   node window_bench.mjs WINDOW RUNNER COUNT...
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chooseFolder, makeFolder, markAt, marks, median, runnerMs as runnerCall, sleep, startWindow, waitMarkAfter } from './driver.mjs';

const [program, runner, ...counts] = process.argv.slice(2);
// The program's part of a keystroke by stages (bench/window/stages.cpp), when built.
const stages = process.env.KORVANE_WINDOW_STAGES && fs.existsSync(process.env.KORVANE_WINDOW_STAGES) ? process.env.KORVANE_WINDOW_STAGES : '';

const RUNS = 5;
const APPLY_RUNS = 3;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-window-bench-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
// Stopped from outside: the window, its Xvfb and the folders go too.
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));
const runnerMs = (op, args, tries) => runnerCall(runner, op, args, tries);

async function measure(count) {
  const folder = makeFolder(dir, count);
  const win = await startWindow(program, dir);
  const { page } = win;
  const rows = [];
  try {
    // The rule: a regex whose replacement is typed one character at a time.
    await page.click('input[name="mode"][value="regex"]');
    await page.focus('#find');
    await page.keyboard.type('^f(\\d+)');
    await page.focus('#replace');
    await page.keyboard.type('g\\1');

    await chooseFolder(win, folder);
    const chosen = [];
    for (let i = 0; i < RUNS; i++) {
      const before = await page.evaluate(() => performance.now());
      await page.click('#relist');
      await waitMarkAfter(page, 'korvane:preview-shown', before);
      await sleep(300);
      const m = await marks(page, ['list-asked', 'list-answered', 'preview-asked', 'preview-answered', 'preview-shown']);
      chosen.push(m);
    }

    const keys = [];
    const longest = [];
    // KORVANE_WINDOW_PROFILE=FILE: the page's CPU profile of the keystrokes, for the DevTools
    // profiler (FILE gets the count before its extension).
    const profileTo = process.env.KORVANE_WINDOW_PROFILE;
    const cdp = profileTo ? await page.target().createCDPSession() : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    await page.focus('#replace');
    for (let i = 0; i < RUNS * 2; i++) {
      // The longest frame from the keystroke to the new preview drawn: a loop of frames
      // notes each one's gap.
      const before = await page.evaluate(() => {
        const w = /** @type {any} */ (window);
        w.__benchFrames = { last: performance.now(), longest: 0, on: true };
        const step = (t) => {
          const f = w.__benchFrames;
          if (!f.on) return;
          f.longest = Math.max(f.longest, t - f.last);
          f.last = t;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
        return performance.now();
      });
      if (i % 2 === 0) await page.keyboard.type('x');
      else await page.keyboard.press('Backspace');
      await waitMarkAfter(page, 'korvane:preview-shown', before);
      longest.push(
        await page.evaluate(() => {
          const f = /** @type {any} */ (window).__benchFrames;
          f.on = false;
          return Math.max(f.longest, performance.now() - f.last);
        }),
      );
      await sleep(300);
      keys.push(await marks(page, ['rules-input', 'preview-asked', 'answer-received', 'preview-answered', 'preview-rendered', 'preview-shown']));
    }

    if (cdp) {
      const { profile } = await cdp.send('Profiler.stop');
      const ext = path.extname(profileTo);
      fs.writeFileSync(profileTo.slice(0, profileTo.length - ext.length) + '-' + count + (ext || '.cpuprofile'), JSON.stringify(profile));
      await cdp.detach();
    }

    const listed = runnerMs('list_folder', [folder, false]);
    const rules = await page.evaluate(() => {
      const f = document.getElementById('rules').elements;
      return { mode: 'regex', find: f.find.value, replace: f.replace.value };
    });
    // The records as the page sends them: the three keys the preview reads.
    const sent = listed.value.files.map((f) => ({ name: f.name, dir: f.dir, path: f.path }));
    const previewed = runnerMs('preview_rename', [sent, rules]);

    // Apply, and undo to be ready for the next run; the batch is every file. The user's click on
    // the confirmation's button is marked by the bench itself (a listener that runs before the
    // page's own), so that the row runs from the click to the outcome shown.
    await page.evaluate(() => {
      window.addEventListener(
        'click',
        (e) => {
          if (e.target instanceof Element && e.target.closest('#confirm-ok')) performance.mark('bench:confirm-click');
        },
        true,
      );
    });
    const applies = [];
    for (let i = 0; i < APPLY_RUNS; i++) {
      for (const kind of ['apply', 'undo']) {
        const before = await page.evaluate(() => performance.now());
        await page.click(kind === 'apply' ? '#apply' : '#undo');
        await page.waitForFunction(() => document.getElementById('confirm').open);
        await page.click('#confirm-ok');
        await waitMarkAfter(page, 'korvane:preview-shown', before);
        await waitMarkAfter(page, 'korvane:apply-shown', before);
        await sleep(300);
        if (kind === 'apply')
          applies.push({
            ...(await marks(page, ['apply-asked', 'apply-answered', 'apply-shown'])),
            click: await markAt(page, 'bench:confirm-click'),
          });
      }
    }
    // The runner's own time for the same batch, put back after each run (not timed).
    const items = previewed.value.results.filter((r) => r.changed).map((r) => ({ path: r.path, new: r.new, target: r.target }));
    const reverse = items.map((it) => ({ path: it.target, new: path.basename(it.path), target: it.path }));
    let applied = Infinity;
    for (let i = 0; i < APPLY_RUNS; i++) {
      applied = Math.min(applied, runnerMs('apply_rename', [items], 1).ms);
      runnerMs('apply_rename', [reverse], 1);
    }

    const size = `${count} files`;
    const ms = (x) => `${Math.round(x)} ms`;
    const chosenTotal = median(chosen.map((m) => m['preview-shown'] - m['list-asked']));
    const listCall = median(chosen.map((m) => m['list-answered'] - m['list-asked']));
    rows.push(['window: folder chosen -> preview shown', size, ms(chosenTotal), `${ms(listed.ms + previewed.ms)} runner`]);
    rows.push(['window: list_folder call (page round trip)', size, ms(listCall), `${ms(listed.ms)} runner`]);
    const listPage = median(chosen.map((m) => m['preview-asked'] - m['list-answered']));
    const firstCall = median(chosen.map((m) => m['preview-answered'] - m['preview-asked']));
    rows.push(['window: listing answer to preview asked (page work)', size, ms(listPage), '-']);
    rows.push(['window: first preview_rename call (records sent)', size, ms(firstCall), '-']);
    const keyTotal = median(keys.map((m) => m['preview-shown'] - m['rules-input']));
    const keyCall = median(keys.map((m) => m['preview-answered'] - m['preview-asked']));
    const keyPage = median(keys.map((m) => m['preview-shown'] - m['preview-answered']));
    const keyWait = median(keys.map((m) => m['preview-asked'] - m['rules-input']));
    rows.push(['window: keystroke -> updated preview', size, ms(keyTotal), `${ms(previewed.ms)} runner`]);
    rows.push(['window: preview_rename call (page round trip)', size, ms(keyCall), `${ms(previewed.ms)} runner`]);
    rows.push(['window: keystroke to preview asked', size, ms(keyWait), '-']);
    rows.push(['window: preview answer to frame drawn', size, ms(keyPage), '-']);
    // The answer's road in parts: asked .. its text in the page (the program's work and the
    // transport), read and decoded, the page's own bookkeeping and render, the frame.
    const part = (from, to) => median(keys.map((m) => m[to] - m[from]));
    rows.push(['window: preview asked -> answer text in the page', size, ms(part('preview-asked', 'answer-received')), '-']);
    rows.push(['window: answer text read (JSON.parse, decode)', size, ms(part('answer-received', 'preview-answered')), '-']);
    rows.push(['window: page bookkeeping and render', size, ms(part('preview-answered', 'preview-rendered')), '-']);
    rows.push(['window: render to frame drawn', size, ms(part('preview-rendered', 'preview-shown')), '-']);
    rows.push(['window: longest frame, keystroke -> preview drawn (worst run)', size, ms(Math.max(...longest)), '-']);
    const applyTotal = median(applies.map((m) => m['apply-shown'] - m['apply-asked']));
    const applyCall = median(applies.map((m) => m['apply-answered'] - m['apply-asked']));
    rows.push(['window: apply (run asked -> outcome shown)', size, ms(applyTotal), `${ms(applied)} runner`]);
    const clickTotal = median(applies.map((m) => m['apply-shown'] - m.click));
    rows.push(['window: apply, click -> outcome shown (goal at most 1.2x the runner)', size, ms(clickTotal), `${ms(applied)} runner`]);
    rows.push(['window: apply_rename call (page round trip)', size, ms(applyCall), `${ms(applied)} runner`]);
    // The program's own part of a keystroke, stage by stage, on the same folder.
    if (stages) {
      const out = execFileSync(stages, [folder, String(count)], { encoding: 'utf8', maxBuffer: 1 << 26 });
      for (const line of out.trim().split('\n')) {
        const [name, , value] = line.split('\t');
        rows.push([name, size, value, '-']);
      }
    }

    // The goals, each with what was measured and the runner's own time beside it.
    const longestFrame = Math.max(...longest);
    const goals = [
      [10000, 'keystroke -> updated preview', keyTotal, 40, previewed.ms],
      [100000, 'keystroke -> updated preview', keyTotal, 250, previewed.ms],
      [100000, 'folder chosen -> preview shown', chosenTotal, 600, listed.ms + previewed.ms],
      [1000000, 'keystroke -> updated preview', keyTotal, 2500, previewed.ms],
      [1000000, 'longest frame while a preview computes', longestFrame, 100, previewed.ms],
    ];
    for (const [at, what, value, most, runner] of goals) {
      if (at !== count) continue;
      const verdict = value <= most ? 'met' : `missed by ${(value - most).toFixed(1)} ms`;
      rows.push([`goal: ${what} at most ${ms(most)}`, size, ms(value), `${ms(runner)} runner`, verdict]);
    }
    // The run as the user sees it against the runner's own run of the same batch.
    if (count === 100000) {
      const ratio = clickTotal / applied;
      const verdict = ratio <= 1.2 ? `met (${ratio.toFixed(2)}x)` : `missed by ${(ratio - 1.2).toFixed(2)}x (${ratio.toFixed(2)}x)`;
      rows.push(['goal: apply, click -> outcome shown at most 1.2x the runner', size, ms(clickTotal), `${ms(applied)} runner`, verdict]);
    }
  } finally {
    await win.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  return rows;
}

for (const c of counts) {
  for (const r of await measure(Number(c))) {
    const ratio = r.length > 4 ? r.pop() : r[3] === '-' ? '-' : (parseFloat(r[2]) / parseFloat(r[3])).toFixed(2);
    console.log([...r, ratio].join('\t'));
  }
}
process.exit(0);
