// @ts-check
// The virtual table: the few row elements reused while scrolling, each filled from the row model,
// the note under the table about the keyboard row, and the one render of the table with the
// status around it (refreshTable).
import { n, formatSize, visibleText, hasHidden, shorten } from './text.js';
import { ROW_H, OVERSCAN, el, state, setText } from './context.js';
import { rowAt, rowKind, rowNote, conflictReason, computeVisible, visibleCount, positionAt } from './model.js';
import { updateStatus } from './status.js';
import { nameInto, pathInto, folderInto, makeRow } from './cells.js';
import { distinguishingAt } from './fit.js';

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
  el.rowNote.title = note;
}

// ---- fitting names to their cells ------------------------------------------------------------

/** @type {CanvasRenderingContext2D | null} */
let ctx = null;
/** @type {Map<string, string>} the font of each kind of cell, read once */
const fonts = new Map();
/** @type {Map<string, (text: string) => number>} */
const measures = new Map();

/** How texts measure in the font of `cell`, whose kind (column and row class) is `key`.
 * @param {string} key @param {Element} cell */
function measureIn(key, cell) {
  let font = fonts.get(key);
  if (font === undefined) {
    const cs = getComputedStyle(cell);
    font = cs.fontStyle + ' ' + cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
    fonts.set(key, font);
  }
  let m = measures.get(font);
  if (!m) {
    if (!ctx) ctx = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
    const c = ctx;
    const f = font;
    // A marker of a hidden character draws smaller, in a box (style.css .ctl: 10px, weight 600,
    // a pixel of padding and of border each side).
    const markerFont = '600 10px ' + f.slice(f.indexOf(' ', f.indexOf('px')) + 1);
    m = (text) => {
      c.font = f;
      if (!text.includes('⟨')) return c.measureText(text).width;
      let w = 0;
      let last = 0;
      for (const hit of text.matchAll(MARKER)) {
        c.font = f;
        w += c.measureText(text.slice(last, hit.index)).width;
        c.font = markerFont;
        w += c.measureText(hit[0]).width + 4;
        last = /** @type {number} */ (hit.index) + hit[0].length;
      }
      c.font = f;
      return w + c.measureText(text.slice(last)).width;
    };
    measures.set(font, m);
  }
  return m;
}
const MARKER = /⟨U\+[0-9A-F]{4}⟩/g;

/** The room of the name in each column, read from the header once per render. */
function columnRoom() {
  const w = (/** @type {string} */ sel) => {
    const c = /** @type {HTMLElement | null} */ (el.table.querySelector('.row.head ' + sel));
    return c ? Math.max(0, c.getBoundingClientRect().width - 16 - 1) : 0;
  };
  // The target's folder keeps at least 1em (12px) for its ellipsis.
  return { old: w('.h-old'), neu: w('.h-new'), target: Math.max(0, w('.h-target') - 12), dir: w('.h-dir') };
}
/** @type {{old: number, neu: number, target: number, dir: number}} */
let room = { old: 0, neu: 0, target: 0, dir: 0 };

/** The texts the rows either side of visible row `v` show, by `pick`.
 * @param {number} v @param {(p: number) => string} pick */
function neighbours(v, pick) {
  const count = visibleCount();
  return [v > 0 ? pick(positionAt(v - 1)) : null, v + 1 < count ? pick(positionAt(v + 1)) : null];
}
/** @param {number} p */
const oldAt = (p) => state.files[state.order[p]].name;
/** @param {number} p */
function newAt(p) {
  const { rec, item, included } = rowAt(p);
  return item ? item.new : included ? '' : rec.name;
}
/** @param {string} path */
const baseName = (path) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

// ---- the folder column ----------------------------------------------------------------------

// Files from more than one folder (subfolders included, or picked from several) get the folder
// column, which tells apart rows whose names are the same.
/** @type {{files: object | null, many: boolean}} */
const folders = { files: null, many: false };
function manyFolders() {
  if (folders.files !== state.files) {
    folders.files = state.files;
    const first = state.files.length ? state.files[0].dir : '';
    folders.many = state.files.some((f) => f.dir !== first);
  }
  return folders.many;
}
/**
 * The folder of `dir` as the folder column shows it.
 * @param {string} dir
 */
function folderText(dir) {
  const src = state.source;
  if (src && src.kind === 'folder') {
    const top = src.folder.replace(/[\\/]+$/, '');
    if (dir === top || dir === src.folder) return '';
    if (dir.startsWith(top) && (dir[top.length] === '/' || dir[top.length] === '\\')) return dir.slice(top.length + 1);
  }
  return dir;
}

