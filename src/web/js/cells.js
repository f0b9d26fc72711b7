// @ts-check
// The cells of a table row: names fitted to narrow cells as one text each (hidden characters
// written out and marked), target paths whose folder gives way first, the folder column, and the
// elements of one reusable row.
import { visibleParts, visibleText, hasHidden } from './text.js';
import { fitUnits, fitEnd, unitsOf } from './fit.js';

/**
 * One reusable row of the virtual list and what it shows now.
 * @typedef {object} Slot
 * @property {HTMLDivElement} row
 * @property {HTMLInputElement} box
 * @property {HTMLSpanElement} folder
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
 * @property {{old: string | null, path: string | null, neu: string | null, target: string | null, folder: string | null}} shown what the cells show, each with the room and neighbours it was fitted to
 */

/** The slot of each row element, for the clicks on the rows. @type {WeakMap<Element, Slot>} */
export const slotOf = new WeakMap();

/**
 * How a name is fitted into its cell: the room it has, how a text measures in the cell's font,
 * and where the name first differs from its neighbours.
 * @typedef {{width: number, measure: (text: string) => number, differs: number}} Fit
 */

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

// A name is one text, isolated from the direction of what stands around it, so that a Hebrew or
// Arabic name draws as one and reads as one. Cut to its cell's width by fitUnits; a cut name
// tells its whole text to assistive technology through the cell's label.
/** @param {Element} node @param {string} name @param {Fit} fit */
export function nameInto(node, name, fit) {
  const plain = !hasHidden(name);
  // Most names fit: measured once, and split into characters only when they must be cut.
  const fitted =
    plain && fit.measure(name) <= fit.width
      ? { units: [{ text: name, mark: false }], cut: false }
      : fitUnits(plain ? unitsOf([{ text: name, mark: false }]) : unitsOf(visibleParts(name)), fit.width, fit.measure, fit.differs);
  let span = /** @type {HTMLElement | null} */ (node.firstElementChild);
  if (!span || span.className !== 'nm' || node.childNodes.length !== 1) {
    span = document.createElement('bdi');
    span.className = 'nm';
    node.replaceChildren(span);
  }
  if (plain || !fitted.units.some((u) => u.mark)) {
    span.textContent = fitted.cut || !plain ? fitted.units.map((u) => u.text).join('') : name;
  } else {
    /** @type {Node[]} */
    const kids = [];
    let run = '';
    for (const u of fitted.units) {
      if (!u.mark) {
        run += u.text;
        continue;
      }
      if (run) kids.push(document.createTextNode(run));
      run = '';
      const m = document.createElement('span');
      m.className = 'ctl';
      m.textContent = u.text;
      kids.push(m);
    }
    if (run) kids.push(document.createTextNode(run));
    span.replaceChildren(...kids);
  }
  if (fitted.cut) node.setAttribute('aria-label', visibleText(name));
  else node.removeAttribute('aria-label');
}

// A target path: its folder gives way first and is cut at its front, the name keeps the room it
// needs (fitted as above). Done with flex boxes alone, which both engines lay out alike.
/** @param {Element} node @param {string} path @param {Fit} fit */
export function pathInto(node, path, fit) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
  let dir = /** @type {Element | null} */ (node.firstElementChild);
  let name = /** @type {Element | null} */ (node.lastElementChild);
  if (!dir || !name || dir.className.split(' ')[0] !== 't-dir' || node.childElementCount !== 2) {
    dir = document.createElement('span');
    dir.className = 't-dir';
    const dirText = document.createElement('bdi');
    dirText.className = 't-dir-text';
    dir.appendChild(dirText);
    name = document.createElement('span');
    name.className = 'fit';
    node.replaceChildren(dir, name);
  }
  const dirText = /** @type {Element} */ (dir.firstChild);
  const folder = path.slice(0, cut);
  if (hasHidden(folder)) {
    dirText.replaceChildren();
    appendRuns(dirText, folder);
  } else {
    dirText.textContent = folder;
  }
  nameInto(name, path.slice(cut), fit);
}

// The folder of a file, for the folder column: beneath the listed folder, the part below it, cut
// at its front to the column's width; the listed folder itself is named so.
/** @param {Element} node @param {string} folder @param {number} width @param {(text: string) => number} measure */
export function folderInto(node, folder, width, measure) {
  node.classList.toggle('is-top', folder === '');
  if (folder === '') {
    node.textContent = 'ana klasör';
    node.removeAttribute('aria-label');
    return;
  }
  const shown = visibleText(folder);
  const fitted = fitEnd(shown, width, measure);
  const text = document.createElement('bdi');
  text.className = 'nm';
  text.textContent = fitted;
  node.replaceChildren(text);
  if (fitted !== shown) node.setAttribute('aria-label', shown);
  else node.removeAttribute('aria-label');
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
  for (const cls of ['c-dir', 'c-old fit', 'c-new fit', 'c-target', 'c-size']) {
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
    folder: cells[1],
    old: cells[2],
    neu: cells[3],
    targetCell: cells[4],
    size: cells[5],
    status,
    icon,
    word,
    jump,
    jumpTo: -1,
    v: -1,
    cls: '',
    shown: { old: null, path: null, neu: null, target: null, folder: null },
  };
  slotOf.set(row, r);
  return r;
}
