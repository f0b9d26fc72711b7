// Times the page with a 100,000-row preview from the real runner, in Chromium:
// - from the preview answer reaching the page to the first frame that shows it (parse included);
// - of that, the JSON.parse of the answer alone;
// - from a scroll to the end to the frame that shows the last row;
// - from a keystroke in a rule field to the next frame while 100,000 rows are loaded.
// Prints rows: what<TAB>size<TAB>ours<TAB>reference<TAB>ratio (the reference is the 100 ms goal).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, Runner, openPage } from '../../tests/web/harness.mjs';

const count = Number(process.argv[2] || 100000);
const rounds = 5;
const goal = 100;

// Wraps the page's transport so the moment a preview answer arrives is known, and so a frame
// observer can be armed right there.
function init() {
  const forward = window.__korvaneTransport;
  window.__bench = { armed: false, samples: [], parse: [] };
  window.__benchFrame = (until, t0, done) => {
    const step = () => {
      if (until()) setTimeout(() => done(performance.now() - t0), 0);
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  };
  window.__korvaneTransport = async (op, argsJson) => {
    const line = await forward(op, argsJson);
    if (op === 'preview_rename' && window.__bench.armed) {
      window.__bench.armed = false;
      // Measured apart, before the clock below starts, so it does not add to that sample.
      const tp = performance.now();
      JSON.parse(line);
      window.__bench.parse.push(performance.now() - tp);
      const t0 = performance.now();
      const expect = window.__bench.expect;
      window.__benchFrame(
        () => {
          const cell = document.querySelector('#rows .row:not([hidden]) .c-new');
          return cell && cell.textContent === expect;
        },
        t0,
        (ms) => window.__bench.samples.push(ms),
      );
    }
    return line;
  };
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function row(what, ours) {
  const ratio = (ours / goal).toFixed(2);
  process.stdout.write(`${what}\t${count} rows\t${ours.toFixed(1)} ms\t${goal} ms goal\t${ratio}\n`);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-bench-page-'));
const browser = await launchBrowser();
const runner = new Runner();
try {
  for (let i = 0; i < count; i++) fs.writeFileSync(path.join(dir, `f${String(i).padStart(6, '0')}.txt`), '');
  const h = await openPage(browser.context, runner, { init });
  const { page } = h;
  h.dialogs.select_folder = () => dir;
  await page.click('#pick-folder');
  await page.waitForFunction(
    (n) => document.getElementById('source-count').textContent.startsWith(n),
    new Intl.NumberFormat('tr-TR').format(count),
    { timeout: 300000 },
  );
  await page.waitForFunction(() => document.getElementById('table').getAttribute('aria-busy') === 'false', null, {
    timeout: 300000,
  });

  for (let r = 0; r < rounds; r++) {
    const prefix = `p${r}_`;
    await page.evaluate((e) => {
      window.__bench.armed = true;
      window.__bench.expect = e;
    }, `${prefix}f000000.txt`);
    await page.fill('#prefix', prefix);
    await page.waitForFunction((n) => window.__bench.samples.length === n, r + 1, { timeout: 300000 });
  }
  const samples = await page.evaluate(() => window.__bench.samples);
  const parse = await page.evaluate(() => window.__bench.parse);

  // Down to the end and back to the top, alternately.
  const scroll = [];
  const last = `f${String(count - 1).padStart(6, '0')}.txt`;
  for (let r = 0; r < rounds * 2; r++) {
    const down = r % 2 === 0;
    const ms = await page.evaluate(
      ({ want, down }) =>
        new Promise((resolve) => {
          const vp = document.getElementById('viewport');
          const t0 = performance.now();
          vp.scrollTop = down ? vp.scrollHeight : 0;
          window.__benchFrame(
            () => [...document.querySelectorAll('#rows .row:not([hidden]) .c-old')].some((c) => c.textContent === want),
            t0,
            resolve,
          );
        }),
      { want: down ? last : 'f000000.txt', down },
    );
    if (down) scroll.push(ms);
  }

  const keys = [];
  await page.focus('#suffix');
  for (let r = 0; r < rounds; r++) {
    await page.evaluate(() => {
      window.__keyT0 = 0;
      document.getElementById('suffix').addEventListener(
        'keydown',
        () => {
          window.__keyT0 = performance.now();
          window.__benchFrame(() => true, window.__keyT0, (ms) => (window.__keyMs = ms));
        },
        { once: true },
      );
      window.__keyMs = -1;
    });
    await page.keyboard.press('x');
    await page.waitForFunction(() => window.__keyMs >= 0);
    keys.push(await page.evaluate(() => window.__keyMs));
  }

  // Changing the sort reorders the rows at once (the preview for the new order follows).
  const sorts = [];
  for (let r = 0; r < rounds; r++) {
    const [value, dir] = r % 2 === 0 ? ['natural', 'desc'] : ['listing', 'asc'];
    sorts.push(
      await page.evaluate(
        ({ value, dir }) =>
          new Promise((resolve) => {
            const t0 = performance.now();
            const sort = document.getElementById('sort');
            sort.value = value;
            document.getElementById('sort-dir').value = dir;
            sort.dispatchEvent(new Event('change'));
            window.__benchFrame(() => true, t0, resolve);
          }),
        { value, dir },
      ),
    );
    await page.waitForFunction(() => document.getElementById('table').getAttribute('aria-busy') === 'false', null, {
      timeout: 300000,
    });
  }

  row('page: 100k preview answer to first frame shown (parse included)', median(samples));
  row('page: JSON.parse of the 100k preview answer (part of the above)', median(parse));
  row('page: scroll to the end of 100k rows to frame shown', median(scroll));
  row('page: keystroke in a rule field to next frame, 100k rows loaded', median(keys));
  row('page: sort change (natural order, descending) to frame shown', median(sorts));
  await h.page.close();
} finally {
  await runner.close();
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
