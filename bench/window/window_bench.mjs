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
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const [program, runner, ...counts] = process.argv.slice(2);
// The program's part of a keystroke by stages (bench/window/stages.cpp), when built.
const stages = process.env.KORVANE_WINDOW_STAGES && fs.existsSync(process.env.KORVANE_WINDOW_STAGES) ? process.env.KORVANE_WINDOW_STAGES : '';
const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);

const RUNS = 5;
const APPLY_RUNS = 3;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function waitUntil(what, test, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-window-bench-'));
const children = [];
function cleanup() {
  for (const c of children.reverse()) if (c.exitCode === null) c.kill();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.on('exit', cleanup);
// Stopped from outside: the window, its Xvfb and the folders go too.
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));

function makeFolder(count) {
  const folder = path.join(dir, `files-${count}`);
  fs.mkdirSync(folder);
  for (let i = 0; i < count; i++) fs.closeSync(fs.openSync(path.join(folder, `f${String(i).padStart(6, '0')}.txt`), 'w'));
  return folder;
}

// The runner's own time for one request, the best of `tries` (the same calls the page makes).
function runnerMs(op, args, tries = 3) {
  const input = JSON.stringify({ op, args }) + '\n';
  let best = Infinity;
  let out = '';
  for (let i = 0; i < tries; i++) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync(runner, [], { input, maxBuffer: 1 << 30, encoding: 'utf8' });
    const t = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.status !== 0) throw new Error(`runner failed: ${r.stderr}`);
    best = Math.min(best, t);
    out = r.stdout;
  }
  return { ms: best, value: JSON.parse(out).value };
}

async function startWindow() {
  for (const d of ['home', 'tmp', 'run']) fs.mkdirSync(path.join(dir, d), { mode: 0o700 });
  const displayFile = path.join(dir, 'display');
  const fd = fs.openSync(displayFile, 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  fs.closeSync(fd);
  children.push(xvfb);
  const display = ':' + (await waitUntil('Xvfb', () => fs.readFileSync(displayFile, 'utf8').trim(), 10000));
  const port = await freePort();
  const log = fs.openSync(path.join(dir, 'window.out'), 'w');
  const proc = spawn(program, [String(port)], {
    env: {
      DISPLAY: display,
      HOME: path.join(dir, 'home'),
      TMPDIR: path.join(dir, 'tmp'),
      XDG_RUNTIME_DIR: path.join(dir, 'run'),
      PATH: '/usr/bin:/bin',
      LANG: 'C.UTF-8',
    },
    stdio: ['ignore', log, log],
  });
  fs.closeSync(log);
  children.push(proc);
  const browserURL = `http://127.0.0.1:${port}`;
  await waitUntil('the window\'s DevTools port', async () => {
    if (proc.exitCode !== null) throw new Error(fs.readFileSync(path.join(dir, 'window.out'), 'utf8'));
    try {
      return (await fetch(browserURL + '/json/version')).ok;
    } catch {
      return false;
    }
  }, 60000);
  const browser = await puppeteer.connect({ browserURL, defaultViewport: null });
  const [page] = await waitUntil('the page', async () => {
    const pages = await browser.pages();
    return pages.length ? pages : null;
  }, 30000);
  await page.waitForFunction(() => document.readyState === 'complete' && window.korvane);
  const windowId = await waitUntil('the window', () => {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(proc.pid)], {
        env: { ...process.env, DISPLAY: display },
        encoding: 'utf8',
      }).split('\n')[0];
    } catch {
      return '';
    }
  }, 30000);
  execFileSync('xdotool', ['windowsize', windowId, '1100', '740'], { env: { ...process.env, DISPLAY: display } });
  return { browser, page, display, pid: proc.pid, windowId };
}

// The page's latest mark of a name, or -1.
const markAt = (page, name) =>
  page.evaluate((n) => {
    const m = performance.getEntriesByName(n, 'mark');
    return m.length ? m[m.length - 1].startTime : -1;
  }, name);

async function waitMarkAfter(page, name, after) {
  await page.waitForFunction(
    ([n, t]) => {
      const m = performance.getEntriesByName(n, 'mark');
      return m.length > 0 && m[m.length - 1].startTime > t;
    },
    { timeout: 120000, polling: 50 },
    [name, after],
  );
  return markAt(page, name);
}

async function marks(page, names) {
  const out = {};
  for (const n of names) out[n] = await markAt(page, `korvane:${n}`);
  return out;
}

// Chooses the folder through the real dialog: the page's button, the path typed into the dialog.
async function chooseFolder(win, folder) {
  const { page, display, pid, windowId } = win;
  const before = await page.evaluate(() => performance.now());
  page.click('#pick-folder').catch(() => {});
  const env = { ...process.env, DISPLAY: display };
  const dialog = await waitUntil('the folder dialog', () => {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { env, encoding: 'utf8' });
      return ids.split('\n').find((id) => id && id !== windowId) || '';
    } catch {
      return '';
    }
  }, 20000);
  await sleep(500);
  execFileSync('xdotool', ['windowfocus', '--sync', dialog], { env });
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a'], { env });
  execFileSync('xdotool', ['type', '--delay', '5', folder], { env });
  await sleep(200);
  execFileSync('xdotool', ['key', 'Return'], { env });
  await waitMarkAfter(page, 'korvane:preview-shown', before);
}

async function measure(count) {
  const folder = makeFolder(count);
  const win = await startWindow();
  const { browser, page } = win;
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

    // Apply, and undo to be ready for the next run; the batch is every file.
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
        if (kind === 'apply') applies.push(await marks(page, ['apply-asked', 'apply-answered', 'apply-shown']));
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
  } finally {
    browser.disconnect();
    for (const c of children.splice(0).reverse()) if (c.exitCode === null) c.kill();
    await sleep(300);
    fs.rmSync(folder, { recursive: true, force: true });
    for (const d of ['home', 'tmp', 'run', 'display', 'window.out']) fs.rmSync(path.join(dir, d), { recursive: true, force: true });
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
