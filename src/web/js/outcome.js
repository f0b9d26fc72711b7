// @ts-check
// What a finished rename run moved, worked out from full paths: the files that existed before
// the run, the files that exist after it and the run's own counts. The error texts name files by
// their bare names only, which two folders (or two rows aimed at one name) can share, so they
// never decide which file moved.

import { lastName } from './paths.js';

/** @typedef {{path: string, new: string, target: string}} Item */

/**
 * The run as the program makes it, step by step on the set of paths that existed before: rows
 * whose file is missing are skipped, the others are parked (their old path frees up), then each
 * parked file goes to its target if that is free at that moment, else back to its old path.
 * @param {Item[]} items
 * @param {Set<string>} before
 */
export function simulate(items, before) {
  const held = new Set(before);
  const moved = new Array(items.length).fill(false);
  const parked = [];
  const missing = [];
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    if (!before.has(it.path)) missing.push(i);
    else if (lastName(it.path) !== it.new) {
      parked.push(i);
      held.delete(it.path);
    }
  }
  const conflicts = [];
  for (const i of parked) {
    const it = items[i];
    if (held.has(it.target)) {
      conflicts.push(i);
      held.add(it.path);
    } else {
      moved[i] = true;
      held.add(it.target);
    }
  }
  return { moved, missing, conflicts };
}

/**
 * Which items moved to their targets; when the run is known step by step, also which rows were
 * missing and which met a held name, in the order the run reports them.
 * @param {Item[]} items the batch, in the order it was sent
 * @param {Set<string>} before the items' old and target paths that held a file just before
 * @param {Set<string>} after the same after the run
 * @param {{message?: string, renamed?: number, errors?: unknown[]}} result the run's answer
 * @returns {{moved: boolean[], missing: number[] | null, conflicts: number[] | null}}
 */
export function movedItems(items, before, after, result) {
  if (typeof result.message === 'string') {
    const s = simulate(items, before);
    const errors = (result.errors || []).map(String);
    const count = (/** @type {string} */ prefix) => errors.filter((e) => e.startsWith(prefix)).length;
    const renamed = s.moved.filter(Boolean).length;
    const agrees =
      renamed === result.renamed &&
      count('Bulunamadı: ') === s.missing.length &&
      count('Çakışma: ') === s.conflicts.length &&
      items.every((it, i) => (s.moved[i] ? after.has(it.target) : true));
    if (agrees) return s;
  }
  // A run that ended early, or a disk that changed under it: only what is certain counts as
  // moved, a file now at its target whose old path is empty.
  return {
    moved: items.map((it) => before.has(it.path) && after.has(it.target) && !after.has(it.path)),
    missing: null,
    conflicts: null,
  };
}

/**
 * The batch that puts every moved file back under its old name.
 * @param {Item[]} items
 * @param {boolean[]} moved
 */
export function undoItems(items, moved) {
  const out = [];
  for (let i = 0; i < items.length; i++) {
    if (moved[i]) out.push({ path: items[i].target, new: lastName(items[i].path), target: items[i].path });
  }
  return out;
}

/**
 * Picked files after a run: each moved file under its new path, every other as it was.
 * @param {string[]} paths
 * @param {Item[]} items
 * @param {boolean[]} moved
 */
export function pathsAfter(paths, items, moved) {
  const to = new Map();
  for (let i = 0; i < items.length; i++) if (moved[i]) to.set(items[i].path, items[i].target);
  return paths.map((p) => to.get(p) || p);
}

/** Every path the run may have touched: old and target paths.
 * @param {Item[]} items */
export function pathsToCheck(items) {
  const out = new Set();
  for (const it of items) {
    out.add(it.path);
    out.add(it.target);
  }
  return [...out];
}
