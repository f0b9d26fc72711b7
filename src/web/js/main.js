// The page: picks the source, collects the rules, shows the live preview as a virtual table and
// drives apply, undo and recovery. All file work happens in the program (window.korvane). This
// module wires the controls; the parts live beside it and are bundled into renderer.js.
import { el, state, mark } from './context.js';
import { readRules, markSegments, updateModeControls } from './rules.js';
import { computeOrder, schedulePreview } from './preview.js';
import { refreshTable } from './table.js';
import { describeSource, listSource, pickFolder, pickFiles, openFolder, dotExcluded, updateRecovery, recover } from './source.js';
import { dialogOpen, apply, undo } from './apply.js';
import { checkInterrupted } from './recovery.js';

// ---- wiring --------------------------------------------------------------------------------

// Only a real change of the rules asks again: leaving a field (a change event after the input
// events) must not send a big batch a second time.
let rulesKey = JSON.stringify(readRules());
function rulesEdited(delay) {
  updateModeControls();
  const key = JSON.stringify(readRules());
  if (key === rulesKey) return;
  rulesKey = key;
  schedulePreview(delay);
}
el.rules.addEventListener('submit', (e) => e.preventDefault());
el.rules.addEventListener('input', () => {
  mark('korvane:rules-input');
  rulesEdited();
});
el.rules.addEventListener('change', () => rulesEdited());
el.resetRules.addEventListener('click', () => {
  el.rules.reset();
  rulesEdited(0);
});

for (const r of document.querySelectorAll('input[name="view"]')) {
  r.addEventListener('change', () => {
    markSegments();
    state.active = -1;
    el.viewport.scrollTop = 0;
    refreshTable();
  });
}
let filterTimer = 0;
el.filter.addEventListener('input', () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    state.active = -1;
    el.viewport.scrollTop = 0;
    refreshTable();
  }, state.files.length > 20000 ? 120 : 0);
});
el.filter.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && el.filter.value !== '') {
    el.filter.value = '';
    el.filter.dispatchEvent(new Event('input'));
    e.preventDefault();
  }
});
const resort = () => {
  computeOrder();
  refreshTable();
  // Let the new order paint before the preview request is written out.
  schedulePreview(30);
};
el.sort.addEventListener('change', resort);
el.sortDir.addEventListener('change', resort);

el.pickFolder.addEventListener('click', pickFolder);
el.pickFiles.addEventListener('click', pickFiles);
el.subfolders.addEventListener('change', () => {
  if (state.source && state.source.kind === 'folder') listSource();
});
el.relist.addEventListener('click', () => listSource());
el.dotfiles.addEventListener('change', () => {
  if (el.dotfiles.checked) {
    updateRecovery();
  } else {
    for (const p of dotExcluded) state.excluded.delete(p);
    dotExcluded.clear();
    state.includeVersion++;
  }
  refreshTable();
  schedulePreview(0);
});
el.openFolder.addEventListener('click', openFolder);
el.apply.addEventListener('click', apply);
el.undo.addEventListener('click', undo);
el.recoveryRun.addEventListener('click', recover);
el.resultClose.addEventListener('click', () => {
  el.result.hidden = true;
});

function inTextField(t) {
  if (!t || !t.tagName) return false;
  if (t.isContentEditable || t.tagName === 'TEXTAREA') return true;
  return t.tagName === 'INPUT' && !['checkbox', 'radio', 'button', 'submit'].includes(t.type);
}

document.addEventListener('keydown', (e) => {
  if (dialogOpen()) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl && !e.altKey && key === 'o') {
    e.preventDefault();
    if (e.shiftKey) pickFiles();
    else pickFolder();
  } else if (ctrl && key === 'Enter') {
    e.preventDefault();
    apply();
  } else if (ctrl && !e.shiftKey && !e.altKey && key === 'z' && !inTextField(e.target)) {
    e.preventDefault();
    undo();
  } else if (ctrl && !e.altKey && key === 'f') {
    e.preventDefault();
    el.filter.focus();
    el.filter.select();
  } else if (e.key === 'F5' || (ctrl && key === 'r')) {
    // A reload would throw away the session (and the undo with it).
    e.preventDefault();
    if (state.source && !state.busy) listSource();
  }
});

updateModeControls();
describeSource();
refreshTable();
checkInterrupted();
