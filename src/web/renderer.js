// The page: picks the source, collects the rules, shows the live preview as a virtual table and
// drives apply, undo and recovery. All file work happens in the program (window.korvane).
//
// File names are untrusted: they only ever reach the document through textContent or attribute
// values, never as markup.
'use strict';

(function () {
  const api = window.korvane;
  const ROW_H = 30; // keep in step with --row-h in style.css
  const OVERSCAN = 6;
  const PREVIEW_DELAY = 150;
  const MAX_ERRORS_SHOWN = 200;
  const TEMP_NAME = /^\.__kv_(\d+)__(.+)$/su;

  const $ = (id) => document.getElementById(id);
  const el = {
    pickFolder: $('pick-folder'),
    pickFiles: $('pick-files'),
    subfolders: $('subfolders'),
    relist: $('relist'),
    openFolder: $('open-folder'),
    sourcePath: $('source-path'),
    sourceCount: $('source-count'),
    sourceError: $('source-error'),
    recovery: $('recovery'),
    recoveryText: $('recovery-text'),
    recoveryRun: $('recovery-run'),
    rules: $('rules'),
    rulesError: $('rules-error'),
    rulesErrorText: $('rules-error-text'),
    findLabel: $('find-label'),
    numbering: $('numbering'),
    numberPos: $('number_pos'),
    resetRules: $('reset-rules'),
    counts: $('counts'),
    staleNote: $('stale-note'),
    filter: $('filter'),
    sort: $('sort'),
    sortDir: $('sort-dir'),
    result: $('result'),
    resultMessage: $('result-message'),
    resultErrors: $('result-errors'),
    resultClose: $('result-close'),
    table: $('table'),
    viewport: $('viewport'),
    spacer: $('spacer'),
    rows: $('rows'),
    empty: $('empty'),
    progressWrap: $('progress-wrap'),
    progressLabel: $('progress-label'),
    progress: $('progress'),
    undo: $('undo'),
    apply: $('apply'),
    confirm: $('confirm'),
    confirmTitle: $('confirm-title'),
    confirmText: $('confirm-text'),
    confirmConflicts: $('confirm-conflicts'),
    confirmOk: $('confirm-ok'),
  };

  const numberFormat = new Intl.NumberFormat('tr-TR');
  const sizeFormat = new Intl.NumberFormat('tr-TR', { maximumFractionDigits: 1 });

  // ---- state ---------------------------------------------------------------------------------

  const state = {
    source: null, // {kind: 'folder', folder} | {kind: 'files', paths}
    files: [], // FileRecords in listing order
    gen: 0, // grows with every listing
    order: new Int32Array(0), // indices into files, in the chosen sort order
    orderVersion: 0,
    excluded: new Set(), // paths the user switched off; survives re-listing
    includeVersion: 0,
    preview: null, // the last good answer with what it was asked for
    rulesError: null,
    stale: false,
    pendingTimer: 0,
    requestSeq: 0,
    inFlight: 0,
    waiters: [],
    inputsVersion: 0,
    visible: null, // Int32Array of order positions, or null for every position
    active: -1, // visible index of the keyboard row
    busy: false,
    undo: null, // {items, count}
    foldedOld: null,
  };

  // ---- small helpers -------------------------------------------------------------------------

  function fold(text) {
    // Loose matching for the filter: case-insensitive, and the dotted/dotless i do not matter.
    return text.toLowerCase().replace(/\u0307/g, '').replace(/ı/g, 'i');
  }

  function formatSize(bytes) {
    if (!(bytes >= 0)) return '';
    if (bytes < 1024) return numberFormat.format(bytes) + ' B';
    const units = ['KB', 'MB', 'GB', 'TB'];
    let v = bytes / 1024;
    let u = 0;
    while (v >= 1024 && u < units.length - 1) {
      v /= 1024;
      u++;
    }
    return sizeFormat.format(v) + ' ' + units[u];
  }

  function n(x) {
    return numberFormat.format(x);
  }

  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function errorText(e) {
    return e && e.message ? e.message : String(e);
  }

  // ---- rules ---------------------------------------------------------------------------------

  function readRules() {
    const f = el.rules.elements;
    return {
      mode: f.mode.value,
      find: f.find.value,
      replace: f.replace.value,
      prefix: f.prefix.value,
      suffix: f.suffix.value,
      case: f.case.value,
      regex: f.regex.checked,
      numbering: f.numbering.checked,
      // Sent as typed: the program reads numbers from text and explains what it cannot read.
      number_start: f.number_start.value,
      number_digits: f.number_digits.value,
      number_pos: f.number_pos.value,
      new_ext: f.new_ext.value,
      remove_chars: f.remove_chars.value,
      template: f.template.value,
    };
  }

  // The program names settings by their keys; the user knows them by the labels on the page.
  const RULE_LABELS = {
    number_start: 'Başlangıç',
    number_digits: 'Basamak',
    number_pos: 'Numara yeri',
    new_ext: 'Yeni uzantı',
    remove_chars: 'Silinecek karakterler',
    template: 'Ad şablonu',
    find: 'Aranan',
    replace: 'Yerine',
    prefix: 'Ön ek',
    suffix: 'Son ek',
  };
  const RULE_KEY = new RegExp('(^|[^A-Za-z_])(' + Object.keys(RULE_LABELS).join('|') + ')(?![A-Za-z_])', 'g');
  function readableError(text) {
    // Only the wording before the first ": " is ours to touch; what follows may quote the user.
    const cut = text.indexOf(': ');
    const head = cut < 0 ? text : text.slice(0, cut);
    const rest = cut < 0 ? '' : text.slice(cut);
    return head.replace(RULE_KEY, (m, before, key) => before + '“' + RULE_LABELS[key] + '”') + rest;
  }

  function markSegments() {
    for (const input of document.querySelectorAll('.segmented input[type="radio"]')) {
      input.parentElement.classList.toggle('is-checked', input.checked);
    }
  }

  function updateModeControls() {
    markSegments();
    const mode = el.rules.elements.mode.value;
    for (const node of el.rules.querySelectorAll('[data-for-mode]')) {
      node.hidden = !node.dataset.forMode.split(' ').includes(mode);
    }
    setText(el.findLabel, mode === 'regex' ? 'Desen' : 'Aranan');
    const template = mode === 'template';
    el.numbering.disabled = template;
    el.numberPos.disabled = template;
  }

  // ---- ordering ------------------------------------------------------------------------------

  // Natural order (file2 before file10) by precomputed keys, so a sort of 100,000 names is plain
  // string comparisons: each run of digits becomes a marker below every printable character, its
  // length without leading zeros, then the digits; letters compare case-insensitively.
  let natural = { gen: -1, keys: null };
  function naturalKey(text) {
    let out = '';
    let i = 0;
    const len = text.length;
    while (i < len) {
      let c = text.charCodeAt(i);
      if (c < 48 || c > 57) {
        let j = i + 1;
        while (j < len && ((c = text.charCodeAt(j)) < 48 || c > 57)) j++;
        out += text.slice(i, j);
        i = j;
        continue;
      }
      let j = i;
      while (j < len && text.charCodeAt(j) === 48) j++; // leading zeros do not count
      let k = j;
      while (k < len && (c = text.charCodeAt(k)) >= 48 && c <= 57) k++;
      if (j === k) j--; // all zeros: keep one
      out += '\u0001' + String.fromCharCode(0x21 + Math.min(k - j, 0xffdd)) + text.slice(j, k);
      i = k;
    }
    return out;
  }
  function naturalKeys() {
    if (natural.gen !== state.gen) {
      const keys = state.files.map((f) => naturalKey(fold(f.name || '')));
      natural = { gen: state.gen, keys };
    }
    return natural.keys;
  }

  function computeOrder() {
    const files = state.files;
    const idx = new Int32Array(files.length);
    for (let i = 0; i < idx.length; i++) idx[i] = i;
    const key = el.sort.value;
    let cmp = null;
    if (key === 'natural') {
      const k = naturalKeys();
      cmp = (a, b) => (k[a] < k[b] ? -1 : k[a] > k[b] ? 1 : a - b);
    } else if (key === 'size') {
      cmp = (a, b) => files[a].size - files[b].size || a - b;
    } else if (key === 'ext') {
      const ext = files.map((f) => fold(f.ext || ''));
      cmp = (a, b) => (ext[a] < ext[b] ? -1 : ext[a] > ext[b] ? 1 : a - b);
    }
    if (cmp) idx.sort(cmp);
    if (el.sortDir.value === 'desc') idx.reverse();
    state.order = idx;
    state.orderVersion++;
  }

  // ---- preview -------------------------------------------------------------------------------

  function previewMatches() {
    const p = state.preview;
    return p !== null && p.gen === state.gen && p.orderVersion === state.orderVersion;
  }

  function previewFresh() {
    return (
      previewMatches() &&
      !state.stale &&
      state.preview.inputsVersion === state.inputsVersion &&
      state.pendingTimer === 0 &&
      state.inFlight === 0
    );
  }

  function schedulePreview(delay) {
    state.inputsVersion++;
    if (state.pendingTimer) clearTimeout(state.pendingTimer);
    state.pendingTimer = setTimeout(runPreview, delay === undefined ? PREVIEW_DELAY : delay);
    updateStatus();
  }

  function settleWaiters() {
    if (state.pendingTimer || state.inFlight) return;
    const waiters = state.waiters;
    state.waiters = [];
    for (const w of waiters) w();
  }

  // Resolves once no preview is waiting or on its way.
  function previewSettled() {
    if (state.pendingTimer) {
      clearTimeout(state.pendingTimer);
      state.pendingTimer = 0;
      runPreview();
    }
    if (!state.inFlight) return Promise.resolve();
    return new Promise((resolve) => state.waiters.push(resolve));
  }

  // The records sent with a preview, in order, without the excluded ones. The same list object is
  // reused while the files, their order and the switches stay as they are: only the rules then
  // change between two previews, and the transport need not write the records out again.
  let sentCache = { key: '', sent: [], itemAt: new Int32Array(0) };
  function sentList() {
    const key = state.gen + '/' + state.orderVersion + '/' + state.includeVersion;
    if (sentCache.key === key) return sentCache;
    const order = state.order;
    const itemAt = new Int32Array(order.length);
    const sent = [];
    for (let p = 0; p < order.length; p++) {
      const rec = state.files[order[p]];
      if (state.excluded.has(rec.path)) {
        itemAt[p] = -1;
      } else {
        itemAt[p] = sent.length;
        sent.push(rec);
      }
    }
    Object.freeze(sent);
    sentCache = { key, sent, itemAt };
    return sentCache;
  }

  async function runPreview() {
    state.pendingTimer = 0;
    const seq = ++state.requestSeq;
    const asked = {
      gen: state.gen,
      orderVersion: state.orderVersion,
      inputsVersion: state.inputsVersion,
    };
    const files = state.files;
    const { sent, itemAt } = sentList();
    const rules = readRules();
    state.inFlight = seq;
    updateStatus();
    let answer;
    try {
      answer = await api.preview_rename(sent, rules);
    } catch (e) {
      answer = { success: false, error: errorText(e) };
    }
    if (seq !== state.requestSeq) return; // a newer request is on its way; this one is old news
    state.inFlight = 0;
    if (answer && answer.success) {
      state.preview = {
        ...asked,
        itemAt,
        items: answer.results,
        changed: answer.changed,
        conflicts: answer.conflicts,
        foldedNew: null,
      };
      state.stale = false;
      state.rulesError = null;
    } else {
      state.stale = state.preview !== null || files.length > 0;
      state.rulesError = answer && answer.error ? readableError(String(answer.error)) : 'Önizleme hazırlanamadı.';
    }
    refreshTable();
    settleWaiters();
  }

  // ---- table model ---------------------------------------------------------------------------

  // What one order position shows: its record, its preview item (or null) and whether it is in.
  function rowAt(p) {
    const rec = state.files[state.order[p]];
    const included = !state.excluded.has(rec.path);
    let item = null;
    if (included && previewMatches()) {
      const i = state.preview.itemAt[p];
      if (i >= 0) item = state.preview.items[i];
    }
    return { rec, item, included };
  }

  function computeVisible() {
    const view = document.querySelector('input[name="view"]:checked').value;
    const q = fold(el.filter.value.trim());
    const total = state.order.length;
    if (view === 'all' && q === '') {
      state.visible = null;
      return;
    }
    const matches = previewMatches();
    const p = state.preview;
    if (q !== '' && !state.foldedOld) state.foldedOld = state.files.map((f) => fold(f.name || ''));
    if (q !== '' && matches && !p.foldedNew) p.foldedNew = p.items.map((it) => fold(it.new));
    const out = new Int32Array(total);
    let count = 0;
    for (let pos = 0; pos < total; pos++) {
      const fi = state.order[pos];
      let item = -1;
      if (matches && !state.excluded.has(state.files[fi].path)) item = p.itemAt[pos];
      if (view === 'changed' && (item < 0 || !p.items[item].changed)) continue;
      if (view === 'conflicts' && (item < 0 || !p.items[item].conflict)) continue;
      if (q !== '' && !state.foldedOld[fi].includes(q) && !(item >= 0 && p.foldedNew[item].includes(q))) {
        continue;
      }
      out[count++] = pos;
    }
    state.visible = out.subarray(0, count);
  }

  function visibleCount() {
    return state.visible ? state.visible.length : state.order.length;
  }

  function positionAt(v) {
    return state.visible ? state.visible[v] : v;
  }

  // ---- virtual list --------------------------------------------------------------------------

  const pool = [];
  let renderQueued = false;

  function makeRow() {
    const row = document.createElement('div');
    row.className = 'row';
    row.setAttribute('role', 'row');
    const inc = document.createElement('span');
    inc.className = 'cell c-inc';
    inc.setAttribute('role', 'gridcell');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.tabIndex = -1;
    inc.appendChild(box);
    const cells = [inc];
    for (const cls of ['c-old', 'c-new', 'c-target', 'c-size']) {
      const c = document.createElement('span');
      c.className = 'cell ' + cls;
      c.setAttribute('role', 'gridcell');
      cells.push(c);
    }
    const status = document.createElement('span');
    status.className = 'cell c-status';
    status.setAttribute('role', 'gridcell');
    const icon = document.createElement('span');
    icon.className = 'status-icon';
    icon.setAttribute('aria-hidden', 'true');
    const word = document.createElement('span');
    word.className = 'status-word';
    status.append(icon, word);
    cells.push(status);
    const targetText = document.createElement('bdi');
    cells[3].appendChild(targetText);
    row.append(...cells);
    const r = {
      row,
      box,
      old: cells[1],
      neu: cells[2],
      target: targetText,
      targetCell: cells[3],
      size: cells[4],
      icon,
      word,
      v: -1,
      cls: '',
    };
    row._slot = r;
    return r;
  }

  const STATUS = {
    excluded: ['–', 'Hariç'],
    pending: ['…', 'Bekleniyor'],
    conflict: ['⚠', 'Çakışma'],
    changed: ['✎', 'Değişecek'],
    same: ['=', 'Aynı kalacak'],
  };

  function fillRow(r, v) {
    const pos = positionAt(v);
    const { rec, item, included } = rowAt(pos);
    let kind;
    if (!included) kind = 'excluded';
    else if (!item) kind = 'pending';
    else if (item.conflict) kind = 'conflict';
    else if (item.changed) kind = 'changed';
    else kind = 'same';
    const cls = 'row ' + kind + (v === state.active ? ' active' : '') + (state.stale ? ' stale' : '');
    if (r.cls !== cls) {
      r.row.className = cls;
      r.cls = cls;
    }
    r.v = v;
    r.row.setAttribute('aria-rowindex', String(v + 2));
    r.row.setAttribute('aria-selected', v === state.active ? 'true' : 'false');
    if (v === state.active) r.row.id = 'active-row';
    else if (r.row.id) r.row.removeAttribute('id');
    r.box.checked = included;
    r.box.setAttribute('aria-label', 'Dahil et: ' + rec.name);
    const oldName = rec.name;
    const newName = item ? item.new : included ? '' : oldName;
    const target = item ? item.target : '';
    setText(r.old, oldName);
    r.old.title = rec.path;
    setText(r.neu, newName);
    r.neu.title = newName;
    setText(r.target, target);
    r.targetCell.title = target;
    setText(r.size, formatSize(rec.size));
    setText(r.icon, STATUS[kind][0]);
    setText(r.word, STATUS[kind][1]);
  }

  function renderRows() {
    renderQueued = false;
    const count = visibleCount();
    el.spacer.style.height = count * ROW_H + 'px';
    el.table.setAttribute('aria-rowcount', String(count + 1));
    const top = el.viewport.scrollTop;
    const height = el.viewport.clientHeight || 600;
    const first = Math.max(0, Math.floor(top / ROW_H) - OVERSCAN);
    const last = Math.min(count, Math.ceil((top + height) / ROW_H) + OVERSCAN);
    el.rows.style.transform = 'translateY(' + first * ROW_H + 'px)';
    const need = last - first;
    while (pool.length < need) {
      const r = makeRow();
      pool.push(r);
      el.rows.appendChild(r.row);
    }
    for (let i = 0; i < pool.length; i++) {
      const r = pool[i];
      if (i < need) {
        if (r.row.hidden) r.row.hidden = false;
        fillRow(r, first + i);
      } else if (!r.row.hidden) {
        r.row.hidden = true;
        r.v = -1;
      }
    }
    if (state.active >= 0 && state.active < count) {
      el.viewport.setAttribute('aria-activedescendant', 'active-row');
    } else {
      el.viewport.removeAttribute('aria-activedescendant');
    }
  }

  function queueRender() {
    if (renderQueued) return;
    renderQueued = true;
    requestAnimationFrame(renderRows);
  }

  function refreshTable() {
    computeVisible();
    const count = visibleCount();
    if (state.active >= count) state.active = count - 1;
    renderRows();
    updateStatus();
  }

  // ---- status, counts, buttons ---------------------------------------------------------------

  function updateStatus() {
    const total = state.files.length;
    const excluded = total === 0 ? 0 : countExcluded();
    const parts = [];
    el.counts.replaceChildren();
    if (total > 0) {
      parts.push(n(total) + ' dosya');
      if (previewMatches()) {
        parts.push(n(state.preview.changed) + ' değişecek');
      }
      if (excluded > 0) parts.push(n(excluded) + ' hariç');
      el.counts.append(document.createTextNode(parts.join(' · ')));
      if (previewMatches()) {
        const c = state.preview.conflicts;
        const span = document.createElement('span');
        span.className = c > 0 ? 'count-conflicts' : 'count-ok';
        span.textContent = c > 0 ? '⚠ ' + n(c) + ' çakışma' : 'çakışma yok';
        el.counts.append(document.createTextNode(' · '), span);
      }
    }
    const working = state.pendingTimer !== 0 || state.inFlight !== 0;
    el.staleNote.hidden = !(state.stale || working);
    setText(el.staleNote, state.stale ? 'Güncel değil' : 'Güncelleniyor…');
    el.staleNote.classList.toggle('is-stale', state.stale);
    el.table.classList.toggle('is-stale', state.stale);
    el.table.setAttribute('aria-busy', working ? 'true' : 'false');

    el.rulesError.hidden = state.rulesError === null;
    setText(el.rulesErrorText, state.rulesError || '');

    let emptyText = '';
    if (!state.source) emptyText = 'Başlamak için bir klasör ya da dosya seçin (Ctrl+O).';
    else if (total === 0) emptyText = state.source.kind === 'folder' ? 'Bu klasörde dosya yok.' : 'Seçilen dosyalardan hiçbiri bulunamadı.';
    else if (visibleCount() === 0) emptyText = 'Bu görünümde gösterilecek satır yok.';
    el.empty.hidden = emptyText === '';
    setText(el.empty, emptyText);

    const canApply =
      !state.busy &&
      total > 0 &&
      !state.stale &&
      (previewMatches() ? state.preview.changed > 0 || working : working);
    el.apply.disabled = !canApply;
    el.undo.disabled = state.busy || !state.undo;
    el.relist.disabled = state.busy || !state.source;
    el.openFolder.disabled = !state.source || state.source.kind !== 'folder';
    el.pickFolder.disabled = state.busy;
    el.pickFiles.disabled = state.busy;
    el.recoveryRun.disabled = state.busy;
  }

  let excludedCache = { gen: -1, version: -1, count: 0 };
  function countExcluded() {
    if (excludedCache.gen === state.gen && excludedCache.version === state.includeVersion) {
      return excludedCache.count;
    }
    let c = 0;
    if (state.excluded.size > 0) for (const f of state.files) if (state.excluded.has(f.path)) c++;
    excludedCache = { gen: state.gen, version: state.includeVersion, count: c };
    return c;
  }

  // ---- progress ------------------------------------------------------------------------------

  const STAGES = {
    park: 'Dosyalar geçici adlara alınıyor…',
    place: 'Yeni adlar veriliyor…',
    preview: 'Önizleme hazırlanıyor…',
    list: 'Dosyalar listeleniyor…',
  };

  function showProgress(label) {
    el.progressWrap.hidden = false;
    setText(el.progressLabel, label);
    el.progress.removeAttribute('value');
  }

  function hideProgress() {
    el.progressWrap.hidden = true;
  }

  api.onProgress((stage, done, total) => {
    if (el.progressWrap.hidden) return;
    if (STAGES[stage]) setText(el.progressLabel, STAGES[stage]);
    if (total > 0) {
      el.progress.max = total;
      el.progress.value = Math.min(done, total);
    } else {
      el.progress.removeAttribute('value');
    }
  });

  // ---- messages ------------------------------------------------------------------------------

  function showResult(message, errors, ok) {
    el.result.hidden = false;
    el.result.classList.toggle('ok', ok);
    el.result.classList.toggle('bad', !ok);
    setText(el.resultMessage, message);
    el.resultErrors.replaceChildren();
    const list = Array.isArray(errors) ? errors : [];
    for (const text of list.slice(0, MAX_ERRORS_SHOWN)) {
      const li = document.createElement('li');
      li.textContent = String(text);
      el.resultErrors.appendChild(li);
    }
    if (list.length > MAX_ERRORS_SHOWN) {
      const li = document.createElement('li');
      li.className = 'more';
      li.textContent = '… ve ' + n(list.length - MAX_ERRORS_SHOWN) + ' hata daha';
      el.resultErrors.appendChild(li);
    }
    el.resultErrors.hidden = list.length === 0;
  }

  function showSourceError(text) {
    el.sourceError.hidden = !text;
    setText(el.sourceError, text || '');
  }

  // ---- listing -------------------------------------------------------------------------------

  function setFiles(files) {
    state.files = files;
    state.gen++;
    state.foldedOld = null;
    state.active = files.length > 0 ? Math.min(Math.max(state.active, 0), files.length - 1) : -1;
    computeOrder();
    updateRecovery();
    refreshTable();
    schedulePreview(0);
  }

  function describeSource() {
    const s = state.source;
    el.sourcePath.classList.toggle('is-empty', !s);
    if (!s) {
      setText(el.sourcePath, 'Henüz klasör ya da dosya seçilmedi.');
      setText(el.sourceCount, '');
      return;
    }
    if (s.kind === 'folder') {
      setText(el.sourcePath, s.folder);
      el.sourcePath.title = s.folder;
    } else {
      setText(el.sourcePath, n(s.paths.length) + ' dosya seçildi');
      el.sourcePath.title = s.paths.join('\n');
    }
    setText(el.sourceCount, n(state.files.length) + ' dosya');
  }

  async function listSource() {
    const s = state.source;
    if (!s) return;
    state.busy = true;
    showProgress(STAGES.list);
    updateStatus();
    try {
      if (s.kind === 'folder') {
        const r = await api.list_folder(s.folder, el.subfolders.checked);
        if (r && r.success) {
          s.folder = r.folder;
          showSourceError('');
          setFiles(r.files);
        } else {
          showSourceError((r && r.error) || 'Klasör listelenemedi.');
          setFiles([]);
        }
      } else {
        const r = await api.list_files(s.paths);
        showSourceError('');
        setFiles(r && Array.isArray(r.files) ? r.files : []);
      }
    } catch (e) {
      showSourceError('Listeleme tamamlanamadı: ' + errorText(e));
      setFiles([]);
    } finally {
      state.busy = false;
      hideProgress();
      describeSource();
      updateStatus();
    }
  }

  async function pickFolder() {
    if (state.busy || dialogOpen()) return;
    let folder;
    try {
      folder = await api.select_folder();
    } catch (e) {
      showSourceError('Klasör seçilemedi: ' + errorText(e));
      return;
    }
    if (typeof folder !== 'string' || folder === '') return;
    await startSource({ kind: 'folder', folder });
  }

  async function pickFiles() {
    if (state.busy || dialogOpen()) return;
    let paths;
    try {
      paths = await api.select_files();
    } catch (e) {
      showSourceError('Dosya seçilemedi: ' + errorText(e));
      return;
    }
    if (!Array.isArray(paths) || paths.length === 0) return;
    await startSource({ kind: 'files', paths });
  }

  // A newly chosen source starts afresh: no exclusions, no undo of the previous batch.
  async function startSource(source) {
    state.source = source;
    state.excluded.clear();
    state.includeVersion++;
    state.undo = null;
    el.result.hidden = true;
    el.viewport.scrollTop = 0;
    await listSource();
  }

  async function openFolder() {
    const s = state.source;
    if (!s || s.kind !== 'folder') return;
    try {
      const ok = await api.open_folder(s.folder);
      if (!ok) showSourceError('Klasör açılamadı: ' + s.folder);
    } catch (e) {
      showSourceError('Klasör açılamadı: ' + errorText(e));
    }
  }

  // ---- recovery of leftover temporary names --------------------------------------------------

  // Files under a temporary name are kept out of the batch: renamed by the rules they would lose
  // the form that tells their old name. The user may still switch them back in.
  let leftovers = [];
  function updateRecovery() {
    leftovers = [];
    for (const f of state.files) {
      const m = TEMP_NAME.exec(f.name || '');
      if (m) {
        leftovers.push({ path: f.path, new: m[2], temp: f.name });
        state.excluded.add(f.path);
      }
    }
    if (leftovers.length > 0) state.includeVersion++;
    el.recovery.hidden = leftovers.length === 0;
    if (leftovers.length > 0) {
      setText(
        el.recoveryText,
        'Yarıda kalmış bir yeniden adlandırmadan ' +
          n(leftovers.length) +
          ' dosya geçici adda duruyor (ör. ' +
          leftovers[0].temp +
          ' → ' +
          leftovers[0].new +
          ').',
      );
    }
  }

  async function recover() {
    if (state.busy || leftovers.length === 0) return;
    const items = leftovers.map((l) => ({ path: l.path, new: l.new }));
    await runApply(items, null);
  }

  // ---- apply and undo ------------------------------------------------------------------------

  function dialogOpen() {
    return el.confirm.open;
  }

  function ask(title, text, detail, okLabel) {
    setText(el.confirmTitle, title);
    setText(el.confirmText, text);
    setText(el.confirmConflicts, detail ? detail.text : '');
    el.confirmConflicts.hidden = !detail;
    el.confirmConflicts.classList.toggle('none', Boolean(detail && detail.calm));
    setText(el.confirmOk, okLabel);
    el.confirm.returnValue = '';
    return new Promise((resolve) => {
      el.confirm.addEventListener('close', () => resolve(el.confirm.returnValue === 'ok'), { once: true });
      el.confirm.showModal();
      el.confirmOk.focus();
    });
  }

  async function apply() {
    if (state.busy || dialogOpen() || state.files.length === 0) return;
    await previewSettled();
    if (!previewFresh()) {
      updateStatus();
      return;
    }
    const p = state.preview;
    const items = [];
    for (const it of p.items) if (it.changed) items.push(it);
    if (items.length === 0) return;
    const detail =
      p.conflicts > 0
        ? {
            text:
              n(p.conflicts) +
              ' satırda çakışma var. Bu satırlar da uygulanır: hedef ad o anda boşsa (örneğin iki dosya adlarını takas ediyorsa) ad verilir; doluysa dosya eski adında kalır ve hata olarak bildirilir.',
          }
        : { text: 'Çakışma yok.', calm: true };
    const ok = await ask(
      'Yeniden adlandırılsın mı?',
      n(items.length) + ' dosyanın adı değişecek.',
      detail,
      'Yeniden Adlandır',
    );
    if (!ok) return;
    await runApply(items, 'batch');
  }

  async function undo() {
    if (state.busy || dialogOpen() || !state.undo) return;
    const u = state.undo;
    const ok = await ask(
      'Son işlem geri alınsın mı?',
      n(u.items.length) + ' dosya eski adına döndürülecek.',
      null,
      'Geri Al',
    );
    if (!ok) return;
    state.undo = null;
    await runApply(u.items, 'undo');
  }

  // The reverse of a finished run: each placed file back to its old name. A file the run reports
  // as missing, or one whose new name it reports as taken (when no other row asked for that
  // name), was not placed and is left alone; the program refuses to take over a held name anyway.
  function reverseOf(items, result) {
    const missing = new Set();
    const taken = new Set();
    for (const e of result.errors || []) {
      const text = String(e);
      if (text.startsWith('Bulunamadı: ')) missing.add(text.slice('Bulunamadı: '.length));
      else if (text.startsWith('Çakışma: ')) taken.add(text.slice('Çakışma: '.length));
    }
    const askedFor = new Map();
    for (const it of items) askedFor.set(it.new, (askedFor.get(it.new) || 0) + 1);
    const out = [];
    for (const it of items) {
      const oldName = it.old;
      if (missing.has(oldName)) continue;
      if (taken.has(it.new) && askedFor.get(it.new) === 1) continue;
      out.push({ path: it.target, new: oldName });
    }
    return out;
  }

  async function runApply(items, kind) {
    state.busy = true;
    showProgress('Yeniden adlandırılıyor…');
    el.result.hidden = true;
    updateStatus();
    let result;
    try {
      result = await api.apply_rename(items);
    } catch (e) {
      result = { success: false, error: errorText(e), renamed: 0, errors: [] };
    }
    hideProgress();
    const errors = Array.isArray(result.errors) ? result.errors : [];
    let message = result.message;
    if (!message) {
      message =
        'İşlem yarıda kaldı: ' +
        (result.error || 'bilinmeyen hata') +
        ' (' +
        n(result.renamed || 0) +
        ' dosya yeniden adlandırıldı).';
    }
    if (kind === 'undo') message = 'Geri alındı. ' + message;
    showResult(message, errors, result.success === true);
    if (kind === 'batch' && typeof result.message === 'string' && (result.renamed || 0) > 0) {
      const reverse = reverseOf(items, result);
      state.undo = reverse.length > 0 ? { items: reverse } : null;
    }
    if (state.source && state.source.kind === 'files') {
      state.source.paths = pathsAfter(state.source.paths, items, result);
    }
    state.busy = false;
    await listSource();
  }

  // Picked files keep being shown under their new names after a run.
  function pathsAfter(paths, items, result) {
    const moved = new Map();
    const errs = new Set((result.errors || []).map(String));
    for (const it of items) {
      const target = it.target || joinPath(it.path, it.new);
      if (errs.has('Çakışma: ' + it.new)) continue;
      moved.set(it.path, target);
    }
    const out = paths.map((p) => moved.get(p) || p);
    // Old names come back too, so a file that stayed put is still listed (missing paths drop out).
    for (const it of items) if (!out.includes(it.path) && errs.has('Çakışma: ' + it.new)) out.push(it.path);
    return out;
  }

  function joinPath(path, name) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return cut < 0 ? name : path.slice(0, cut + 1) + name;
  }

  // ---- include switches and keyboard ---------------------------------------------------------

  function toggleInclude(v) {
    if (v < 0 || v >= visibleCount()) return;
    const rec = state.files[state.order[positionAt(v)]];
    if (state.excluded.has(rec.path)) state.excluded.delete(rec.path);
    else state.excluded.add(rec.path);
    state.includeVersion++;
    refreshTable();
    schedulePreview();
  }

  function setActive(v) {
    const count = visibleCount();
    if (count === 0) {
      state.active = -1;
      renderRows();
      return;
    }
    v = Math.max(0, Math.min(count - 1, v));
    state.active = v;
    const top = v * ROW_H;
    const vp = el.viewport;
    if (top < vp.scrollTop) vp.scrollTop = top;
    else if (top + ROW_H > vp.scrollTop + vp.clientHeight) vp.scrollTop = top + ROW_H - vp.clientHeight;
    renderRows();
  }

  el.viewport.addEventListener('keydown', (e) => {
    const page = Math.max(1, Math.floor(el.viewport.clientHeight / ROW_H) - 1);
    const a = state.active;
    let handled = true;
    switch (e.key) {
      case 'ArrowDown':
        setActive(a + 1);
        break;
      case 'ArrowUp':
        setActive(a - 1);
        break;
      case 'PageDown':
        setActive(a + page);
        break;
      case 'PageUp':
        setActive(a - page);
        break;
      case 'Home':
        setActive(0);
        break;
      case 'End':
        setActive(visibleCount() - 1);
        break;
      case ' ':
      case 'Spacebar':
        if (a >= 0) toggleInclude(a);
        break;
      default:
        handled = false;
    }
    if (handled) e.preventDefault();
  });

  el.viewport.addEventListener('focus', () => {
    if (state.active < 0 && visibleCount() > 0) setActive(0);
  });

  el.viewport.addEventListener('scroll', queueRender, { passive: true });
  window.addEventListener('resize', queueRender);

  el.rows.addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (!row || !row._slot) return;
    const v = row._slot.v;
    if (e.target === row._slot.box) {
      toggleInclude(v);
      state.active = v;
    } else {
      state.active = v;
      renderRows();
    }
    el.viewport.focus({ preventScroll: true });
  });

  // ---- wiring --------------------------------------------------------------------------------

  // Only a real change of the rules asks again: leaving a field (a change event after the input
  // events) must not send a big batch a second time.
  let rulesKey = JSON.stringify(readRules());
  function rulesEdited(delay) {
    updateModeControls();
    const key = JSON.stringify(readRules());
    if (key === rulesKey) return;
    rulesKey = key;
    schedulePreview(delay);
  }
  el.rules.addEventListener('submit', (e) => e.preventDefault());
  el.rules.addEventListener('input', () => rulesEdited());
  el.rules.addEventListener('change', () => rulesEdited());
  el.resetRules.addEventListener('click', () => {
    el.rules.reset();
    rulesEdited(0);
  });

  for (const r of document.querySelectorAll('input[name="view"]')) {
    r.addEventListener('change', () => {
      markSegments();
      state.active = -1;
      el.viewport.scrollTop = 0;
      refreshTable();
    });
  }
  let filterTimer = 0;
  el.filter.addEventListener('input', () => {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(() => {
      state.active = -1;
      el.viewport.scrollTop = 0;
      refreshTable();
    }, state.files.length > 20000 ? 120 : 0);
  });
  el.filter.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && el.filter.value !== '') {
      el.filter.value = '';
      el.filter.dispatchEvent(new Event('input'));
      e.preventDefault();
    }
  });
  const resort = () => {
    computeOrder();
    refreshTable();
    // Let the new order paint before the preview request is written out.
    schedulePreview(30);
  };
  el.sort.addEventListener('change', resort);
  el.sortDir.addEventListener('change', resort);

  el.pickFolder.addEventListener('click', pickFolder);
  el.pickFiles.addEventListener('click', pickFiles);
  el.subfolders.addEventListener('change', () => {
    if (state.source && state.source.kind === 'folder') listSource();
  });
  el.relist.addEventListener('click', () => listSource());
  el.openFolder.addEventListener('click', openFolder);
  el.apply.addEventListener('click', apply);
  el.undo.addEventListener('click', undo);
  el.recoveryRun.addEventListener('click', recover);
  el.resultClose.addEventListener('click', () => {
    el.result.hidden = true;
  });

  function inTextField(t) {
    if (!t || !t.tagName) return false;
    if (t.isContentEditable || t.tagName === 'TEXTAREA') return true;
    return t.tagName === 'INPUT' && !['checkbox', 'radio', 'button', 'submit'].includes(t.type);
  }

  document.addEventListener('keydown', (e) => {
    if (dialogOpen()) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (ctrl && !e.altKey && key === 'o') {
      e.preventDefault();
      if (e.shiftKey) pickFiles();
      else pickFolder();
    } else if (ctrl && key === 'Enter') {
      e.preventDefault();
      apply();
    } else if (ctrl && !e.shiftKey && !e.altKey && key === 'z' && !inTextField(e.target)) {
      e.preventDefault();
      undo();
    } else if (ctrl && !e.altKey && key === 'f') {
      e.preventDefault();
      el.filter.focus();
      el.filter.select();
    } else if (e.key === 'F5' || (ctrl && key === 'r')) {
      // A reload would throw away the session (and the undo with it).
      e.preventDefault();
      if (state.source && !state.busy) listSource();
    }
  });

  updateModeControls();
  describeSource();
  refreshTable();
})();
