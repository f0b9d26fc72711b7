// @ts-check
// The counts, the buttons' states, the progress bar and the messages above the table, drawn from
// the state and the row model.
import { n } from './text.js';
import { api, MAX_ERRORS_SHOWN, el, state, setText } from './context.js';
import { matchingPreview, visibleCount, countExcluded } from './model.js';

// ---- status, counts, buttons ---------------------------------------------------------------

export function updateStatus() {
  const total = state.files.length;
  const excluded = total === 0 ? 0 : countExcluded();
  const p = matchingPreview();
  const parts = [];
  el.counts.replaceChildren();
  if (total > 0) {
    parts.push(n(total) + ' dosya');
    if (p) {
      parts.push(n(p.changed - p.unfitCount) + ' değişecek');
      if (p.unfitCount > 0) parts.push('✕ ' + n(p.unfitCount) + ' uygulanamaz');
      if (p.unwritableCount) parts.push('⚠ ' + n(p.unwritableCount) + ' satırın klasörüne yazılamıyor');
    }
    if (excluded > 0) parts.push(n(excluded) + ' hariç');
    el.counts.append(document.createTextNode(parts.join(' · ')));
    if (p) {
      const c = p.conflicts;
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
    (p ? p.changed - p.unfitCount > 0 || working : working);
  el.apply.disabled = !canApply;
  el.undo.disabled = state.busy || !state.undo;
  el.relist.disabled = state.busy || !state.source;
  el.openFolder.disabled = !state.source || state.source.kind !== 'folder';
  el.subfolders.disabled = state.busy || (state.source !== null && state.source.kind === 'files');
  el.pickFolder.disabled = state.busy;
  el.pickFiles.disabled = state.busy;
  el.recoveryRun.disabled = state.busy;
}

// ---- progress ------------------------------------------------------------------------------

/** @type {Record<string, string>} */
export const STAGES = {
  // Files no other row contests go to their new names in one move in this stage too.
  park: 'Dosyalar yeniden adlandırılıyor…',
  place: 'Yeni adlar veriliyor…',
  preview: 'Önizleme hazırlanıyor…',
  list: 'Dosyalar listeleniyor…',
  details: 'Dosya bilgileri okunuyor…',
};

/** @param {string} label */
export function showProgress(label) {
  el.progressWrap.hidden = false;
  setText(el.progressLabel, label);
  el.progress.removeAttribute('value');
}

export function hideProgress() {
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

/**
 * The outcome of a run above the table. An error that names a listed file gets a button that
 * calls `goToRow` with the file's path.
 * @param {string} message
 * @param {{text: string, path: string | null}[]} errors
 * @param {boolean} ok
 * @param {(path: string) => void} goToRow
 */
export function showResult(message, errors, ok, goToRow) {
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
    const path = e.path;
    if (path) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'link go-row';
      b.textContent = 'Satıra git';
      b.addEventListener('click', () => goToRow(path));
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

/** @param {string} text */
export function showSourceError(text) {
  el.sourceError.hidden = !text;
  setText(el.sourceError, text || '');
}
