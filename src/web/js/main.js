// The page: picks the source, collects the rules, shows the live preview as a virtual table and
// drives apply, undo and recovery. All file work happens in the program (window.korvane).
//
// File names are untrusted: they only ever reach the document through textContent or attribute
// values, never as markup.
import { n, formatSize, fold, visibleParts, visibleText, hasHidden, shorten, tailStart } from './text.js';
import { isWindowsPath, unfitReason } from './names.js';
import { orderOf } from './order.js';
import { movedItems, undoItems, pathsAfter, pathsToCheck } from './outcome.js';
import { conflictReasons, reasonText } from './conflicts.js';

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
    confirmCancel: $('confirm-cancel'),
    rowNote: $('row-note'),
    dotfiles: $('dotfiles'),
    prefix: $('prefix'),
    suffix: $('suffix'),
    affixNote: $('affix-note'),
  };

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
    // A number in place of the name leaves nothing for a prefix or suffix to go around.
    const replaced = !template && el.numbering.checked && el.numberPos.value === 'replace';
    el.prefix.disabled = replaced;
    el.suffix.disabled = replaced;
    el.affixNote.hidden = !replaced;
  }

  // ---- ordering ------------------------------------------------------------------------------

  function computeOrder() {
    state.order = orderOf(state.files, el.sort.value, el.sortDir.value === 'desc');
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
    const posOf = new Int32Array(order.length);
    const sent = [];
    for (let p = 0; p < order.length; p++) {
      const rec = state.files[order[p]];
      if (state.excluded.has(rec.path)) {
        itemAt[p] = -1;
      } else {
        itemAt[p] = sent.length;
        posOf[sent.length] = p;
        sent.push(rec);
      }
    }
    Object.freeze(sent);
    sentCache = { key, sent, itemAt, posOf: posOf.subarray(0, sent.length) };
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
    const { sent, itemAt, posOf } = sentList();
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
      const unfit = unfitOf(answer.results, answer.changed);
      state.preview = {
        ...asked,
        itemAt,
        posOf,
        items: answer.results,
        changed: answer.changed,
        conflicts: answer.conflicts,
        unfit: unfit.reasons,
        unfitCount: unfit.count,
        reasons: null,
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

  // The rows whose new name the file system can never take; they stay out of the batch.
  function unfitOf(items, changed) {
    const windows = state.files.length > 0 && isWindowsPath(state.files[0].path);
    const reasons = new Array(items.length);
    let count = 0;
    for (let i = 0; i < items.length; i++) {
      const it = items[i];
      const why = it.changed ? unfitReason(it.old, it.new, windows, Math.max(0, changed - 1)) : '';
      reasons[i] = why;
      if (why) count++;
    }
    return { reasons, count };
  }

  // ---- table model ---------------------------------------------------------------------------

  // What one order position shows: its record, its preview item (or null) and whether it is in.
  function rowAt(p) {
    const rec = state.files[state.order[p]];
    const included = !state.excluded.has(rec.path);
    let item = null;
    let i = -1;
    if (included && previewMatches()) {
      i = state.preview.itemAt[p];
      if (i >= 0) item = state.preview.items[i];
    }
    return { rec, item, included, i };
  }

  function dropsDot(oldName, newName) {
    return oldName.startsWith('.') && !newName.startsWith('.');
  }

  // Conflict reasons of the current preview, worked out when first shown.
  function reasons() {
    const p = state.preview;
    if (!p.reasons) {
      const listed = Array.from(state.order, (fi) => state.files[fi]);
      p.reasons = conflictReasons(p.items, p.posOf, listed);
    }
    return p.reasons;
  }

  // The status line under the table says why the keyboard row is as it is.
  function updateRowNote() {
    let note = '';
    if (state.active >= 0 && state.active < visibleCount()) {
      const pos = positionAt(state.active);
      const { rec, item, included, i } = rowAt(pos);
      const kind = rowKind(rec, item, i, included);
      const why = rowNote(rec, item, i, kind);
      if (why) note = 'Satır ' + n(pos + 1) + ' (' + shorten(visibleText(rec.name), 60) + '): ' + why;
    }
    setText(el.rowNote, note);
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
      if (view === 'conflicts' && (item < 0 || !(p.items[item].conflict || p.unfit[item]))) continue;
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

  // A name in a narrow cell: the head may end in an ellipsis, the tail (the end of the name,
  // with its extension) always shows. Hidden characters are written out and marked.
  function appendRuns(node, text) {
    for (const part of visibleParts(text)) {
      if (part.mark) {
        const m = document.createElement('span');
        m.className = 'ctl';
        m.textContent = part.text;
        node.appendChild(m);
      } else if (part.text) {
        node.appendChild(document.createTextNode(part.text));
      }
    }
  }
  function nameInto(node, name) {
    const cut = tailStart(name);
    const head = document.createElement('span');
    head.className = 'fit-head';
    appendRuns(head, name.slice(0, cut));
    const tail = document.createElement('span');
    tail.className = 'fit-tail';
    appendRuns(tail, name.slice(cut));
    node.replaceChildren(head, tail);
  }
  // A target path: its folder is cut at the front when space runs short, its name kept as above.
  // Done with flex boxes alone, which both engines lay out alike; the window's older engine cut
  // the end of a right-to-left ellipsis trick.
  function pathInto(node, path) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
    const dir = document.createElement('span');
    dir.className = 't-dir';
    const dirText = document.createElement('span');
    dirText.className = 't-dir-text';
    appendRuns(dirText, path.slice(0, cut));
    dir.appendChild(dirText);
    const name = document.createElement('span');
    name.className = 'fit';
    nameInto(name, path.slice(cut));
    node.replaceChildren(dir, name);
  }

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
    for (const cls of ['c-old fit', 'c-new fit', 'c-target', 'c-size']) {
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
    const jump = document.createElement('button');
    jump.type = 'button';
    jump.className = 'jump link';
    jump.tabIndex = -1;
    jump.hidden = true;
    status.append(icon, word, jump);
    cells.push(status);
    row.append(...cells);
    const r = {
      row,
      box,
      old: cells[1],
      neu: cells[2],
      targetCell: cells[3],
      size: cells[4],
      status,
      icon,
      word,
      jump,
      jumpTo: -1,
      v: -1,
      cls: '',
      shown: { old: null, neu: null, target: null },
    };
    row._slot = r;
    return r;
  }

  const STATUS = {
    excluded: ['–', 'Hariç'],
    pending: ['…', 'Bekleniyor'],
    unfit: ['⛔', 'Uygulanamaz'],
    conflict: ['⚠', 'Çakışma'],
    dotdrop: ['✎', 'Nokta düşecek'],
    changed: ['✎', 'Değişecek'],
    same: ['=', 'Aynı kalacak'],
  };

  // Why the row at order position `pos` (with its preview item index `i`) is as it is, in words.
  function rowNote(rec, item, i, kind) {
    if (kind === 'excluded') {
      if (TEMP_NAME.test(rec.name || '')) return 'Yarıda kalmış bir işlemden kalan geçici ad; dışarıda bırakıldı.';
      if (dotExcluded.has(rec.path)) return 'Nokta ile başlayan adlar dışarıda bırakılıyor (üstteki anahtar).';
      return 'Dışarıda bırakıldı.';
    }
    if (!item) return '';
    const p = state.preview;
    if (kind === 'unfit') return p.unfit[i];
    if (kind === 'conflict') {
      const r = reasons()[i];
      return r ? reasonText(r) : '';
    }
    if (kind === 'dotdrop') return 'Baştaki nokta düşecek: dosya artık gizli olmayacak.';
    return '';
  }

  function rowKind(rec, item, i, included) {
    if (!included) return 'excluded';
    if (!item) return 'pending';
    if (state.preview.unfit[i]) return 'unfit';
    if (item.conflict) return 'conflict';
    if (item.changed) return dropsDot(rec.name || '', item.new) ? 'dotdrop' : 'changed';
    return 'same';
  }

  function fillRow(r, v) {
    const pos = positionAt(v);
    const { rec, item, included, i } = rowAt(pos);
    const kind = rowKind(rec, item, i, included);
    const cls =
      'row ' + kind + (kind === 'dotdrop' ? ' changed' : '') + (v === state.active ? ' active' : '') + (state.stale ? ' stale' : '');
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
    r.box.setAttribute('aria-label', 'Dahil et: ' + visibleText(rec.name));
    const oldName = rec.name;
    const newName = item ? item.new : included ? '' : oldName;
    const target = item ? item.target : '';
    if (r.shown.old !== oldName) {
      nameInto(r.old, oldName);
      r.old.title = visibleText(rec.path);
      r.old.classList.toggle('has-hidden', hasHidden(oldName));
      r.shown.old = oldName;
    }
    if (r.shown.neu !== newName) {
      nameInto(r.neu, newName);
      r.neu.title = visibleText(newName);
      r.neu.classList.toggle('has-hidden', hasHidden(newName));
      r.shown.neu = newName;
    }
    if (r.shown.target !== target) {
      pathInto(r.targetCell, target);
      r.targetCell.title = visibleText(target);
      r.shown.target = target;
    }
    setText(r.size, formatSize(rec.size));
    setText(r.icon, STATUS[kind][0]);
    setText(r.word, STATUS[kind][1]);
    const note = rowNote(rec, item, i, kind);
    r.status.title = note;
    const reason = kind === 'conflict' ? reasons()[i] : null;
    r.jumpTo = reason && reason.kind !== 'disk' ? reason.pos : -1;
    r.jump.hidden = r.jumpTo < 0;
    if (r.jumpTo >= 0) {
      setText(r.jump, '→ ' + (r.jumpTo + 1));
      r.jump.setAttribute('aria-label', 'Satır ' + (r.jumpTo + 1) + ' konumuna git');
    }
  }

  // Folder parts cut at the front get a leading ellipsis; measured after the rows are filled, in
  // one pass so the layout is read once.
  function markCutFolders() {
    const cut = [];
    for (const r of pool) {
      if (r.row.hidden) continue;
      const dir = r.targetCell.firstChild;
      if (dir && dir.firstChild) cut.push([dir, dir.firstChild.offsetWidth > dir.clientWidth + 0.5]);
    }
    for (const [dir, isCut] of cut) dir.classList.toggle('is-cut', isCut);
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
    markCutFolders();
    updateRowNote();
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
        parts.push(n(state.preview.changed - state.preview.unfitCount) + ' değişecek');
        if (state.preview.unfitCount > 0) parts.push('⛔ ' + n(state.preview.unfitCount) + ' uygulanamaz');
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
      (previewMatches() ? state.preview.changed - state.preview.unfitCount > 0 || working : working);
    el.apply.disabled = !canApply;
    el.undo.disabled = state.busy || !state.undo;
    el.relist.disabled = state.busy || !state.source;
    el.openFolder.disabled = !state.source || state.source.kind !== 'folder';
    el.subfolders.disabled = state.busy || (state.source !== null && state.source.kind === 'files');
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
    for (const e of list.slice(0, MAX_ERRORS_SHOWN)) {
      const li = document.createElement('li');
      const span = document.createElement('span');
      span.textContent = e.text;
      li.appendChild(span);
      if (e.path) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'link go-row';
        b.textContent = 'Satıra git';
        b.addEventListener('click', () => jumpToPath(e.path));
        li.append(' ', b);
      }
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
      setText(el.sourcePath, visibleText(s.folder));
      el.sourcePath.title = visibleText(s.folder);
    } else {
      setText(el.sourcePath, n(s.paths.length) + ' dosya seçildi');
      el.sourcePath.title = s.paths.map(visibleText).join('\n');
      // Said once: the count beside the choice only when some of the files are gone.
      const found = state.files.length;
      setText(el.sourceCount, found === s.paths.length ? '' : n(found) + ' dosya bulundu');
      return;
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
    dotExcluded.clear();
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
  // Names beginning with a dot (hidden files) are kept out the same way while the switch is on:
  // rules written for ordinary names would drop the dot and so unhide them.
  const dotExcluded = new Set();
  function updateRecovery() {
    leftovers = [];
    let changed = false;
    for (const f of state.files) {
      const name = f.name || '';
      const m = TEMP_NAME.exec(name);
      if (m) {
        leftovers.push({ path: f.path, new: m[2], temp: f.name });
        state.excluded.add(f.path);
        changed = true;
      } else if (name.startsWith('.') && el.dotfiles.checked && !dotExcluded.has(f.path)) {
        dotExcluded.add(f.path);
        state.excluded.add(f.path);
        changed = true;
      }
    }
    if (changed) state.includeVersion++;
    el.recovery.hidden = leftovers.length === 0;
    if (leftovers.length > 0) {
      setText(
        el.recoveryText,
        'Yarıda kalmış bir yeniden adlandırmadan ' +
          n(leftovers.length) +
          ' dosya geçici adda duruyor (ör. ' +
          shorten(visibleText(leftovers[0].temp), 60) +
          ' → ' +
          shorten(visibleText(leftovers[0].new), 60) +
          ').',
      );
    }
  }

  async function recover() {
    if (state.busy || leftovers.length === 0) return;
    const items = leftovers.map((l) => ({ path: l.path, new: l.new, target: joinPath(l.path, l.new) }));
    await runApply(items, null);
  }

  // ---- apply and undo ------------------------------------------------------------------------

  function dialogOpen() {
    return el.confirm.open;
  }

  // `safe`: the default button is Vazgeç, for a batch that holds conflicts.
  function ask(title, text, detail, okLabel, safe) {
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
      (safe ? el.confirmCancel : el.confirmOk).focus();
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
    for (let i = 0; i < p.items.length; i++) if (p.items[i].changed && !p.unfit[i]) items.push(p.items[i]);
    if (items.length === 0) return;
    const notes = [];
    if (p.conflicts > 0) {
      notes.push(
        n(p.conflicts) +
          ' satırda çakışma var. Bu satırlar da uygulanır: hedef ad o anda boşsa (örneğin iki dosya adlarını takas ediyorsa) ad verilir; doluysa dosya eski adında kalır ve hata olarak bildirilir.',
      );
    }
    if (p.unfitCount > 0) {
      notes.push(n(p.unfitCount) + ' satır uygulanamayacağı için dışarıda bırakıldı (Durum sütununda nedeni yazıyor).');
    }
    const detail = notes.length > 0 ? { text: notes.join(' ') } : { text: 'Çakışma yok.', calm: true };
    const ok = await ask(
      'Yeniden adlandırılsın mı?',
      n(items.length) + ' dosyanın adı değişecek.',
      detail,
      'Yeniden Adlandır',
      p.conflicts > 0,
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

  // The paths among `paths` that hold a file now.
  async function existing(paths) {
    const r = await api.list_files(paths);
    return new Set(r && Array.isArray(r.files) ? r.files.map((f) => f.path) : []);
  }

  function joinPath(path, name) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return cut < 0 ? name : path.slice(0, cut + 1) + name;
  }

  function folderOf(path) {
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return cut <= 0 ? path.slice(0, cut + 1) : path.slice(0, cut);
  }

  // The run's errors with the folder of each file and, where the file is still listed, a way to
  // its row. Texts the run gives beyond the missing files and held names are shown as they are.
  function describeErrors(errors, items, outcome) {
    const missing = outcome && outcome.missing ? outcome.missing.slice() : null;
    const conflicts = outcome && outcome.conflicts ? outcome.conflicts.slice() : null;
    return errors.map((e) => {
      const text = String(e);
      let item = null;
      if (text.startsWith('Bulunamadı: ') && missing && missing.length) item = items[missing.shift()];
      else if (text.startsWith('Çakışma: ') && conflicts && conflicts.length) item = items[conflicts.shift()];
      if (!item) return { text: shorten(visibleText(text), 200), path: null };
      const head = text.slice(0, text.indexOf(': ') + 2);
      const name = head === 'Çakışma: ' ? item.new : item.path.slice(folderOf(item.path).length + 1);
      return {
        text: head + shorten(visibleText(name), 80) + ' — ' + shorten(visibleText(folderOf(item.path)), 80),
        path: head === 'Çakışma: ' ? item.path : null,
      };
    });
  }

  async function runApply(batch, kind) {
    state.busy = true;
    showProgress('Yeniden adlandırılıyor…');
    el.result.hidden = true;
    updateStatus();
    const items = batch.map((it) => (it.target ? it : { ...it, target: joinPath(it.path, it.new) }));
    // What moved is read from the disk before and after, by full paths.
    const check = pathsToCheck(items);
    let before = null;
    try {
      before = await existing(check);
    } catch (e) {
      before = null;
    }
    let result;
    try {
      result = await api.apply_rename(items);
    } catch (e) {
      result = { success: false, error: errorText(e), renamed: 0, errors: [] };
    }
    let outcome = null;
    if (before) {
      try {
        outcome = movedItems(items, before, await existing(check), result);
      } catch (e) {
        outcome = null;
      }
    }
    hideProgress();
    const errors = Array.isArray(result.errors) ? result.errors : [];
    let message = result.message;
    if (!message) {
      message =
        'İşlem yarıda kaldı: ' +
        shorten(visibleText(String(result.error || 'bilinmeyen hata')), 200) +
        ' (' +
        n(result.renamed || 0) +
        ' dosya yeniden adlandırıldı)';
    } else {
      message = message.replace(/\d+/g, (d) => n(Number(d)));
    }
    if (kind === 'undo') message = 'Geri alındı. ' + message;
    const moved = outcome ? outcome.moved : items.map(() => false);
    if (kind === 'batch') {
      const reverse = undoItems(items, moved);
      state.undo = reverse.length > 0 ? { items: reverse } : null;
    }
    if (state.source && state.source.kind === 'files') {
      state.source.paths = pathsAfter(state.source.paths, items, moved);
    }
    showResult(message, describeErrors(errors, items, outcome), result.success === true);
    state.busy = false;
    await listSource();
  }

  // Shows the row of the file at `path` in the whole list, as the keyboard row.
  function jumpToPath(path) {
    for (let p = 0; p < state.order.length; p++) {
      if (state.files[state.order[p]].path === path) {
        jumpToPosition(p);
        return;
      }
    }
  }

  function jumpToPosition(p) {
    const all = document.querySelector('input[name="view"][value="all"]');
    if (!all.checked || el.filter.value !== '') {
      all.checked = true;
      el.filter.value = '';
      markSegments();
      refreshTable();
    }
    setActive(p);
    el.viewport.focus({ preventScroll: true });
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
    if (e.target === row._slot.jump && row._slot.jumpTo >= 0) {
      jumpToPosition(row._slot.jumpTo);
      return;
    }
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
  el.dotfiles.addEventListener('change', () => {
    if (el.dotfiles.checked) {
      updateRecovery();
    } else {
      for (const p of dotExcluded) state.excluded.delete(p);
      dotExcluded.clear();
      state.includeVersion++;
    }
    refreshTable();
    schedulePreview(0);
  });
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
