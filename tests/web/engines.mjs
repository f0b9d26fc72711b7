// The two engines the page is checked in, behind one small driver:
//
// - "chromium": Debian's current Chromium, launched by playwright-core;
// - "window": the real window (Qt WebEngine, the engine users have) of korvane-devtools-window,
//   a test build of the program that serves the DevTools protocol on a loopback port, under its
//   own Xvfb, attached by puppeteer-core (Playwright cannot attach to Qt WebEngine).
//
// KORVANE_ENGINE picks one. The tests use only the Driver methods below, so every check runs
// unchanged in both.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const engineName = process.env.KORVANE_ENGINE || 'chromium';

function which(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One page of the engine, as the tests see it. Selectors are CSS selectors.
export class Driver {
  constructor(engine, page) {
    this.engine = engine;
    this.raw = page;
  }

  evaluate(fn, arg) {
    return this.raw.evaluate(fn, arg);
  }

  async waitFor(fn, arg, timeout = 30000) {
    await this.raw.waitForFunction(fn, { timeout, polling: 'raf' }, arg);
  }

  async waitVisible(sel, timeout = 30000) {
    await this.waitFor((s) => {
      const e = document.querySelector(s);
      return Boolean(e && e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden');
    }, sel, timeout);
  }

  async waitHidden(sel, timeout = 30000) {
    await this.waitFor((s) => {
      const e = document.querySelector(s);
      return !e || !e.getClientRects().length;
    }, sel, timeout);
  }

  text(sel) {
    return this.evaluate((s) => {
      const e = document.querySelector(s);
      if (!e) throw new Error('no element ' + s);
      return e.textContent;
    }, sel);
  }

  texts(sel) {
    return this.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), sel);
  }

  attr(sel, name) {
    return this.evaluate(([s, n]) => document.querySelector(s).getAttribute(n), [sel, name]);
  }

  count(sel) {
    return this.evaluate((s) => document.querySelectorAll(s).length, sel);
  }

  visible(sel) {
    return this.evaluate((s) => {
      const e = document.querySelector(s);
      return Boolean(e && e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden');
    }, sel);
  }

  disabled(sel) {
    return this.evaluate((s) => document.querySelector(s).disabled === true, sel);
  }

  async focus(sel) {
    await this.evaluate((s) => document.querySelector(s).focus(), sel);
  }

  // Sets a check box or radio button as a user does, by clicking it.
  async check(sel, on = true) {
    const now = await this.evaluate((s) => document.querySelector(s).checked, sel);
    if (now !== on) await this.click(sel);
  }

  async select(sel, value) {
    await this.raw.select(sel, value);
  }

  async screenshot(name) {
    fs.mkdirSync(outputDir(), { recursive: true });
    await this.raw.screenshot({ path: path.join(outputDir(), `${engineName}-${name}.png`) });
  }

  // How the page is drawn: the system's theme (dark or light) and a device scale (0: the
  // engine's own). Through the DevTools protocol, the same in both engines.
  async look({ dark = false, scale = 0 } = {}) {
    if (!this.session) this.session = await this.cdp();
    const s = this.session;
    await s.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }] });
    const [w, h] = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
    if (scale) await s.send('Emulation.setDeviceMetricsOverride', { width: w, height: h, deviceScaleFactor: scale, mobile: false });
    else await this.unscale(s, w, h);
    await this.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }

  // The size of the page's view: in the window, the window's own size.
  async resize(width, height) {
    await this.engine.resize(this, width, height);
    await this.waitFor(([w, h]) => window.innerWidth === w && window.innerHeight === h, [width, height]);
    await this.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
}

class PlaywrightDriver extends Driver {
  async click(sel) {
    await this.raw.click(sel);
  }
  async fill(sel, text) {
    await this.raw.fill(sel, text);
  }
  async press(keys) {
    await this.raw.keyboard.press(keys);
  }
  async type(text) {
    await this.raw.keyboard.type(text);
  }
  async select(sel, value) {
    await this.raw.selectOption(sel, value);
  }
  async waitFor(fn, arg, timeout = 30000) {
    await this.raw.waitForFunction(fn, arg, { timeout });
  }
  cdp() {
    return this.raw.context().newCDPSession(this.raw);
  }
  // Playwright holds the device scale of its own context, which a second session cannot change:
  // scaled pictures come from the window.
  get scales() {
    return false;
  }
  // Playwright keeps the view's size through the same override: back to scale 1 at that size.
  async unscale(s, w, h) {
    await s.send('Emulation.setDeviceMetricsOverride', { width: w, height: h, deviceScaleFactor: 1, mobile: false });
  }
}