/** @param {Slot} r @param {number} v @param {boolean} withFolders */
function fillRow(r, v, withFolders) {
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
  // Each cell is filled again only when its text, its room or its neighbours changed.
  const [ob, oa] = neighbours(v, oldAt);
  const oldDiff = distinguishingAt(oldName, ob, oa);
  const oldKey = oldName + '\u0000' + room.old + '\u0000' + oldDiff;
  if (r.shown.old !== oldKey) {
    nameInto(r.old, oldName, { width: room.old, measure: measureIn('old', r.old), differs: oldDiff });
    r.old.classList.toggle('has-hidden', hasHidden(oldName));
    r.shown.old = oldKey;
  }
  // Two folders may hold the same name: the tooltip follows the path, not the name.
  if (r.shown.path !== rec.path) {
    r.old.title = visibleText(rec.path);
    r.shown.path = rec.path;
  }
  const [nb, na] = neighbours(v, newAt);
  const newDiff = distinguishingAt(newName, nb, na);
  const strong = kind === 'changed' || kind === 'dotdrop' || kind === 'conflict' ? 'strong' : 'plain';
  const newKey = newName + '\u0000' + room.neu + '\u0000' + newDiff + '\u0000' + strong;
  if (r.shown.neu !== newKey) {
    nameInto(r.neu, newName, { width: room.neu, measure: measureIn('new ' + strong, r.neu), differs: newDiff });
    r.neu.title = visibleText(newName);
    r.neu.classList.toggle('has-hidden', hasHidden(newName));
    r.shown.neu = newKey;
  }
  const targetName = baseName(target);
  const targetKey = target + '\u0000' + room.target + '\u0000' + newDiff;
  if (r.shown.target !== targetKey) {
    pathInto(r.targetCell, target, {
      width: room.target,
      measure: measureIn('target', r.targetCell),
      differs: targetName === newName ? newDiff : targetName.length,
    });
    r.targetCell.title = visibleText(target);
    r.shown.target = targetKey;
  }
  const folder = withFolders ? folderText(rec.dir) : '';
  const folderKey = folder + '\u0000' + room.dir;
  if (r.shown.folder !== folderKey) {
    folderInto(r.folder, folder, room.dir, measureIn('dir', r.folder));
    r.folder.title = withFolders ? visibleText(rec.dir) : '';
    r.shown.folder = folderKey;
  }
  setText(r.size, formatSize(rec.size));
  setText(r.icon, STATUS[kind][0]);
  // A note of the rules on the new name (a detail the file lacks, a name put into ASCII) is marked
  // in the status cell; its text is the cell's tooltip and the row's note below the table. The
  // mark is U+2139, which the usual fonts of Windows and Linux hold (a circled "i" is missing
  // from DejaVu, and showed as an empty box).
  setText(r.word, STATUS[kind][1] + (item && item.note ? ' ℹ' : ''));
  const note = rowNote(rec, item, i, kind);
  r.status.title = note;
  const reason = kind === 'conflict' ? conflictReason(i) : null;
  r.jumpTo = reason && reason.kind !== 'disk' ? reason.pos : -1;
  r.jump.hidden = r.jumpTo < 0;
  if (r.jumpTo >= 0) {
    setText(r.jump, '→ ' + n(r.jumpTo + 1));
    r.jump.setAttribute('aria-label', 'Satır ' + n(r.jumpTo + 1) + ' konumuna git');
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
  for (const [dir, isCut] of cut) {
    dir.classList.toggle('is-cut', isCut);
    const cell = /** @type {HTMLElement} */ (dir.parentElement);
    const name = /** @type {HTMLElement} */ (dir.nextElementSibling);
    // A cut path tells its whole text to assistive technology, as a cut name does.
    if (isCut || name.hasAttribute('aria-label')) cell.setAttribute('aria-label', cell.title);
    else cell.removeAttribute('aria-label');
  }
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
  const withFolders = manyFolders();
  el.table.classList.toggle('has-folders', withFolders);
  room = columnRoom();
  while (pool.length < need) {
    const r = makeRow();
    pool.push(r);
    el.rows.appendChild(r.row);
  }
  for (let i = 0; i < pool.length; i++) {
    const r = pool[i];
    if (i < need) {
      if (r.row.hidden) r.row.hidden = false;
      fillRow(r, first + i, withFolders);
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

// The head's box: ticked when every row in view is in the batch, half when some are.
/** @param {number} count */
function markIncludeAll(count) {
  let included = state.excluded.size === 0 ? count : 0;
  if (state.excluded.size > 0) for (let v = 0; v < count; v++) if (!state.excluded.has(state.files[state.order[positionAt(v)]].path)) included++;
  el.includeAll.checked = count > 0 && included === count;
  el.includeAll.indeterminate = included > 0 && included < count;
  el.includeAll.disabled = count === 0;
}

// The view and filter chosen above the table.
function chosenView() {
  return /** @type {HTMLInputElement} */ (document.querySelector('input[name="view"]:checked')).value;
}

// The one render after any change of the state: which rows are visible, the rows, and the
// counts, buttons and messages around the table.
export function refreshTable() {
  computeVisible(chosenView(), el.filter.value, el.extFilter.value);
  const count = visibleCount();
  markIncludeAll(count);
  if (state.active >= count) state.active = count - 1;
  renderRows();
  updateStatus();
}
