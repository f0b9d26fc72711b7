// @ts-check
// The source: listing a folder or picked files, and the files kept out of the batch on arrival
// (leftover temporary names, names beginning with a dot).
import { n, visibleText, shorten, extensionOf } from './text.js';
import { TEMP_NAME } from './paths.js';
import { api, el, state, setText, errorText, mark } from './context.js';
import { dialogOpen } from './dialog.js';
import { refreshTable } from './table.js';
import { updateStatus, STAGES, showProgress, hideProgress, showSourceError } from './status.js';
import { computeOrder, schedulePreview } from './preview.js';
import { checkInterrupted } from './recovery.js';

/** @typedef {import('./context.js').FileRecord} FileRecord */
/** @typedef {import('./context.js').Source} Source */

// ---- listing -------------------------------------------------------------------------------

/** @param {FileRecord[]} files */
function setFiles(files) {
  state.files = files;
  state.gen++;
  state.foldedOld = null;
  fillExtensions(files);
  state.active = files.length > 0 ? Math.min(Math.max(state.active, 0), files.length - 1) : -1;
  computeOrder();
  updateRecovery();
  if (state.source && state.source.kind === 'folder') checkInterrupted(state.source.folder);
  refreshTable();
  schedulePreview(0);
}

// The extensions of the listing for the filter by extension, most common first; the one chosen
// stays chosen while the new listing has it.
/** @param {FileRecord[]} files */
function fillExtensions(files) {
  // Counted by the extension as written, then folded once for each spelling: a big listing
  // holds few of them.
  /** @type {Map<string, number>} */
  const raw = new Map();
  for (const f of files) {
    const name = f.name || '';
    const dot = name.lastIndexOf('.');
    const e = dot > 0 ? name.slice(dot) : '';
    raw.set(e, (raw.get(e) || 0) + 1);
  }
  /** @type {Map<string, number>} */
  const count = new Map();
  for (const [e, k] of raw) {
    const folded = extensionOf('x' + e);
    count.set(folded, (count.get(folded) || 0) + k);
  }
  const chosen = el.extFilter.value;
  const options = [new Option('Tüm uzantılar', '')];
  // Most common first; names without an extension after the rest of their count.
  const sorted = [...count.entries()].sort((a, b) => b[1] - a[1] || Number(a[0] === '') - Number(b[0] === '') || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  for (const [e, k] of sorted) options.push(new Option((e === '' ? 'uzantısız' : e) + ' (' + n(k) + ')', e === '' ? '.' : e));
  el.extFilter.replaceChildren(...options);
  el.extFilter.value = count.has(chosen === '.' ? '' : chosen) || chosen === '' ? chosen : '';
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
        s.folder = /** @type {string} */ (r.folder);
        showSourceError('');
        setFiles(/** @type {FileRecord[]} */ (r.files));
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

// Files or a folder dropped on the window (the window raises korvane-drop and keeps the paths):
// dropped files are listed as picked files, else the first folder dropped is listed.
export async function takeDropped() {
  if (state.busy || dialogOpen()) return;
  let d;
  try {
    d = await api.window_dropped();
  } catch (e) {
    return;
  }
  if (!d) return;
  if (Array.isArray(d.files) && d.files.length > 0) await startSource({ kind: 'files', paths: d.files });
  else if (Array.isArray(d.folders) && d.folders.length > 0) await startSource({ kind: 'folder', folder: d.folders[0] });
}

// A newly chosen source starts afresh: no exclusions, no undo of the previous batch.
/** @param {Source} source */
async function startSource(source) {
  state.source = source;
  state.excluded.clear();
  state.dotExcluded.clear();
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

// ---- files kept out on arrival -------------------------------------------------------------

// Leftover temporary names and (while the switch is on) names beginning with a dot are switched
// off as the listing arrives; the offer to recover the leftovers shows above the table.
export function updateRecovery() {
  const leftovers = [];
  let changed = false;
  for (const f of state.files) {
    const name = f.name || '';
    const m = TEMP_NAME.exec(name);
    if (m) {
      leftovers.push({ path: f.path, new: m[2], temp: f.name });
      state.excluded.add(f.path);
      changed = true;
    } else if (name.startsWith('.') && el.dotfiles.checked && !state.dotExcluded.has(f.path)) {
      state.dotExcluded.add(f.path);
      state.excluded.add(f.path);
      changed = true;
    }
  }
  state.leftovers = leftovers;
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
