// @ts-check
// The cells of a table row: names in narrow cells (the end of a name, with its extension, always
// shows; hidden characters are written out and marked), target paths cut at the front, and the
// elements of one reusable row.
import { visibleParts, hasHidden, tailStart } from './text.js';

/**
 * One reusable row of the virtual list and what it shows now.
 * @typedef {object} Slot
 * @property {HTMLDivElement} row
 * @property {HTMLInputElement} box
 * @property {HTMLSpanElement} old
 * @property {HTMLSpanElement} neu
 * @property {HTMLSpanElement} targetCell
 * @property {HTMLSpanElement} size
 * @property {HTMLSpanElement} status
 * @property {HTMLSpanElement} icon
 * @property {HTMLSpanElement} word
 * @property {HTMLButtonElement} jump
 * @property {number} jumpTo the order position the jump button goes to, or -1
 * @property {number} v the visible index shown, or -1
 * @property {string} cls
 * @property {{old: string | null, path: string | null, neu: string | null, target: string | null}} shown
 */

/** The slot of each row element, for the clicks on the rows. @type {WeakMap<Element, Slot>} */
export const slotOf = new WeakMap();

// A name in a narrow cell: the head may end in an ellipsis, the tail (the end of the name,
// with its extension) always shows. Hidden characters are written out and marked.
/** @param {Node} node @param {string} text */
export function appendRuns(node, text) {
  for (const part of visibleParts(text)) {
    if (part.mark) {
      const m = document.createElement('span');
      m.className = 'ctl';
      m.textContent = part.text;
      node.appendChild(m);
    } else if (part.text) {
      node.appendChild(document.createTextNode(part.text));
    }
  }
}

/** @param {Element} node @param {string} name */
export function nameInto(node, name) {
  if (hasHidden(name)) {
    markedNameInto(node, name);
    return;
  }
  const cut = tailStart(name);
  // The usual case while scrolling: the spans are there and the name has nothing to mark.
  const first = /** @type {Element | null} */ (node.firstChild);
  const last = /** @type {Element | null} */ (node.lastChild);
  if (node.childElementCount === 2 && first && last && first.className === 'fit-head' && last.className === 'fit-tail') {
    first.textContent = name.slice(0, cut);
    last.textContent = name.slice(cut);
    return;
  }
  const head = document.createElement('span');
  head.className = 'fit-head';
  head.textContent = name.slice(0, cut);
  const tail = document.createElement('span');
  tail.className = 'fit-tail';
  tail.textContent = name.slice(cut);
  node.replaceChildren(head, tail);
}

// A name with hidden characters: each marker is a box of its own that never gives way, so a
// narrow cell cuts the text around it but always shows it; the end of the name shows as above.
/** @param {Element} node @param {string} name */
function markedNameInto(node, name) {
  const parts = visibleParts(name);
  /** @type {HTMLSpanElement[]} */
  const kids = [];
  parts.forEach((part, k) => {
    if (part.mark) {
      const m = document.createElement('span');
      m.className = 'ctl';
      m.textContent = part.text;
      kids.push(m);
      return;
    }
    const cut = k === parts.length - 1 ? tailStart(part.text) : part.text.length;
    if (cut > 0) {
      const head = document.createElement('span');
      head.className = 'fit-head';
      head.textContent = part.text.slice(0, cut);
      kids.push(head);
    }
    if (cut < part.text.length) {
      const tail = document.createElement('span');
      tail.className = 'fit-tail';
      tail.textContent = part.text.slice(cut);
      kids.push(tail);
    }
  });
  node.replaceChildren(...kids);
}

// A target path: its folder is cut at the front when space runs short, its name kept as above.
// Done with flex boxes alone, which both engines lay out alike; the window's older engine cut
// the end of a right-to-left ellipsis trick.
/** @param {Element} node @param {string} path */
export function pathInto(node, path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
  const first = /** @type {Element | null} */ (node.firstChild);
  if (node.childElementCount === 2 && first && first.className === 't-dir' && !hasHidden(path)) {
    /** @type {Node} */ (first.firstChild).textContent = path.slice(0, cut);
    nameInto(/** @type {Element} */ (node.lastChild), path.slice(cut));
    return;
  }
  const dir = document.createElement('span');
  dir.className = 't-dir';
  const dirText = document.createElement('span');
  dirText.className = 't-dir-text';
  appendRuns(dirText, path.slice(0, cut));
  dir.appendChild(dirText);
  const name = document.createElement('span');
  name.className = 'fit';
  nameInto(name, path.slice(cut));
  node.replaceChildren(dir, name);
}

/** @returns {Slot} */
export function makeRow() {
  const row = document.createElement('div');
  row.className = 'row';
  row.setAttribute('role', 'row');
  const inc = document.createElement('span');
  inc.className = 'cell c-inc';
  inc.setAttribute('role', 'gridcell');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.tabIndex = -1;
  inc.appendChild(box);
  const cells = [inc];
  for (const cls of ['c-old fit', 'c-new fit', 'c-target', 'c-size']) {
    const c = document.createElement('span');
    c.className = 'cell ' + cls;
    c.setAttribute('role', 'gridcell');
    cells.push(c);
  }
  const status = document.createElement('span');
  status.className = 'cell c-status';
  status.setAttribute('role', 'gridcell');
  const icon = document.createElement('span');
  icon.className = 'status-icon';
  icon.setAttribute('aria-hidden', 'true');
  const word = document.createElement('span');
  word.className = 'status-word';
  const jump = document.createElement('button');
  jump.type = 'button';
  jump.className = 'jump link';
  jump.tabIndex = -1;
  jump.hidden = true;
  status.append(icon, word, jump);
  cells.push(status);
  row.append(...cells);
  /** @type {Slot} */
  const r = {
    row,
    box,
    old: cells[1],
    neu: cells[2],
    targetCell: cells[3],
    size: cells[4],
    status,
    icon,
    word,
    jump,
    jumpTo: -1,
    v: -1,
    cls: '',
    shown: { old: null, path: null, neu: null, target: null },
  };
  slotOf.set(row, r);
  return r;
}
