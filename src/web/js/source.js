// The source: listing a folder or picked files, and the files kept out of the batch on arrival
// (leftover temporary names, names beginning with a dot).
import { n, visibleText, shorten } from './text.js';
import { api, TEMP_NAME, el, state, setText, errorText, mark } from './context.js';
import { computeOrder, schedulePreview } from './preview.js';
import { refreshTable } from './table.js';
import { updateStatus, STAGES, showProgress, hideProgress, showSourceError } from './status.js';
import { dialogOpen, joinPath, runApply } from './apply.js';
import { checkInterrupted } from './recovery.js';

// ---- listing -------------------------------------------------------------------------------

export function setFiles(files) {
  state.files = files;
  state.gen++;
  state.foldedOld = null;
  state.active = files.length > 0 ? Math.min(Math.max(state.active, 0), files.length - 1) : -1;
  computeOrder();
  updateRecovery();
  if (state.source && state.source.kind === 'folder') checkInterrupted(state.source.folder);
  refreshTable();
  schedulePreview(0);
}

export function describeSource() {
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

export async function listSource() {
  const s = state.source;
  if (!s) return;
  mark('korvane:list-asked');
  state.busy = true;
  showProgress(STAGES.list);
  updateStatus();
  try {
    if (s.kind === 'folder') {
      const r = await api.list_folder(s.folder, el.subfolders.checked);
      mark('korvane:list-answered');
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

export async function pickFolder() {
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

export async function pickFiles() {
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
export async function startSource(source) {
  state.source = source;
  state.excluded.clear();
  dotExcluded.clear();
  state.includeVersion++;
  state.undo = null;
  el.result.hidden = true;
  el.viewport.scrollTop = 0;
  await listSource();
}

export async function openFolder() {
  const s = state.source;
  if (!s || s.kind !== 'folder') return;
  try {
    const ok = await api.open_folder(s.folder);
    if (!ok) showSourceError('Klasör açılamadı: ' + s.folder);
  } catch (e) {
    const why = errorText(e);
    showSourceError(why.startsWith('Klasör') ? why : 'Klasör açılamadı: ' + why);
  }
}

// ---- recovery of leftover temporary names --------------------------------------------------

// Files under a temporary name are kept out of the batch: renamed by the rules they would lose
// the form that tells their old name. The user may still switch them back in.
export let leftovers = [];
// Names beginning with a dot (hidden files) are kept out the same way while the switch is on:
// rules written for ordinary names would drop the dot and so unhide them.
export const dotExcluded = new Set();
export function updateRecovery() {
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

export async function recover() {
  if (state.busy || leftovers.length === 0) return;
  const items = leftovers.map((l) => ({ path: l.path, new: l.new, target: joinPath(l.path, l.new) }));
  await runApply(items, null);
}
