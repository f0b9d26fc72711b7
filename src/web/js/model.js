// @ts-check
// The row model: what the page's state means for the table, read and never drawn. The order of
// the rows, whether the preview answers the current listing, which order positions the view and
// the filter leave, what each position shows and why (excluded, pending, unfit, a conflict and
// its reason), the counts, and the records sent with a preview. Nothing here touches the document.
import { fold, extensionOf } from './text.js';
import { isWindowsPath, unfitReason } from './names.js';
import { orderOf } from './order.js';
import { conflictReasonsOf, reasonText } from './conflicts.js';
import { TEMP_NAME } from './paths.js';
import { pickDetails } from './placeholders.js';
import { rowCount, itemAt, newNameAt, targetAt, CHANGED, CONFLICT } from './items.js';
import { state, SLICE, nextTask } from './context.js';

/** @typedef {import('./context.js').FileRecord} FileRecord */
/** @typedef {import('./context.js').PreviewItem} PreviewItem */
/** @typedef {import('./context.js').PreviewState} PreviewState */
/** @typedef {import('./context.js').PreviewColumns} PreviewColumns */
/** @typedef {'excluded' | 'pending' | 'unfit' | 'conflict' | 'dotdrop' | 'changed' | 'same'} RowKind */

// ---- order ---------------------------------------------------------------------------------

/** @param {string} key the sort choice @param {boolean} desc */
export function setOrder(key, desc) {
  state.order = orderOf(state.files, key, desc);
  state.orderVersion++;
}

// ---- the preview against the listing -------------------------------------------------------

/** The preview, when it answers the current listing in its current order.
 * @returns {PreviewState | null} */
export function matchingPreview() {
  const p = state.preview;
  return p !== null && p.gen === state.gen && p.orderVersion === state.orderVersion ? p : null;
}

export function previewMatches() {
  return matchingPreview() !== null;
}

export function previewFresh() {
  const p = matchingPreview();
  return (
    p !== null &&
    !state.stale &&
    p.inputsVersion === state.inputsVersion &&
    state.pendingTimer === 0 &&
    state.inFlight === 0
  );
}

// How the program's note on a row in a folder it may not write to begins.
export const UNWRITABLE = 'Klasöre yazılamıyor';

// The rows whose new name the file system can never take; they stay out of the batch. The program
// gives its own verdict for a name its computation could not finish (far too long); the page
// finds the others. Also counted: the changed rows in folders the program may not write to.
// A million rows take a while: the work goes in slices, the page drawing frames in between.
/** @param {PreviewColumns} c
 * @returns {Promise<{reasons: Map<number, string>, count: number, unwritable: number}>} */
export async function unfitOf(c) {
  const windows = state.files.length > 0 && isWindowsPath(state.files[0].path);
  /** @type {Map<number, string>} */
  const reasons = new Map();
  const { records, flags } = c;
  let since = performance.now();
  for (let i = 0; i < flags.length; i++) {
    if (flags[i] & CHANGED) {
      const why = unfitReason(records[i].name, newNameAt(c, i), windows);
      if (why) reasons.set(i, why);
    }
    if ((i & 0x3fff) === 0x3fff && performance.now() - since > SLICE) {
      await nextTask();
      since = performance.now();
    }
  }
  // The program's own verdict comes first.
  for (const [i, why] of c.unfit) reasons.set(i, why);
  let unwritable = 0;
  // The program says so of a changed row whose folder it may not write to.
  for (const [i, note] of c.notes) if (flags[i] & CHANGED && !reasons.has(i) && note.startsWith(UNWRITABLE)) unwritable++;
  return { reasons, count: reasons.size, unwritable };
}