class PuppeteerDriver extends Driver {
  async click(sel) {
    await this.raw.click(sel);
  }
  // Replaces the field's text by typing, as a user would.
  async fill(sel, text) {
    await this.raw.focus(sel);
    await this.evaluate((s) => document.querySelector(s).select(), sel);
    if (text === '') await this.raw.keyboard.press('Backspace');
    else await this.raw.keyboard.type(text);
  }
  // "Control+Shift+O" style chords, as Playwright takes them.
  async press(keys) {
    const parts = keys.split('+');
    const key = parts.pop();
    for (const m of parts) await this.raw.keyboard.down(m);
    await this.raw.keyboard.press(key);
    for (const m of parts.reverse()) await this.raw.keyboard.up(m);
  }
  async type(text) {
    await this.raw.keyboard.type(text);
  }
  cdp() {
    return this.raw.createCDPSession();
  }
  get scales() {
    return true;
  }
  // Drawn as the screen shows it: at a device scale of 2, twice the pixels each way, taken
  // straight from the engine (puppeteer's own picture is in CSS pixels).
  async screenshot(name) {
    fs.mkdirSync(outputDir(), { recursive: true });
    const file = path.join(outputDir(), `${engineName}-${name}.png`);
    if (!this.session) {
      await this.raw.screenshot({ path: file });
      return;
    }
    const { data } = await this.session.send('Page.captureScreenshot', { format: 'png' });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }
  // The window's size is its own again.
  async unscale(s) {
    await s.send('Emulation.clearDeviceMetricsOverride');
  }
}

export function outputDir() {
  return process.env.KORVANE_TEST_OUTPUT || path.join(process.cwd(), 'test-output');
}

// ---- Chromium through Playwright ------------------------------------------------------------

const CHROMIUM_ARGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

async function startChromium() {
  const { chromium } = await import('playwright-core');
  const executablePath = process.env.KORVANE_CHROMIUM || which('chromium') || which('chromium-browser');
  if (!executablePath) throw new Error('chromium is not on PATH');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1100, height: 740 },
    locale: 'tr-TR',
  });
  let current = null;
  return {
    name: 'chromium',
    // A new tab for each test.
    async open(forward, init, problems) {
      const page = await context.newPage();
      page.on('console', (m) => {
        if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
      });
      page.on('pageerror', (e) => problems.push(String(e)));
      page.on('dialog', (d) => {
        problems.push(`unexpected ${d.type()} dialog: ${d.message()}`);
        d.dismiss().catch(() => {});
      });
      await page.exposeFunction('__korvaneForward', forward);
      await page.addInitScript(() => {
        window.__korvaneTransport = (op, argsJson) => window.__korvaneForward(op, argsJson);
      });
      if (init) await page.addInitScript(init);
      await page.goto(pathToFileURL(pagePath()).href);
      current = new PlaywrightDriver(this, page);
      return current;
    },
    async closePage(driver) {
      await driver.raw.close();
    },
    async resize(driver, width, height) {
      await driver.raw.setViewportSize({ width, height });
    },
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// ---- the real window through puppeteer -------------------------------------------------------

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

async function waitUntil(what, test, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function startXvfb(dir) {
  const fd = path.join(dir, 'display');
  const out = fs.openSync(fd, 'w');
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', out],
  });
  fs.closeSync(out);
  return { proc, display: () => fs.readFileSync(fd, 'utf8').trim() };
}

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }).trim();
}

