// @ts-check
// The virtual table: the few row elements reused while scrolling, each filled from the row model,
// the note under the table about the keyboard row, and the one render of the table with the
// status around it (refreshTable).
import { n, formatSize, visibleText, hasHidden, shorten } from './text.js';
import { ROW_H, OVERSCAN, el, state, setText } from './context.js';
import { rowAt, rowKind, rowNote, conflictReason, computeVisible, visibleCount, positionAt } from './model.js';
import { updateStatus } from './status.js';
import { nameInto, pathInto, makeRow } from './cells.js';

/** @typedef {import('./cells.js').Slot} Slot */

/** @type {Slot[]} */
const pool = [];
let renderQueued = false;

/** @type {Record<import('./model.js').RowKind, [string, string]>} */
const STATUS = {
  excluded: ['–', 'Hariç'],
  pending: ['…', 'Bekleniyor'],
  unfit: ['✕', 'Uygulanamaz'],
  conflict: ['⚠', 'Çakışma'],
  dotdrop: ['✎', 'Nokta düşecek'],
  changed: ['✎', 'Değişecek'],
  same: ['=', 'Aynı kalacak'],
};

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

/** @param {Slot} r @param {number} v */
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
  // A note of the rules on the new name (a detail the file lacks, a name put into ASCII) is marked
  // in the status cell; its text is the cell's tooltip and the row's note below the table.
  setText(r.word, STATUS[kind][1] + (item && item.note ? ' ⓘ' : ''));
  const note = rowNote(rec, item, i, kind);
  r.status.title = note;
  const reason = kind === 'conflict' ? conflictReason(i) : null;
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
  /** @type {[HTMLElement, boolean][]} */
  const cut = [];
  for (const r of pool) {
    if (r.row.hidden) continue;
    const dir = /** @type {HTMLElement | null} */ (r.targetCell.firstChild);
    if (dir && dir.firstChild) cut.push([dir, /** @type {HTMLElement} */ (dir.firstChild).offsetWidth > dir.clientWidth + 0.5]);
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

// The view and filter chosen above the table.
function chosenView() {
  return /** @type {HTMLInputElement} */ (document.querySelector('input[name="view"]:checked')).value;
}

// The one render after any change of the state: which rows are visible, the rows, and the
// counts, buttons and messages around the table.
export function refreshTable() {
  computeVisible(chosenView(), el.filter.value);
  const count = visibleCount();
  if (state.active >= count) state.active = count - 1;
  renderRows();
  updateStatus();
}