// The records sent with a preview, in order, without the excluded ones, each with only the three
// keys the preview reads (the rest would be a third of the text to write and read again), and for
// rules that read details, those of its details that they read. The same list object is reused
// while the files, their order, the switches and the details read stay as they are: only the
// rules then change between two previews, and the transport need not send the records again.
/** @type {{key: string, sent: readonly {name: string, dir: string, path: string}[], itemAt: Int32Array, posOf: Int32Array}} */
let sentCache = { key: '', sent: [], itemAt: new Int32Array(0), posOf: new Int32Array(0) };
export function sentList() {
  const keys = state.sendDetails;
  const key =
    state.gen + '/' + state.orderVersion + '/' + state.includeVersion + '/' +
    (keys ? state.detailsVersion + ':' + keys.join(',') : '-');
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
      // The details go along only for rules that read them: without them the records keep the
      // short form that crosses to the program fastest.
      if (keys && rec.details) {
        sent.push({ name: rec.name, dir: rec.dir, path: rec.path, details: pickDetails(rec.details, keys) });
      } else {
        sent.push({ name: rec.name, dir: rec.dir, path: rec.path });
      }
    }
  }
  Object.freeze(sent);
  sentCache = { key, sent, itemAt, posOf: posOf.subarray(0, sent.length) };
  return sentCache;
}

// ---- the preview's items -------------------------------------------------------------------

// The preview's items are read through these, never by reaching into the preview, so that how
// the page holds them (objects or columns) stays this module's business.

/** @param {PreviewState} p */
export function itemCount(p) {
  return rowCount(p.cols);
}

/** The preview item `i`, made when asked for: the preview holds none.
 * @param {PreviewState} p @param {number} i
 * @returns {PreviewItem} */
export function itemOf(p, i) {
  return itemAt(p.cols, i);
}

/** The items a run takes, in preview order: the changed ones whose new name can be applied.
 * @param {PreviewState} p */
export function applicableItems(p) {
  const flags = p.cols.flags;
  const out = new Int32Array(flags.length);
  let count = 0;
  const none = p.unfit.size === 0;
  for (let i = 0; i < flags.length; i++) if (flags[i] & CHANGED && (none || !p.unfit.has(i))) out[count++] = i;
  return out.subarray(0, count);
}

// ---- rows ----------------------------------------------------------------------------------

// What one order position shows: its record, its preview item (or null) and whether it is in.
/** @param {number} p
 * @returns {{rec: FileRecord, item: PreviewItem | null, included: boolean, i: number}} */
export function rowAt(p) {
  const rec = state.files[state.order[p]];
  const included = !state.excluded.has(rec.path);
  let item = null;
  let i = -1;
  const preview = included ? matchingPreview() : null;
  if (preview) {
    i = preview.itemAt[p];
    if (i >= 0) item = itemAt(preview.cols, i);
  }
  return { rec, item, included, i };
}

/** @param {string} oldName @param {string} newName */
export function dropsDot(oldName, newName) {
  return oldName.startsWith('.') && !newName.startsWith('.');
}

// Conflict reasons of the current preview, worked out when first shown.
/** @param {PreviewState} p */
export function reasons(p) {
  if (!p.reasons) {
    const listed = Array.from(state.order, (fi) => state.files[fi]);
    const c = p.cols;
    p.reasons = conflictReasonsOf(rowCount(c), (i) => targetAt(c, i), (i) => (c.flags[i] & CONFLICT) !== 0, p.posOf, listed);
  }
  return p.reasons;
}

/**
 * The reason of a conflicting row, with the preview item index `i`.
 * @param {number} i
 */
export function conflictReason(i) {
  const p = /** @type {PreviewState} */ (state.preview);
  return reasons(p)[i];
}

/** @param {FileRecord} rec @param {PreviewItem | null} item @param {number} i @param {boolean} included
 * @returns {RowKind} */
export function rowKind(rec, item, i, included) {
  if (!included) return 'excluded';
  if (!item) return 'pending';
  const p = /** @type {PreviewState} */ (state.preview);
  if (p.unfit.has(i)) return 'unfit';
  if (item.conflict) return 'conflict';
  if (item.changed) return dropsDot(rec.name || '', item.new) ? 'dotdrop' : 'changed';
  return 'same';
}

