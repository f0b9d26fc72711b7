// @ts-check
// Resizable name columns: a handle at the right edge of the "Eski ad" and "Yeni ad" headers, by
// pointer or by the arrow keys. The widths are kept on the table for as long as the page lives,
// across new listings; "Hedef yol" takes what is left, so widening one name narrows only it.

const MIN = 60;
const STEP = 16;

/**
 * @param {HTMLElement} table
 * @param {() => void} changed called after a width changes, to lay the rows out again
 */
export function initColumns(table, changed) {
  for (const handle of table.querySelectorAll('.col-resize')) {
    const h = /** @type {HTMLElement} */ (handle);
    const col = h.dataset.col || '';
    const cell = /** @type {HTMLElement} */ (h.parentElement);
    const set = (/** @type {number} */ w) => {
      // Room for the other columns: the fixed ones, the folder column when shown, and a least
      // width for the target path.
      const other = col === 'old' ? 'new' : 'old';
      const others = table.clientWidth - 34 - 64 - 140 - 100 - width('dir');
      const max = Math.max(MIN, others - width(other));
      const v = Math.round(Math.max(MIN, Math.min(max, w)));
      // The other name keeps its width: widening one name takes its room from "Hedef yol".
      if (!table.style.getPropertyValue('--col-' + other)) {
        table.style.setProperty('--col-' + other, 'minmax(0, ' + Math.round(width(other)) + 'px)');
      }
      table.style.setProperty('--col-' + col, 'minmax(0, ' + v + 'px)');
      h.setAttribute('aria-valuenow', String(v));
      changed();
    };
    const width = (/** @type {string} */ name) => {
      const c = /** @type {HTMLElement | null} */ (table.querySelector('.head .h-' + name));
      return c ? c.getBoundingClientRect().width : 0;
    };
    h.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      const start = e.clientX;
      const from = cell.getBoundingClientRect().width;
      h.setPointerCapture(e.pointerId);
      const move = (/** @type {PointerEvent} */ m) => set(from + m.clientX - start);
      const up = () => {
        h.removeEventListener('pointermove', move);
        h.removeEventListener('pointerup', up);
        h.removeEventListener('pointercancel', up);
      };
      h.addEventListener('pointermove', move);
      h.addEventListener('pointerup', up);
      h.addEventListener('pointercancel', up);
    });
    h.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      set(cell.getBoundingClientRect().width + (e.key === 'ArrowRight' ? STEP : -STEP));
    });
    h.addEventListener('dblclick', () => {
      table.style.removeProperty('--col-' + col);
      h.removeAttribute('aria-valuenow');
      changed();
    });
  }
}
