// @ts-check
// Apply, undo and recovery: the confirmation, the run, and what it moved, worked out from full
// paths, for the undo, the picked files and the error list.
import { n, visibleText, shorten } from './text.js';
import { movedFromAnswer, movedOnDisk, undoItems, pathsAfter, pathsToCheck } from './outcome.js';
import { joinPath, folderOf } from './paths.js';
import { api, el, state, errorText, setText, mark } from './context.js';
import { previewFresh, reasons, applicableItems, itemOf, itemCount } from './model.js';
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
  // The preview shown is the program's last one; where the program keeps its rows, the run names
  // them (taken now: a preview asked while the question is open is not the one confirmed).
  const token = api.kept_preview ? api.kept_preview() : 0;
  const rows = applicableItems(p);
  if (rows.length === 0) return;
  // Each row of the run once, as the run's bookkeeping reads it.
  /** @type {RunItem[]} */
  const items = new Array(rows.length);
  // Only the batch's own rows are applied; a conflicting row that keeps its name is not one.
  let conflicting = 0;
  for (let k = 0; k < rows.length; k++) {
    const it = itemOf(p, rows[k]);
    if (it.conflict) conflicting++;
    items[k] = { path: it.path, new: it.new, target: it.target };
  }
  const notes = [];
  const keeping = p.conflicts - conflicting;
  if (conflicting > 0) {
    notes.push(
      n(conflicting) +
        ' satırda çakışma var. Bu satırlar da uygulanır: hedef ad o anda boşsa (örneğin iki dosya adlarını takas ediyorsa) ad verilir; doluysa dosya eski adında kalır ve hata olarak bildirilir.',
    );
  }
  if (keeping > 0) notes.push('Çakışan ' + n(keeping) + ' satırın adı zaten değişmiyor; ona dokunulmaz.');
  if (p.unfitCount > 0) {
    notes.push(n(p.unfitCount) + ' satır uygulanamayacağı için dışarıda bırakıldı (Durum sütununda nedeni yazıyor).');
  }
  if (p.unwritableCount) {
    notes.push(
      n(p.unwritableCount) + ' satırın klasörüne yazılamıyor (izin yok ya da salt okunur); bu dosyalar eski adlarında kalacak.',
    );
  }
  const detail = notes.length > 0 ? { text: notes.join(' ') } : { text: 'Çakışma yok.', calm: true };
  const ok = await ask(
    'Yeniden adlandırılsın mı?',
    n(items.length) + ' dosyanın adı değişecek.',
    detail,
    'Yeniden Adlandır',
    conflicting > 0,
  );
  if (!ok) return;
  // Returned, not awaited: the batch and the preview are let go with this call once the run's
  // outcome is shown, before the folder is listed again.
  return runApply(items, 'batch', heldBefore(p), token ? { token, rows } : null);
}

// The paths the page knows to hold a file just before a run: every listed file, and, for a
// batch, each target that its preview found held on disk by a file outside the listing (only a
// conflicting row has a reason). Made the first time they are asked for (of the listing and the
// preview as they are now: the run changes neither), which a run without errors never does.
/** @param {import('./context.js').PreviewState | null} p @returns {() => Set<string>} */
function heldBefore(p) {
  const files = state.files;
  /** @type {Set<string> | null} */
  let held = null;
  return () => {
    if (held) return held;
    held = new Set();
    for (const f of files) held.add(f.path);
    if (p && p.conflicts > 0) {
      const why = reasons(p);
      for (let i = 0; i < itemCount(p); i++) {
        const r = why[i];
        if (r && r.kind === 'disk') held.add(itemOf(p, i).target);
      }
    }
    return held;
  };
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
  return runApply(u.items, 'undo', heldBefore(null));
}