// Why the row (with its preview item index `i`) is as it is, in words.
/** @param {FileRecord} rec @param {PreviewItem | null} item @param {number} i @param {RowKind} kind */
export function rowNote(rec, item, i, kind) {
  if (kind === 'excluded') {
    if (TEMP_NAME.test(rec.name || '')) return 'Yarıda kalmış bir işlemden kalan geçici ad; dışarıda bırakıldı.';
    if (state.dotExcluded.has(rec.path)) return 'Nokta ile başlayan adlar dışarıda bırakılıyor (üstteki anahtar).';
    return 'Dışarıda bırakıldı.';
  }
  if (!item) return '';
  const p = /** @type {PreviewState} */ (state.preview);
  if (kind === 'unfit') return p.unfit.get(i) || '';
  if (kind === 'conflict') {
    const r = reasons(p)[i];
    return r ? reasonText(r) : '';
  }
  if (kind === 'dotdrop') return 'Baştaki nokta düşecek: dosya artık gizli olmayacak.' + (item.note ? ' ' + item.note : '');
  return item.note || '';
}

// ---- what the view and the filter leave ----------------------------------------------------

/**
 * @param {string} view 'all', 'changed' or 'conflicts'
 * @param {string} filter the filter as typed
 * @param {string} [ext] only names with this extension (as extensionOf gives it), '.' for names
 *   without one; '' for all
 */
export function computeVisible(view, filter, ext = '') {
  const q = fold(filter.trim());
  const wanted = ext === '.' ? '' : ext;
  const total = state.order.length;
  if (view === 'all' && q === '' && ext === '') {
    state.visible = null;
    return;
  }
  const p = matchingPreview();
  if (q !== '' && !state.foldedOld) state.foldedOld = state.files.map((f) => fold(f.name || ''));
  if (q !== '' && p && !p.foldedNew) {
    const c = p.cols;
    p.foldedNew = Array.from({ length: rowCount(c) }, (_, i) => fold(newNameAt(c, i)));
  }
  const foldedOld = /** @type {string[]} */ (state.foldedOld);
  // An item index is >= 0 only with a matching preview.
  const flags = p ? p.cols.flags : new Uint8Array(0);
  const unfit = p ? p.unfit : new Map();
  const foldedNew = p && p.foldedNew ? p.foldedNew : [];
  const out = new Int32Array(total);
  let count = 0;
  for (let pos = 0; pos < total; pos++) {
    const fi = state.order[pos];
    let item = -1;
    if (p && !state.excluded.has(state.files[fi].path)) item = p.itemAt[pos];
    if (view === 'changed' && (item < 0 || !(flags[item] & CHANGED))) continue;
    if (view === 'conflicts' && (item < 0 || !(flags[item] & CONFLICT || unfit.has(item)))) continue;
    if (q !== '' && !foldedOld[fi].includes(q) && !(item >= 0 && foldedNew[item].includes(q))) {
      continue;
    }
    if (ext !== '' && extensionOf(state.files[fi].name || '') !== wanted) continue;
    out[count++] = pos;
  }
  state.visible = out.subarray(0, count);
}

export function visibleCount() {
  return state.visible ? state.visible.length : state.order.length;
}

/**
 * The order position shown at visible index `v`.
 * @param {number} v
 */
export function positionAt(v) {
  return state.visible ? state.visible[v] : v;
}

// ---- counts --------------------------------------------------------------------------------

let excludedCache = { gen: -1, version: -1, count: 0 };
export function countExcluded() {
  if (excludedCache.gen === state.gen && excludedCache.version === state.includeVersion) {
    return excludedCache.count;
  }
  let c = 0;
  if (state.excluded.size > 0) for (const f of state.files) if (state.excluded.has(f.path)) c++;
  excludedCache = { gen: state.gen, version: state.includeVersion, count: c };
  return c;
}
