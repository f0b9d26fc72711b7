// @ts-check
// Moving through the table: the keyboard row, the include switches, the clicks on the rows and
// the jumps to a row named elsewhere (a conflict's other row, a file in the run's error list).
import { initColumns } from './columns.js';
import { ROW_H, el, state } from './context.js';
import { visibleCount, positionAt } from './model.js';
import { slotOf } from './cells.js';
import { markSegments } from './rules.js';
import { renderRows, queueRender, refreshTable } from './table.js';
import { schedulePreview } from './preview.js';

// ---- include switches and keyboard ---------------------------------------------------------

/** @param {number} v a visible index */
function toggleInclude(v) {
  if (v < 0 || v >= visibleCount()) return;
  const rec = state.files[state.order[positionAt(v)]];
  if (state.excluded.has(rec.path)) state.excluded.delete(rec.path);
  else state.excluded.add(rec.path);
  state.includeVersion++;
  refreshTable();
  schedulePreview();
}

// The rows in view, all at once: 'all' in the batch, 'none', or each the other way round.
/** @param {'all' | 'none' | 'invert'} how */
export function includeInView(how) {
  const count = visibleCount();
  if (count === 0) return;
  for (let v = 0; v < count; v++) {
    const path = state.files[state.order[positionAt(v)]].path;
    const out = how === 'none' || (how === 'invert' && !state.excluded.has(path));
    if (out) state.excluded.add(path);
    else state.excluded.delete(path);
  }
  state.includeVersion++;
  refreshTable();
  schedulePreview();
}

/** @param {number} v a visible index */
export function setActive(v) {
  const count = visibleCount();
  if (count === 0) {
    state.active = -1;
    renderRows();
    return;
  }
  v = Math.max(0, Math.min(count - 1, v));
  state.active = v;
  const top = v * ROW_H;
  const vp = el.viewport;
  if (top < vp.scrollTop) vp.scrollTop = top;
  else if (top + ROW_H > vp.scrollTop + vp.clientHeight) vp.scrollTop = top + ROW_H - vp.clientHeight;
  renderRows();
}

// ---- jumps ---------------------------------------------------------------------------------

// Shows the row of the file at `path` in the whole list, as the keyboard row.
/** @param {string} path */
export function jumpToPath(path) {
  for (let p = 0; p < state.order.length; p++) {
    if (state.files[state.order[p]].path === path) {
      jumpToPosition(p);
      return;
    }
  }
}

/** @param {number} p an order position */
function jumpToPosition(p) {
  const all = /** @type {HTMLInputElement} */ (document.querySelector('input[name="view"][value="all"]'));
  if (!all.checked || el.filter.value !== '') {
    all.checked = true;
    el.filter.value = '';
    markSegments();
    refreshTable();
  }
  setActive(p);
  el.viewport.focus({ preventScroll: true });
}

// ---- events --------------------------------------------------------------------------------

el.viewport.addEventListener('keydown', (e) => {
  const page = Math.max(1, Math.floor(el.viewport.clientHeight / ROW_H) - 1);
  const a = state.active;
  let handled = true;
  const ctrl = (e.ctrlKey || e.metaKey) && !e.altKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl && (key === 'a' || key === 'i')) {
    includeInView(key === 'i' ? 'invert' : e.shiftKey ? 'none' : 'all');
    e.preventDefault();
    return;
  }
  switch (e.key) {
    case 'ArrowDown':
      setActive(a + 1);
      break;
    case 'ArrowUp':
      setActive(a - 1);
      break;
    case 'PageDown':
      setActive(a + page);
      break;
    case 'PageUp':
      setActive(a - page);
      break;
    case 'Home':
      setActive(0);
      break;
    case 'End':
      setActive(visibleCount() - 1);
      break;
    case ' ':
    case 'Spacebar':
      if (a >= 0) toggleInclude(a);
      break;
    default:
      handled = false;
  }
  if (handled) e.preventDefault();
});

el.viewport.addEventListener('focus', () => {
  if (state.active < 0 && visibleCount() > 0) setActive(0);
});

el.includeAll.addEventListener('change', () => includeInView(el.includeAll.checked ? 'all' : 'none'));

initColumns(el.table, queueRender);
el.viewport.addEventListener('scroll', queueRender, { passive: true });
window.addEventListener('resize', queueRender);

el.rows.addEventListener('click', (e) => {
  const target = /** @type {Element} */ (e.target);
  const row = target.closest('.row');
  const slot = row ? slotOf.get(row) : undefined;
  if (!slot) return;
  const v = slot.v;
  if (target === slot.jump && slot.jumpTo >= 0) {
    jumpToPosition(slot.jumpTo);
    return;
  }
  if (target === slot.box) {
    toggleInclude(v);
    state.active = v;
  } else {
    state.active = v;
    renderRows();
  }
  el.viewport.focus({ preventScroll: true });
});
