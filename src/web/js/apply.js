// Apply, undo and recovery: the confirmation, the run, and what it moved, worked out from full
// paths, for the undo, the picked files and the error list.
import { n, visibleText, shorten } from './text.js';
import { movedItems, undoItems, pathsAfter, pathsToCheck } from './outcome.js';
import { api, el, state, setText, errorText } from './context.js';
import { markSegments } from './rules.js';
import { previewFresh, previewSettled } from './preview.js';
import { refreshTable } from './table.js';
import { updateStatus, showProgress, hideProgress, showResult } from './status.js';
import { listSource } from './source.js';
import { setActive } from './keyboard.js';

// ---- apply and undo ------------------------------------------------------------------------

export function dialogOpen() {
  return el.confirm.open;
}

// `safe`: the default button is Vazgeç, for a batch that holds conflicts.
export function ask(title, text, detail, okLabel, safe) {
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

export async function apply() {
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

// The paths among `paths` that hold a file now.
export async function existing(paths) {
  const r = await api.list_files(paths);
  return new Set(r && Array.isArray(r.files) ? r.files.map((f) => f.path) : []);
}

export function joinPath(path, name) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? name : path.slice(0, cut + 1) + name;
}

export function folderOf(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut <= 0 ? path.slice(0, cut + 1) : path.slice(0, cut);
}

// The run's errors with the folder of each file and, where the file is still listed, a way to
// its row. Texts the run gives beyond the missing files and held names are shown as they are.
export function describeErrors(errors, items, outcome) {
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

export async function runApply(batch, kind) {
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
  showResult(message, describeErrors(errors, items, outcome), result.success === true);
  state.busy = false;
  await listSource();
}

// Shows the row of the file at `path` in the whole list, as the keyboard row.
export function jumpToPath(path) {
  for (let p = 0; p < state.order.length; p++) {
    if (state.files[state.order[p]].path === path) {
      jumpToPosition(p);
      return;
    }
  }
}

export function jumpToPosition(p) {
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
