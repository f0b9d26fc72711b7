// The virtual table: what each order position shows, which positions the view and filter leave,
// and the few row elements that are reused while scrolling.
import { n, formatSize, fold, visibleParts, visibleText, hasHidden, shorten, tailStart } from './text.js';
import { conflictReasons, reasonText } from './conflicts.js';
import { ROW_H, OVERSCAN, TEMP_NAME, el, state, setText } from './context.js';
import { previewMatches } from './preview.js';
import { updateStatus } from './status.js';
import { dotExcluded } from './source.js';

// ---- table model ---------------------------------------------------------------------------

// What one order position shows: its record, its preview item (or null) and whether it is in.
export function rowAt(p) {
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

export function dropsDot(oldName, newName) {
  return oldName.startsWith('.') && !newName.startsWith('.');
}

// Conflict reasons of the current preview, worked out when first shown.
export function reasons() {
  const p = state.preview;
  if (!p.reasons) {
    const listed = Array.from(state.order, (fi) => state.files[fi]);
    p.reasons = conflictReasons(p.items, p.posOf, listed);
  }
  return p.reasons;
}

// The status line under the table says why the keyboard row is as it is.
export function updateRowNote() {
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

export function computeVisible() {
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

export function visibleCount() {
  return state.visible ? state.visible.length : state.order.length;
}

export function positionAt(v) {
  return state.visible ? state.visible[v] : v;
}

// ---- virtual list --------------------------------------------------------------------------

export const pool = [];
export let renderQueued = false;

// A name in a narrow cell: the head may end in an ellipsis, the tail (the end of the name,
// with its extension) always shows. Hidden characters are written out and marked.
export function appendRuns(node, text) {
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
export function nameInto(node, name) {
  if (hasHidden(name)) {
    markedNameInto(node, name);
    return;
  }
  const cut = tailStart(name);
  // The usual case while scrolling: the spans are there and the name has nothing to mark.
  if (node.childElementCount === 2 && node.firstChild.className === 'fit-head' && node.lastChild.className === 'fit-tail') {
    node.firstChild.textContent = name.slice(0, cut);
    node.lastChild.textContent = name.slice(cut);
    return;
  }
  const head = document.createElement('span');
  head.className = 'fit-head';
  head.textContent = name.slice(0, cut);
  const tail = document.createElement('span');
  tail.className = 'fit-tail';
  tail.textContent = name.slice(cut);
  node.replaceChildren(head, tail);
}

// A name with hidden characters: each marker is a box of its own that never gives way, so a
// narrow cell cuts the text around it but always shows it; the end of the name shows as above.
function markedNameInto(node, name) {
  const parts = visibleParts(name);
  const kids = [];
  parts.forEach((part, k) => {
    if (part.mark) {
      const m = document.createElement('span');
      m.className = 'ctl';
      m.textContent = part.text;
      kids.push(m);
      return;
    }
    const cut = k === parts.length - 1 ? tailStart(part.text) : part.text.length;
    if (cut > 0) {
      const head = document.createElement('span');
      head.className = 'fit-head';
      head.textContent = part.text.slice(0, cut);
      kids.push(head);
    }
    if (cut < part.text.length) {
      const tail = document.createElement('span');
      tail.className = 'fit-tail';
      tail.textContent = part.text.slice(cut);
      kids.push(tail);
    }
  });
  node.replaceChildren(...kids);
}

// A target path: its folder is cut at the front when space runs short, its name kept as above.
// Done with flex boxes alone, which both engines lay out alike; the window's older engine cut
// the end of a right-to-left ellipsis trick.
export function pathInto(node, path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
  if (node.childElementCount === 2 && node.firstChild.className === 't-dir' && !hasHidden(path)) {
    node.firstChild.firstChild.textContent = path.slice(0, cut);
    nameInto(node.lastChild, path.slice(cut));
    return;
  }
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

export function makeRow() {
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
    shown: { old: null, path: null, neu: null, target: null },
  };
  row._slot = r;
  return r;
}

export const STATUS = {
  excluded: ['–', 'Hariç'],
  pending: ['…', 'Bekleniyor'],
  unfit: ['✕', 'Uygulanamaz'],
  conflict: ['⚠', 'Çakışma'],
  dotdrop: ['✎', 'Nokta düşecek'],
  changed: ['✎', 'Değişecek'],
  same: ['=', 'Aynı kalacak'],
};

// Why the row at order position `pos` (with its preview item index `i`) is as it is, in words.
export function rowNote(rec, item, i, kind) {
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

export function rowKind(rec, item, i, included) {
  if (!included) return 'excluded';
  if (!item) return 'pending';
  if (state.preview.unfit[i]) return 'unfit';
  if (item.conflict) return 'conflict';
  if (item.changed) return dropsDot(rec.name || '', item.new) ? 'dotdrop' : 'changed';
  return 'same';
}

export function fillRow(r, v) {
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
    r.old.classList.toggle('has-hidden', hasHidden(oldName));
    r.shown.old = oldName;
  }
  // Two folders may hold the same name: the tooltip follows the path, not the name.
  if (r.shown.path !== rec.path) {
    r.old.title = visibleText(rec.path);
    r.shown.path = rec.path;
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
export function markCutFolders() {
  const cut = [];
  for (const r of pool) {
    if (r.row.hidden) continue;
    const dir = r.targetCell.firstChild;
    if (dir && dir.firstChild) cut.push([dir, dir.firstChild.offsetWidth > dir.clientWidth + 0.5]);
  }
  for (const [dir, isCut] of cut) dir.classList.toggle('is-cut', isCut);
}

export function renderRows() {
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

export function queueRender() {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(renderRows);
}

export function refreshTable() {
  computeVisible();
  const count = visibleCount();
  if (state.active >= count) state.active = count - 1;
  renderRows();
  updateStatus();
}
