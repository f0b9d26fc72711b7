// @ts-check
// The preview's rows as the page holds them: in columns, not an object a row. A million rows
// would otherwise be a million objects and two million texts for the collector to trace while
// frames wait. preload.js builds the columns, from the compact answer or the documented one (see
// columnsOf there); here a row is read back, as the documented item, for the rows a caller needs.

/**
 * One row of the documented preview answer.
 * @typedef {{path: string, old: string, new: string, changed: boolean, conflict: boolean, target: string, unfit?: string, note?: string}} Item
 */
/**
 * The rows of a preview, in the order of the records asked of.
 * @typedef {object} Columns
 * @property {true} success
 * @property {number} changed
 * @property {number} conflicts
 * @property {readonly {path: string, name: string}[]} records each row's path and old name
 * @property {Uint8Array} flags each row's CHANGED and CONFLICT bits
 * @property {string} text the answer the new names are read from
 * @property {Int32Array} starts where each row's new name starts in `text`, -1 where it is not there
 * @property {Int32Array} ends where it ends there
 * @property {Map<number, string>} names the other new names that are not the old one
 * @property {Map<number, string>} targets the targets that do not follow from the path
 * @property {Map<number, string>} unfit the program's verdict on names it could not compute
 * @property {Map<number, string>} notes the program's notes on rows
 */

export const CHANGED = 1;
export const CONFLICT = 2;

/** @param {Columns} c */
export function rowCount(c) {
  return c.flags.length;
}

/** The new name of row `i`.
 * @param {Columns} c @param {number} i */
export function newNameAt(c, i) {
  const s = c.starts[i];
  if (s >= 0) return c.text.slice(s, c.ends[i]);
  const name = c.names.get(i);
  return name !== undefined ? name : c.records[i].name;
}

/** The target of row `i`: its path with the new name in place of the old, unless it was told.
 * @param {Columns} c @param {number} i */
export function targetAt(c, i) {
  const t = c.targets.get(i);
  if (t !== undefined) return t;
  const { path, name } = c.records[i];
  return path.slice(0, path.length - name.length) + newNameAt(c, i);
}

/** Row `i` as the documented answer gives it.
 * @param {Columns} c @param {number} i
 * @returns {Item} */
export function itemAt(c, i) {
  const { path, name } = c.records[i];
  const f = c.flags[i];
  /** @type {Item} */
  const item = { path, old: name, new: newNameAt(c, i), changed: (f & CHANGED) !== 0, conflict: (f & CONFLICT) !== 0, target: targetAt(c, i) };
  const unfit = c.unfit.get(i);
  if (unfit) item.unfit = unfit;
  const note = c.notes.get(i);
  if (note) item.note = note;
  return item;
}
