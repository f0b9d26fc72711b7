// The include switches, the keyboard row and moving through the table.
import { initColumns } from './columns.js';
import { ROW_H, el, state } from './context.js';
import { schedulePreview } from './preview.js';
import { visibleCount, positionAt, renderRows, queueRender, refreshTable } from './table.js';
import { jumpToPosition } from './apply.js';

// ---- include switches and keyboard ---------------------------------------------------------

export function toggleInclude(v) {
  if (v < 0 || v >= visibleCount()) return;
  const rec = state.files[state.order[positionAt(v)]];
  if (state.excluded.has(rec.path)) state.excluded.delete(rec.path);
  else state.excluded.add(rec.path);
  state.includeVersion++;
  refreshTable();
  schedulePreview();
}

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

el.viewport.addEventListener('keydown', (e) => {
  const page = Math.max(1, Math.floor(el.viewport.clientHeight / ROW_H) - 1);
  const a = state.active;
  let handled = true;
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

initColumns(el.table, queueRender);
el.viewport.addEventListener('scroll', queueRender, { passive: true });
window.addEventListener('resize', queueRender);

el.rows.addEventListener('click', (e) => {
  const row = e.target.closest('.row');
  if (!row || !row._slot) return;
  const v = row._slot.v;
  if (e.target === row._slot.jump && row._slot.jumpTo >= 0) {
    jumpToPosition(row._slot.jumpTo);
    return;
  }
  if (e.target === row._slot.box) {
    toggleInclude(v);
    state.active = v;
  } else {
    state.active = v;
    renderRows();
  }
  el.viewport.focus({ preventScroll: true });
});
