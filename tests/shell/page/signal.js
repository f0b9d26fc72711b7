// Starts a rotation of @COUNT@ files in @DATA@/files through the real channel, once the test has
// put the file "go" in @DATA@/control (it first attaches to the window's worker thread, which then
// receives SIGTERM at a chosen rename). The page gives no verdict: the test judges the files the
// window leaves behind when it has ended.
'use strict';

const data = '@DATA@';
const count = @COUNT@;

function show(text) {
  document.getElementById('log').textContent = text;
}

const name = (i) => 'dosya_' + String(i).padStart(5, '0') + '.txt';

async function run() {
  const api = window.korvane;
  show('waiting for the test');
  for (;;) {
    const listing = await api.list_folder(data + '/control');
    if (listing.success && listing.files.some((f) => f.name === 'go')) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const items = Array.from({length: count}, (_, i) => ({
    path: data + '/files/' + name(i),
    new: name((i + 1) % count),
  }));
  show('renaming ' + count + ' files');
  const answer = await api.apply_rename(items).catch((e) => 'rejected: ' + e.message);
  // Seen only if the window did not end: the test then fails on the window still running.
  show('answered: ' + JSON.stringify(answer).slice(0, 300));
}

run().catch((e) => show('FAIL  ' + e));
