// @ts-check
// The preview's rows as the page holds them: in columns, not an object a row. A million rows
// would otherwise be a million objects and as many target texts for the collector to trace while
// frames wait. preload.js builds the columns, from the compact answer or the documented one;
// here a row is read back, as the documented item, for the few rows a caller needs.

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
 * @property {string[]} names each row's new name (the old name's own text where it stays)
 * @property {Uint8Array} flags each row's CHANGED and CONFLICT bits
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

/** The target of row `i`: its path with the new name in place of the old, unless it was told.
 * @param {Columns} c @param {number} i */
export function targetAt(c, i) {
  const t = c.targets.get(i);
  if (t !== undefined) return t;
  const { path, name } = c.records[i];
  return path.slice(0, path.length - name.length) + c.names[i];
}

/** Row `i` as the documented answer gives it.
 * @param {Columns} c @param {number} i
 * @returns {Item} */
export function itemAt(c, i) {
  const { path, name } = c.records[i];
  const f = c.flags[i];
  /** @type {Item} */
  const item = { path, old: name, new: c.names[i], changed: (f & CHANGED) !== 0, conflict: (f & CONFLICT) !== 0, target: targetAt(c, i) };
  const unfit = c.unfit.get(i);
  if (unfit) item.unfit = unfit;
  const note = c.notes.get(i);
  if (note) item.note = note;
  return item;
}