async function startWindow() {
  const { default: puppeteer } = await import('puppeteer-core');
  const program = path.join(path.dirname(bridgePath()), 'korvane-devtools-window');
  if (!fs.existsSync(program)) throw new Error(`test window not built: ${program}`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-window-'));
  for (const d of ['home', 'tmp', 'run']) fs.mkdirSync(path.join(dir, d), { mode: 0o700 });
  const children = [];
  const stop = async () => {
    for (const c of children.reverse()) if (c.exitCode === null) c.kill();
    await sleep(200);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    const xvfb = startXvfb(dir);
    children.push(xvfb.proc);
    const display = ':' + (await waitUntil('Xvfb', () => xvfb.display(), 10000));
    // The port is picked free, then handed over; another program may take it in between, so a
    // window whose port never answers is replaced by one on another port.
    let proc = null;
    let browserURL = '';
    let version = null;
    for (let attempt = 1; !version; attempt++) {
      const port = await freePort();
      const log = fs.openSync(path.join(outputDir(), 'window-engine.out'), 'w');
      proc = spawn(program, [String(port)], {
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
      browserURL = `http://127.0.0.1:${port}`;
      const p = proc;
      try {
        version = await waitUntil(
          'the window\'s DevTools port',
          async () => {
            if (p.exitCode !== null) throw new Error(`the test window ended (${p.exitCode}); see window-engine.out`);
            try {
              const r = await fetch(browserURL + '/json/version');
              return r.ok ? r.json() : null;
            } catch {
              return null;
            }
          },
          60000,
        );
      } catch (e) {
        if (attempt >= 3) throw e;
        if (p.exitCode === null) p.kill();
      }
    }
    const browser = await puppeteer.connect({ browserURL, defaultViewport: null });
    const [page] = await waitUntil('the window\'s page', async () => {
      const pages = await browser.pages();
      return pages.length ? pages : null;
    }, 30000);
    const windowId = await waitUntil('the window', () => {
      try {
        return xdotool(display, 'search', '--onlyvisible', '--pid', String(proc.pid)).split('\n')[0];
      } catch {
        return '';
      }
    }, 30000);

    // The window has one page for good: each test reloads it with its own transport.
    let handlers = null;
    page.on('console', (m) => {
      if (handlers && (m.type() === 'error' || m.type() === 'warning')) handlers.problems.push(m.text());
    });
    page.on('pageerror', (e) => handlers && handlers.problems.push(String(e)));
    page.on('dialog', (d) => {
      if (handlers) handlers.problems.push(`unexpected ${d.type()} dialog: ${d.message()}`);
      d.dismiss().catch(() => {});
    });
    await page.exposeFunction('__korvaneForward', (op, argsJson) => handlers.forward(op, argsJson));
    await page.evaluateOnNewDocument(() => {
      window.__korvaneTransport = (op, argsJson) => window.__korvaneForward(op, argsJson);
    });
    let initId = null;
    const engine = {
      name: 'window',
      version: version.Browser,
      async open(forward, init, problems) {
        handlers = { forward, problems };
        if (initId) await page.removeScriptToEvaluateOnNewDocument(initId);
        initId = init ? (await page.evaluateOnNewDocument(init)).identifier : null;
        const driver = new PuppeteerDriver(this, page);
        await this.resize(driver, 1100, 740);
        await page.reload({ waitUntil: 'load' });
        return driver;
      },
      async closePage() {
        handlers = { forward: () => Promise.reject(new Error('no test')), problems: [] };
      },
      async resize(_driver, width, height) {
        xdotool(display, 'windowsize', windowId, String(width), String(height));
      },
      async close() {
        browser.disconnect();
        await stop();
      },
    };
    return engine;
  } catch (e) {
    await stop();
    throw e;
  }
}

export function bridgePath() {
  return process.env.KORVANE_BRIDGE || path.resolve('../../build/debug/src/app/korvane-bridge');
}

export function pagePath() {
  return process.env.KORVANE_PAGE || path.join(path.dirname(bridgePath()), 'index.html');
}

export function startEngine() {
  fs.mkdirSync(outputDir(), { recursive: true });
  if (engineName === 'chromium') return startChromium();
  if (engineName === 'window') return startWindow();
  throw new Error(`unknown KORVANE_ENGINE ${engineName}`);
}