// The files left under temporary names by a run that was cut off, each back to the name its
// temporary name tells.
export async function recover() {
  if (state.busy || state.leftovers.length === 0) return;
  const items = state.leftovers.map((l) => ({ path: l.path, new: l.new, target: joinPath(l.path, l.new) }));
  return runApply(items, null, heldBefore(null));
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

// ---- stopping a run, and closing the window -----------------------------------------------

// A run on its way, and whether the user stopped it.
let running = false;
let stopAsked = false;

// The window asks the page before it closes while there is something to lose: an undo, or a run.
function syncCloseGuard() {
  api.window_close_guard(Boolean(state.undo) || running).catch(() => {});
}

// Vazgeç during a run: the program ends the rename as soon as it safely can (files being parked
// go back, a run placing finishes), and what it did is then put back (runApply).
export async function stopRun() {
  if (!running || stopAsked) return;
  stopAsked = true;
  el.stopRun.disabled = true;
  setText(el.progressLabel, 'Durduruluyor…');
  try {
    await api.stop_rename();
  } catch (e) {
    // Nothing to stop any more: the run's own answer is on its way.
  }
}

// The window's close button, with an undo or a run pending (the window asks the page only then).
export async function closeRequested() {
  api.window_close_asked().catch(() => {});
  if (!state.undo && !running) {
    await closeWindow();
    return;
  }
  if (dialogOpen()) el.confirm.close('cancel');
  const ok = await ask(
    'Pencere kapatılsın mı?',
    running
      ? 'Yeniden adlandırma sürüyor. Pencere kapatılırsa işlem ilk güvenli noktada durur: geçici adlara alınmış dosyalar eski adlarına döner, yeni adlar verilmeye başlanmışsa işlem tamamlanır.'
      : 'Son işlem geri alınabilir. Pencere kapatılırsa geri alma imkânı kalmaz.',
    null,
    'Kapat',
    true,
  );
  if (!ok) return;
  if (running) await api.stop_rename().catch(() => false);
  await closeWindow();
}

async function closeWindow() {
  await api.window_close().catch(() => {});
  mark('korvane:close-sent');
}

/**
 * The run, its outcome shown, then the source listed again.
 * @param {BatchItem[]} batch
 * @param {'batch' | 'undo' | null} kind
 * @param {() => Set<string>} held the paths known to hold a file just before the run (heldBefore)
 * @param {{token: number, rows: Int32Array} | null} [stored] the batch as rows of the preview the
 *   program keeps, which the run then names instead of sending the items
 * @returns {Promise<void>}
 */
export function runApply(batch, kind, held, stored = null) {
  // Not an async function of its own: nothing of the run (its items, what moved) is held while
  // the folder is listed and previewed again, which at a million files is what fills the page.
  return runAndShow(batch, kind, held, stored).then(() => relist(kind));
}

/**
 * @param {BatchItem[]} batch
 * @param {'batch' | 'undo' | null} kind
 * @param {() => Set<string>} held
 * @param {{token: number, rows: Int32Array} | null} stored
 */
async function runAndShow(batch, kind, held, stored) {
  // The page's own timings of a run, read by bench/window.sh.
  mark('korvane:apply-asked');
  state.busy = true;
  running = true;
  stopAsked = false;
  syncCloseGuard();
  showProgress(kind === 'undo' ? 'Geri alınıyor…' : 'Yeniden adlandırılıyor…');
  // A batch can be stopped and put back; an undo or a recovery is itself the way back.
  el.stopRun.hidden = kind !== 'batch';
  el.stopRun.disabled = false;
  el.result.hidden = true;
  updateStatus();
  /** @type {RunItem[]} */
  const items = batch.map((it) => (it.target ? /** @type {RunItem} */ (it) : { ...it, target: joinPath(it.path, it.new) }));
  /** @type {RunAnswer} */
  let result;
  try {
    // The run reads only each item's path and new name; the target stays here, which spares the
    // channel nearly half of a big batch. Rows of the kept preview send neither.
    result =
      stored && api.apply_preview
        ? await api.apply_preview(stored.token, stored.rows)
        : await api.apply_rename(items.map((it) => ({ path: it.path, new: it.new })));
  } catch (e) {
    result = { success: false, error: errorText(e), renamed: 0, errors: [] };
  }
  mark('korvane:apply-answered');
  // What moved comes from the answer; only when it tells otherwise is the disk looked at.
  /** @type {{moved: boolean[], missing: number[] | null, conflicts: number[] | null} | null} */
  let outcome = movedFromAnswer(items, held, result);
  if (!outcome) {
    try {
      outcome = movedOnDisk(items, held(), await existing(pathsToCheck(items)));
    } catch (e) {
      outcome = null;
    }
  }
  let moved = outcome ? outcome.moved : items.map(() => false);
  const stopped = stopAsked && kind === 'batch';
  el.stopRun.hidden = true;
  let reverse = kind === 'batch' ? undoItems(items, moved) : [];
  let message = runMessage(result);
  let errors = Array.isArray(result.errors) ? result.errors : [];
  if (stopped) {
    // Stopped by the user: what went through is put back at once.
    if (reverse.length > 0) {
      setText(el.progressLabel, 'Yapılanlar geri alınıyor…');
      /** @type {RunAnswer} */
      let back;
      try {
        back = await api.apply_rename(reverse.map((it) => ({ path: it.path, new: it.new })));
      } catch (e) {
        back = { success: false, error: errorText(e), renamed: 0, errors: [] };
      }
      const now = new Set(held());
      items.forEach((it, i) => {
        if (!moved[i]) return;
        now.delete(it.path);
        now.add(it.target);
      });
      const undone = movedFromAnswer(reverse, now, back);
      const backMoved = undone ? undone.moved : reverse.map(() => false);
      const left = reverse.filter((_, k) => !backMoved[k]);
      message =
        left.length === 0
          ? 'İşlem durduruldu; yeniden adlandırılan ' + n(reverse.length) + ' dosya eski adına döndürüldü.'
          : 'İşlem durduruldu; yeniden adlandırılan dosyaların bir kısmı eski adına döndürülemedi: ' + runMessage(back);
      // The files put back count as not moved; what could not go back stays to undo.
      const putBack = new Set(reverse.filter((_, k) => backMoved[k]).map((r) => r.target));
      moved = moved.map((m, i) => m && !putBack.has(items[i].path));
      reverse = left;
      errors = Array.isArray(back.errors) ? back.errors : [];
      outcome = null;
    } else {
      message = 'İşlem durduruldu; hiçbir dosyanın adı değişmedi.';
    }
  }
  hideProgress();
  if (kind === 'undo') message = 'Geri alındı. ' + message;
  if (kind === 'batch') state.undo = reverse.length > 0 ? { items: reverse } : null;
  if (state.source && state.source.kind === 'files') {
    state.source.paths = pathsAfter(state.source.paths, items, moved);
  }
  showResult(message, describeErrors(errors, stopped ? [] : items, outcome), result.success === true && !stopped, jumpToPath);
  mark('korvane:apply-shown');
  state.busy = false;
  running = false;
  syncCloseGuard();
}

/** @param {'batch' | 'undo' | null} kind */
async function relist(kind) {
  // The preview was of the files as they were before the run: it goes now rather than when the
  // next one comes in, so that the two are not held at once.
  state.preview = null;
  await listSource();
  // Ctrl+Z now means the batch's undo, not the last edit of a rule field that kept the focus.
  if (kind === 'batch' && state.undo && !dialogOpen()) {
    updateStatus();
    el.undo.focus();
  }
}

/**
 * The run's answer in words.
 * @param {RunAnswer} result
 */
function runMessage(result) {
  if (result.message) return result.message.replace(/\d+/g, (/** @type {string} */ d) => n(Number(d)));
  return (
    'İşlem yarıda kaldı: ' +
    // The program's text ends in its own full stop; the count follows in brackets.
    shorten(visibleText(String(result.error || 'bilinmeyen hata')), 200).replace(/\.$/, '') +
    ' (' +
    n(result.renamed || 0) +
    ' dosya yeniden adlandırıldı)'
  );
}
