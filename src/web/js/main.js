// @ts-check
// The page: picks the source, collects the rules, shows the live preview as a virtual table and
// drives apply, undo and recovery. All file work happens in the program (window.korvane). This
// module wires the controls; the parts live beside it and are bundled into renderer.js.
//
// The modules stand in layers, each row importing only from the rows below it, or from a module to
// its right in its own row (tests/web/units.test.mjs reads this picture and holds the imports to it):
//
//   main     main.js                   the controls' events and the shortcuts
//   apply    apply.js                  apply, undo, recovery: the question, the run, what moved
//   actions  source.js recovery.js keyboard.js preview.js details.js
//                                      the listing; a run cut short, put back or finished; moving
//                                      through the table; the preview requests; what files hold
//   views    table.js status.js cells.js dialog.js rules.js
//                                      the virtual table; counts, progress, messages; the cells of
//                                      a row; the confirmation; the rules form
//   model    model.js                  the rows as the state makes them: order, visible, why
//   context  context.js                the program's calls, the elements, the one state object
//   helpers  fit.js text.js names.js order.js conflicts.js outcome.js columns.js paths.js placeholders.js items.js
//                                      pure rules and formats, no page state
import { el, state, mark } from './context.js';
import { readRules, markSegments, updateModeControls } from './rules.js';
import { dialogOpen } from './dialog.js';
import { refreshTable } from './table.js';
import { computeOrder, schedulePreview } from './preview.js';
import { describeSource, listSource, pickFolder, pickFiles, openFolder, updateRecovery, takeDropped } from './source.js';
import { apply, undo, recover, stopRun, closeRequested } from './apply.js';
import { checkInterrupted } from './recovery.js';
import { setupPlaceholders } from './details.js';

// ---- wiring --------------------------------------------------------------------------------

// Only a real change of the rules asks again: leaving a field (a change event after the input
// events) must not send a big batch a second time.
let rulesKey = JSON.stringify(readRules());
/** @param {number} [delay] */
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
/** @type {number} */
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
  for (const head of document.querySelectorAll('.row.head [data-sort]')) {
    const h = /** @type {HTMLElement} */ (head);
    h.setAttribute('aria-sort', h.dataset.sort === el.sort.value ? (el.sortDir.value === 'asc' ? 'ascending' : 'descending') : 'none');
  }
  computeOrder();
  refreshTable();
  // Let the new order paint before the preview request is written out.
  schedulePreview(30);
};
el.sort.addEventListener('change', resort);
el.sortDir.addEventListener('change', resort);
// A click on a column head sorts by it, a second one turns the direction; the selects above the
// table show the order either way.
for (const head of document.querySelectorAll('.row.head [data-sort]')) {
  const h = /** @type {HTMLElement} */ (head);
  /** @type {HTMLElement} */ (h.querySelector('.head-sort')).addEventListener('click', () => {
    const by = h.dataset.sort || 'listing';
    if (el.sort.value === by) el.sortDir.value = el.sortDir.value === 'asc' ? 'desc' : 'asc';
    else {
      el.sort.value = by;
      el.sortDir.value = 'asc';
    }
    resort();
  });
}
el.extFilter.addEventListener('change', () => {
  state.active = -1;
  el.viewport.scrollTop = 0;
  refreshTable();
});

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
    for (const p of state.dotExcluded) state.excluded.delete(p);
    state.dotExcluded.clear();
    state.includeVersion++;
  }
  refreshTable();
  schedulePreview(0);
});
el.openFolder.addEventListener('click', openFolder);
el.apply.addEventListener('click', apply);
el.undo.addEventListener('click', undo);
el.recoveryRun.addEventListener('click', recover);
el.stopRun.addEventListener('click', stopRun);
// The window's close button while an undo or a run is pending (the window raises this event).
window.addEventListener('korvane-close', closeRequested);
window.addEventListener('korvane-drop', takeDropped);
el.resultClose.addEventListener('click', () => {
  el.result.hidden = true;
});

/** @param {EventTarget | null} target */
function inTextField(target) {
  const t = /** @type {HTMLInputElement | null} */ (target);
  if (!t || !t.tagName) return false;
  if (t.isContentEditable || t.tagName === 'TEXTAREA') return true;
  return t.tagName === 'INPUT' && !['checkbox', 'radio', 'button', 'submit'].includes(t.type);
}

// Tab goes round: from the last control to the first (and back with Shift+Tab), inside the
// confirmation while it is open. The window has no address bar to take the focus in between,
// which left a stop where nothing had it and Enter did nothing.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
  const scope = dialogOpen() ? el.confirm : document;
  const stops = [...scope.querySelectorAll('button, input, select, textarea, [tabindex]')].filter((n) => {
    const c = /** @type {HTMLElement & {disabled?: boolean}} */ (n);
    return c.tabIndex >= 0 && !c.disabled && c.getClientRects().length > 0 && !c.closest('[hidden], [inert]');
  });
  if (stops.length === 0) return;
  const first = /** @type {HTMLElement} */ (stops[0]);
  const last = /** @type {HTMLElement} */ (stops[stops.length - 1]);
  const at = document.activeElement;
  // Nothing has the focus, or (in the confirmation) something outside it.
  const lost = !at || at === document.body || (scope !== document && !scope.contains(at));
  if (lost || (e.shiftKey ? at === first : at === last)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
});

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

setupPlaceholders();
updateModeControls();
describeSource();
refreshTable();
checkInterrupted();
