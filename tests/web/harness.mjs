// Opens the page in Debian's Chromium with a transport that answers the dialog operations here
// and forwards every other call, one line each, to the real headless runner.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const top = path.resolve(here, '../..');

export const bridgePath =
  process.env.KORVANE_BRIDGE || path.join(top, 'build/debug/src/app/korvane-bridge');
export const pagePath = process.env.KORVANE_PAGE || path.join(path.dirname(bridgePath), 'index.html');
export const outputDir = process.env.KORVANE_TEST_OUTPUT || path.join(top, 'build/test-output/web');

// The dialogs and the window's own operations are answered here, as the window answers them.
const DIALOG_OPS = new Set(['select_folder', 'select_files', 'open_folder', 'stop_rename', 'window_close_guard', 'window_close_asked', 'window_close', 'window_dropped']);

function findChromium() {
  if (process.env.KORVANE_CHROMIUM) return process.env.KORVANE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('chromium is not on PATH');
}

export const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A fresh browser with a new, empty profile that is removed afterwards.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1100, height: 740 },
    locale: 'tr-TR',
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The runner: one request line in, one answer line out, answers in request order.
export class Runner {
  constructor() {
    if (!fs.existsSync(bridgePath)) throw new Error(`runner not built: ${bridgePath}`);
    this.cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-runner-'));
    this.proc = spawn(bridgePath, [], { cwd: this.cwd, stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    this.exited = new Promise((resolve) => this.proc.on('exit', resolve));
    readline.createInterface({ input: this.proc.stdout, crlfDelay: Infinity }).on('line', (line) => {
      const w = this.waiting.shift();
      if (w) w.resolve(line);
    });
    this.proc.on('exit', (code) => {
      for (const w of this.waiting.splice(0)) w.reject(new Error(`runner ended (${code})`));
    });
  }

  // Takes the argument list as JSON text and gives back the answer line unchanged, so names that
  // travel as \udcXX escapes are never decoded on the way.
  send(op, argsJson) {
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.proc.stdin.write(`{"op":${JSON.stringify(op)},"args":${argsJson}}\n`);
    });
  }

  async call(op, ...args) {
    const answer = JSON.parse(await this.send(op, JSON.stringify(args)));
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }

  async close() {
    this.proc.stdin.end();
    await this.exited;
    fs.rmSync(this.cwd, { recursive: true, force: true });
  }
}

// One page on index.html. `dialogs` answers the dialog operations; `calls` records every call.
export async function openPage(context, runner, { onCall, init } = {}) {
  const dialogs = {
    select_folder: () => null,
    select_files: () => [],
    open_folder: () => true,
    stop_rename: () => true,
    window_close_guard: () => true,
    window_close_asked: () => true,
    window_close: () => true,
    window_dropped: () => null,
  };
  const calls = [];
  const problems = [];
  const page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('dialog', (d) => {
    problems.push(`unexpected ${d.type()} dialog: ${d.message()}`);
    d.dismiss().catch(() => {});
  });
  await page.exposeFunction('__korvaneForward', async (op, argsJson) => {
    calls.push({ op, args: JSON.parse(argsJson) });
    if (onCall) await onCall(op);
    if (DIALOG_OPS.has(op)) {
      const value = await dialogs[op](...JSON.parse(argsJson));
      return JSON.stringify({ ok: true, value });
    }
    return runner.send(op, argsJson);
  });
  await page.addInitScript(() => {
    window.__korvaneTransport = (op, argsJson) => window.__korvaneForward(op, argsJson);
  });
  if (init) await page.addInitScript(init);
  await page.goto(pathToFileURL(pagePath).href);
  return { page, dialogs, calls, problems };
}

// A temporary folder holding files given as {name: content}; names may be Buffers of raw bytes.
export function makeFolder(names = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-page-'));
  for (const name of names) {
    const p = Buffer.isBuffer(name)
      ? Buffer.concat([Buffer.from(dir + '/'), name])
      : path.join(dir, name);
    fs.writeFileSync(p, typeof name === 'string' ? name : 'x');
  }
  return dir;
}

export function namesIn(dir) {
  return fs.readdirSync(dir).sort();
}

export async function screenshot(page, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: path.join(outputDir, `${name}.png`) });
}

// One page on index.html in either engine (engines.mjs), with the same transport as openPage.
export async function openOn(engine, runner, { onCall, init } = {}) {
  const dialogs = {
    select_folder: () => null,
    select_files: () => [],
    open_folder: () => true,
    stop_rename: () => true,
    window_close_guard: () => true,
    window_close_asked: () => true,
    window_close: () => true,
    window_dropped: () => null,
  };
  const calls = [];
  const problems = [];
  const forward = async (op, argsJson) => {
    calls.push({ op, args: JSON.parse(argsJson) });
    if (onCall) await onCall(op);
    if (DIALOG_OPS.has(op)) {
      const value = await dialogs[op](...JSON.parse(argsJson));
      return JSON.stringify({ ok: true, value });
    }
    return runner.send(op, argsJson);
  };
  const page = await engine.open(forward, init, problems);
  return { page, dialogs, calls, problems };
}
