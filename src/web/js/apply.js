// @ts-check
// Apply, undo and recovery: the confirmation, the run, and what it moved, worked out from full
// paths, for the undo, the picked files and the error list.
import { n, visibleText, shorten } from './text.js';
import { movedItems, undoItems, pathsAfter, pathsToCheck } from './outcome.js';
import { joinPath, folderOf } from './paths.js';
import { api, el, state, errorText } from './context.js';
import { previewFresh } from './model.js';
import { ask, dialogOpen } from './dialog.js';
import { updateStatus, showProgress, hideProgress, showResult } from './status.js';
import { previewSettled } from './preview.js';
import { listSource } from './source.js';
import { jumpToPath } from './keyboard.js';

/** @typedef {import('./context.js').BatchItem} BatchItem */
/** @typedef {import('./context.js').RunItem} RunItem */
/** @typedef {import('./context.js').RunAnswer} RunAnswer */

// ---- apply and undo ------------------------------------------------------------------------

export async function apply() {
  if (state.busy || dialogOpen() || state.files.length === 0) return;
  await previewSettled();
  if (!previewFresh()) {
    updateStatus();
    return;
  }
  const p = /** @type {import('./context.js').PreviewState} */ (state.preview);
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

export async function undo() {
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

// The files left under temporary names by a run that was cut off, each back to the name its
// temporary name tells.
export async function recover() {
  if (state.busy || state.leftovers.length === 0) return;
  const items = state.leftovers.map((l) => ({ path: l.path, new: l.new, target: joinPath(l.path, l.new) }));
  await runApply(items, null);
}

// The paths among `paths` that hold a file now.
/** @param {string[]} paths */
async function existing(paths) {
  const r = await api.list_files(paths);
  return new Set(r && Array.isArray(r.files) ? r.files.map((f) => f.path) : []);
}

// The run's errors with the folder of each file and, where the file is still listed, a way to
// its row. Texts the run gives beyond the missing files and held names are shown as they are.
/**
 * @param {unknown[]} errors
 * @param {RunItem[]} items
 * @param {{missing: number[] | null, conflicts: number[] | null} | null} outcome
 * @returns {{text: string, path: string | null}[]}
 */
function describeErrors(errors, items, outcome) {
  const missing = outcome && outcome.missing ? outcome.missing.slice() : null;
  const conflicts = outcome && outcome.conflicts ? outcome.conflicts.slice() : null;
  return errors.map((e) => {
    const text = String(e);
    let item = null;
    if (text.startsWith('Bulunamadı: ') && missing && missing.length) item = items[/** @type {number} */ (missing.shift())];
    else if (text.startsWith('Çakışma: ') && conflicts && conflicts.length) item = items[/** @type {number} */ (conflicts.shift())];
    if (!item) return { text: shorten(visibleText(text), 200), path: null };
    const head = text.slice(0, text.indexOf(': ') + 2);
    const name = head === 'Çakışma: ' ? item.new : item.path.slice(folderOf(item.path).length + 1);
    return {
      text: head + shorten(visibleText(name), 80) + ' — ' + shorten(visibleText(folderOf(item.path)), 80),
      path: head === 'Çakışma: ' ? item.path : null,
    };
  });
}

/** @param {BatchItem[]} batch @param {'batch' | 'undo' | null} kind */
export async function runApply(batch, kind) {
  state.busy = true;
  showProgress('Yeniden adlandırılıyor…');
  el.result.hidden = true;
  updateStatus();
  /** @type {RunItem[]} */
  const items = batch.map((it) => (it.target ? /** @type {RunItem} */ (it) : { ...it, target: joinPath(it.path, it.new) }));
  // What moved is read from the disk before and after, by full paths.
  const check = pathsToCheck(items);
  let before = null;
  try {
    before = await existing(check);
  } catch (e) {
    before = null;
  }
  /** @type {RunAnswer} */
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
      // The program's text ends in its own full stop; the count follows in brackets.
      shorten(visibleText(String(result.error || 'bilinmeyen hata')), 200).replace(/\.$/, '') +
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
  showResult(message, describeErrors(errors, items, outcome), result.success === true, jumpToPath);
  state.busy = false;
  await listSource();
}
