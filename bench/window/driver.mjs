// What the window benchmarks share: the real window (the test build with a DevTools port) started
// under its own Xvfb and driven over DevTools, the folder chosen through the real dialog, the
// page's own marks (context.js mark()) read back, the runner's own time for a request, and the
// proportional set size of the window's processes.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../tests/web/package.json'));
const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')).href);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export async function waitUntil(what, test, timeout) {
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

// COUNT empty files f000000.txt.. in a new folder of `dir`.
export function makeFolder(dir, count) {
  const folder = path.join(dir, `files-${count}`);
  fs.mkdirSync(folder);
  for (let i = 0; i < count; i++) fs.closeSync(fs.openSync(path.join(folder, `f${String(i).padStart(6, '0')}.txt`), 'w'));
  return folder;
}

// The runner's own time for one request, the best of `tries` (the same calls the page makes).
export function runnerMs(runner, op, args, tries = 3) {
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

// Starts the window in `dir` (its home, temporary and runtime folders made there) and connects to
// its page. `env` adds to the window's environment. stop() ends what was started.
export async function startWindow(program, dir, env = {}) {
  const children = [];
  // Whatever way the bench ends, the window and its Xvfb end with it.
  process.on('exit', () => {
    for (const c of children) if (c.exitCode === null) c.kill();
  });
  for (const d of ['home', 'tmp', 'run']) fs.mkdirSync(path.join(dir, d), { mode: 0o700 });
  const displayFile = path.join(dir, 'display');
  const fd = fs.openSync(displayFile, 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', fd],
  });
  fs.closeSync(fd);
  children.push(xvfb);
  const stop = async () => {
    for (const c of children.splice(0).reverse()) if (c.exitCode === null) c.kill();
    await sleep(300);
    for (const d of ['home', 'tmp', 'run', 'display', 'window.out']) fs.rmSync(path.join(dir, d), { recursive: true, force: true });
  };
  try {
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
        ...env,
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
    const browser = await puppeteer.connect({ browserURL, defaultViewport: null, protocolTimeout: 600000 });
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
    return {
      browser,
      page,
      display,
      pid: proc.pid,
      windowId,
      stop: async () => {
        browser.disconnect();
        await stop();
      },
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

// The page's latest mark of a name, or -1.
export const markAt = (page, name) =>
  page.evaluate((n) => {
    const m = performance.getEntriesByName(n, 'mark');
    return m.length ? m[m.length - 1].startTime : -1;
  }, name);

export async function waitMarkAfter(page, name, after, timeout = 120000) {
  await page.waitForFunction(
    ([n, t]) => {
      const m = performance.getEntriesByName(n, 'mark');
      return m.length > 0 && m[m.length - 1].startTime > t;
    },
    { timeout, polling: 50 },
    [name, after],
  );
  return markAt(page, name);
}

export async function marks(page, names) {
  const out = {};
  for (const n of names) out[n] = await markAt(page, `korvane:${n}`);
  return out;
}

// Chooses the folder through the real dialog: the page's button, the path typed into the dialog.
export async function chooseFolder(win, folder, timeout = 120000) {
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
  // The preview of this folder, not one the rules typed before it may still be drawing: the
  // listing's answer first, then a preview drawn after it.
  const listed = await waitMarkAfter(page, 'korvane:list-answered', before, timeout);
  await waitMarkAfter(page, 'korvane:preview-shown', listed, timeout);
}

// The processes of the tree under `pid` (the program, and the engine's zygotes, renderer, GPU and
// utility processes under it), each with its kind and its proportional set size in kB
// (/proc/PID/smaps_rollup).
export function processTree(pid) {
  const parents = new Map();
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(e), ppid);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [p, pp] of parents) if (pp === tree[i]) tree.push(p);
  const out = [];
  for (const p of tree) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      const cmd = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0');
      const type = cmd.find((a) => a.startsWith('--type='))?.slice(7) ?? 'program';
      const sub = cmd.find((a) => a.startsWith('--utility-sub-type='))?.slice(19);
      out.push({ pid: p, type: sub ? `${type}:${sub}` : type, pss });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// The summed proportional set size of the tree, in MB.
export const pssMB = (pid) => processTree(pid).reduce((a, p) => a + p.pss, 0) / 1024;

// The memory the tree holds with no other process counted: its distinct resident pages, each
// once however many of its processes map it (/proc/PID/pagemap, readable by root only; -1
// otherwise). PSS divides a library's pages among every process that maps it, so it falls while
// another program of the same engine runs; this does not.
export function residentAloneMB(pid) {
  const pages = new Set();
  const buf = Buffer.alloc(8 * 4096);
  for (const { pid: p } of processTree(pid)) {
    let smaps, fd;
    try {
      smaps = fs.readFileSync(`/proc/${p}/smaps`, 'utf8');
      fd = fs.openSync(`/proc/${p}/pagemap`, 'r');
    } catch {
      continue;
    }
    try {
      let range = null;
      for (const line of smaps.split('\n')) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (head) {
          range = [BigInt('0x' + head[1]) / 4096n, BigInt('0x' + head[2]) / 4096n];
          continue;
        }
        const rss = /^Rss:\s+(\d+) kB/.exec(line);
        if (!rss || !range || rss[1] === '0') continue;
        for (let page = range[0]; page < range[1]; ) {
          const n = Number(range[1] - page < 4096n ? range[1] - page : 4096n);
          const got = fs.readSync(fd, buf, 0, n * 8, Number(page * 8n));
          for (let i = 0; i + 8 <= got; i += 8) {
            const entry = buf.readBigUInt64LE(i);
            if (entry >> 63n) {
              const pfn = entry & ((1n << 55n) - 1n);
              if (pfn === 0n) return -1;  // the frame numbers are hidden from this user
              pages.add(pfn);
            }
          }
          page += BigInt(n);
        }
      }
    } catch {
      // the process ended meanwhile
    } finally {
      fs.closeSync(fd);
    }
  }
  return (pages.size * 4096) / (1024 * 1024);
}
