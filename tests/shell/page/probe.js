// Drives the real web channel of the window: calls that succeed, calls that fail, a folder to
// open, a way out that must be refused, remote content that must not load. The verdict leaves the
// window as a folder to open (data/pass or data/fail), which the test's stand-in for the desktop's
// opener records; the details stay on the page for the screenshot.
'use strict';

const lines = [];
let failures = 0;
function show(text) {
  lines.push(text);
  document.getElementById('log').textContent = lines.join('\n');
}
function check(name, condition, detail) {
  show((condition ? 'ok    ' : 'FAIL  ') + name + (detail === undefined ? '' : '  [' + detail + ']'));
  if (!condition) failures++;
}
// The test writes the folder of the page's files and the port of its listener in here when it
// places the page (the page itself is served from the program's own origin, not from a file).
const data = '@DATA@';
const remote = 'http://127.0.0.1:@PORT@';

function connect() {
  return new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects.korvane));
  });
}

async function run(korvane) {
  check('the bridge offers call, answered and progress',
        typeof korvane.call === 'function' && typeof korvane.answered.connect === 'function' &&
        typeof korvane.progress.connect === 'function');
  const pending = new Map();
  const order = [];
  let next = 1;
  korvane.answered.connect((id, ok, payload) => {
    order.push(id);
    const resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve({ok, payload});
  });
  const call = (op, ...args) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    korvane.call(id, op, JSON.stringify(args));
  });

  let r = await call('_apply_rules', 'a.txt', 0, {});
  check('an internal operation is a failed call with a message',
        !r.ok && typeof r.payload === 'string' && r.payload.length > 0, r.payload);

  r = await call('list_folder', data);
  check('the next call is answered normally', r.ok, r.payload);
  const listing = r.ok ? JSON.parse(r.payload) : {};
  check('the listing comes through the channel intact',
        listing.success === true &&
        JSON.stringify(listing.files.map((f) => f.name)) ===
            JSON.stringify(['a.txt', 'b.txt', 'ğüş ı.txt']),
        r.payload);

  // Numbers as JSON writes them, whatever the program's locale: the window runs under
  // tr_TR.UTF-8 here, where the decimal separator is a comma. JSON.stringify never writes an
  // exponent for 1500, so the arguments go as text.
  r = await new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    korvane.call(id, 'preview_rename', JSON.stringify([[{name: 'a.txt', dir: data, path: data + '/a.txt'}]])
        .slice(0, -1) + ',{"numbering":true,"number_start":1.5e3,"number_digits":2.5e0,"number_pos":"prefix"}]');
  });
  const numbered = r.ok ? JSON.parse(r.payload) : {};
  check('numbers are read as JSON writes them (1.5e3 is 1500)',
        numbered.success === true && numbered.results[0].new === '1500_a.txt', r.payload);

  r = await call('list_folder');
  check('a missing argument is a failed call', !r.ok && r.payload.length > 0, r.payload);

  const answers = await Promise.all([call('list_folder', data), call('list_folder', data, true),
                                     call('open_folder', '')]);
  check('calls made together are all answered',
        answers.every((a) => a.ok) && answers[2].payload === 'false',
        JSON.stringify(answers.map((a) => a.ok)));

  r = await call('open_folder', data + '/a.txt');
  check('opening a file shows its folder and answers true', r.ok && r.payload === 'true', r.payload);
  r = await call('open_folder', data + '/missing');
  check('opening nothing answers false', r.ok && r.payload === 'false', r.payload);

  // The real page's preload.js over the same channel: it connects its own client (which from now
  // on receives the channel's messages), resolves values and rejects failed calls with the text.
  const api = window.korvane;
  check('preload.js offers the seven operations',
        api && ['select_folder', 'select_files', 'list_folder', 'list_files', 'preview_rename',
                'apply_rename', 'open_folder'].every((op) => typeof api[op] === 'function'));
  let value = await api.list_folder(data).catch((e) => 'rejected: ' + e.message);
  check('preload.js resolves with the value', value && value.success === true &&
        value.files.length === 3, JSON.stringify(value).slice(0, 80));
  value = await api.list_files('not a list').then((v) => 'resolved: ' + JSON.stringify(v),
                                                  (e) => e instanceof Error && e.message);
  check('preload.js rejects a failed call with its message',
        typeof value === 'string' && value.length > 0 && !value.startsWith('resolved'), value);
  value = await api.open_folder('').catch((e) => 'rejected: ' + e.message);
  check('preload.js works on after a failed call', value === false, String(value));

  // A frozen list crosses once and is then named by its key: the answers are those of the list
  // sent whole, for the list first sent, again, after another list, and back.
  const records = (names) => names.map((n) => ({name: n, dir: data, path: data + '/' + n}));
  const rules = {mode: 'regex', find: '^(.)', replace: 'x\\1'};
  const plain = await api.preview_rename(records(['a.txt', 'b.txt']), rules);
  const kept = Object.freeze(records(['a.txt', 'b.txt']));
  const other = Object.freeze(records(['ğüş ı.txt']));
  const stored = [];
  for (const list of [kept, kept, other, kept]) {
    stored.push(await api.preview_rename(list, rules).catch((e) => 'rejected: ' + e.message));
  }
  const whole = JSON.stringify(plain);
  check('a kept list previews as the list sent whole',
        plain.success === true && plain.results[0].new === 'xa.txt' &&
            JSON.stringify(stored[0]) === whole && JSON.stringify(stored[1]) === whole &&
            JSON.stringify(stored[3]) === whole,
        JSON.stringify(stored).slice(0, 200));
  check('another kept list is its own', stored[2] && stored[2].results &&
        stored[2].results[0].new === 'xğüş ı.txt', JSON.stringify(stored[2]).slice(0, 120));

  // A large value comes over the page's own origin rather than the channel, as its JSON text read
  // once: every row, and names with Turkish letters and a byte that is not UTF-8, exact.
  const many = Object.freeze(Array.from({length: 3000}, (_, i) => {
    const n = 'ğ\udc80' + i + '.txt';
    return {name: n, dir: data, path: data + '/' + n};
  }));
  const big = await api.preview_rename(many, rules).catch((e) => 'rejected: ' + e.message);
  check('a large answer arrives whole',
        big && big.success === true && big.results.length === 3000 &&
            big.results[2999].new === 'xğ\udc802999.txt' &&
            big.results[0].target === data + '/xğ\udc800.txt' && big.changed === 3000,
        JSON.stringify(big).slice(0, 120));
  const again = await api.preview_rename(many, rules).catch((e) => 'rejected: ' + e.message);
  check('and again', JSON.stringify(again) === JSON.stringify(big), String(again).slice(0, 120));
  // A kept list of records goes short (folders named once) and must preview as the same list sent
  // whole: quotes, backslashes, control characters and lone surrogates in names and folders.
  const odd = ['a"b', 'c\\d', 'e\nf', 'g\u0001h', '\udc80i', 'ığüşöç İ', '😀'];
  const mixed = Array.from({length: 2000}, (_, i) => {
    const dir = data + (i % 3 ? '' : '/' + odd[i % odd.length]);
    const n = odd[i % odd.length] + i;
    return {name: n, dir, path: dir + '/' + n};
  });
  const sentWhole = await api.preview_rename(mixed, rules).catch((e) => 'rejected: ' + e.message);
  const sentShort =
      await api.preview_rename(Object.freeze(mixed.slice()), rules).catch((e) => 'rejected: ' + e.message);
  check('a kept list sent short previews as the list sent whole',
        sentWhole && sentWhole.success === true && sentWhole.results.length === 2000 &&
            JSON.stringify(sentShort) === JSON.stringify(sentWhole),
        JSON.stringify(sentShort).slice(0, 120));

  // Remote content: neither a request nor an image may reach the listener the test runs.
  let fetched = 'refused';
  try {
    await fetch(remote + '/fetch');
    fetched = 'loaded';
  } catch (e) {}
  check('a request to a remote address is refused', fetched === 'refused', fetched);
  const image = await new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('refused');
    img.src = remote + '/image.png';
  });
  check('a remote image is refused', image === 'refused', image);

  // Ways out: a new window and a navigation. Were either to happen, the decoy page would report.
  let opened = null;
  try {
    opened = window.open('elsewhere.html');
  } catch (e) {}
  check('no new window opens', opened === null, String(opened));
  // The window tells the page when it refuses a navigation; only then is the check meaningful.
  // Were the navigation taken instead, the decoy would report, and no event would come.
  const refused =
      new Promise((resolve) => window.addEventListener('korvane-refused', resolve, {once: true}));
  location.href = 'elsewhere.html';
  await refused;
  check('the page is still itself', document.title === 'probe');

  await api.open_folder(data + (failures === 0 ? '/pass' : '/fail'));
  show(failures === 0 ? 'PASS' : failures + ' FAILED');
}

if (typeof QWebChannel !== 'function' || typeof qt === 'undefined') {
  show('FAIL  the window gave the page no web channel');
} else {
  connect().then(run).catch((e) => show('FAIL  ' + e));
}
