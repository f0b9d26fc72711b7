// @ts-check
// What a finished rename run moved, worked out from full paths: the run replayed on the files the
// page knew of, held to the run's own answer. The error texts name files by their bare names only,
// which two folders (or two rows aimed at one name) can share, so they never decide alone which
// file moved; they only confirm the replay, name by name.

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
 * What the run moved, read from its answer: the run is replayed on the paths the page knew held
 * before it (every listed file, and each target the preview found held on disk by another file),
 * and the replay is taken when the answer agrees with it in the count of renamed files and in the
 * name of every file it reports missing or blocked, in the run's order. The page then needs no
 * look at the disk, before or after. null when the answer tells otherwise (the disk changed since
 * the listing, a run that ended early, an error of another kind).
 *
 * A run that finished without an error renamed every file of the batch whose name changes (each
 * one it did not rename it reports, missing or blocked): then nothing needs replaying, and the
 * answer is taken when its count is that of those files.
 * @param {Item[]} items the batch, in the order it was sent
 * @param {Set<string> | (() => Set<string>)} held the paths known to hold a file just before the
 *   run, or how to make them (only a run with errors needs them)
 * @param {{message?: string, renamed?: number, errors?: unknown[]}} result the run's answer
 * @returns {{moved: boolean[], missing: number[], conflicts: number[]} | null}
 */
export function movedFromAnswer(items, held, result) {
  if (typeof result.message !== 'string') return null;
  if (Array.isArray(result.errors) && result.errors.length === 0) {
    const moved = new Array(items.length);
    let count = 0;
    for (let i = 0; i < items.length; i++) {
      moved[i] = lastName(items[i].path) !== items[i].new;
      if (moved[i]) count++;
    }
    return count === result.renamed ? { moved, missing: [], conflicts: [] } : null;
  }
  const s = simulate(items, typeof held === 'function' ? held() : held);
  if (s.moved.filter(Boolean).length !== result.renamed) return null;
  const errors = (result.errors || []).map(String);
  const missing = [];
  const conflicts = [];
  for (const e of errors) {
    if (e.startsWith('Bulunamadı: ')) missing.push(e.slice('Bulunamadı: '.length));
    else if (e.startsWith('Çakışma: ')) conflicts.push(e.slice('Çakışma: '.length));
    else return null;
  }
  // A name past 1,024 bytes comes shortened, ending in an ellipsis.
  const same = (/** @type {string} */ told, /** @type {string} */ name) =>
    told === name || (told.endsWith('…') && told.length < name.length && name.startsWith(told.slice(0, -1)));
  const agrees = (/** @type {string[]} */ told, /** @type {number[]} */ replayed, /** @type {(i: number) => string} */ nameOf) =>
    told.length === replayed.length && replayed.every((i, k) => same(told[k], nameOf(i)));
  if (!agrees(missing, s.missing, (i) => lastName(items[i].path))) return null;
  if (!agrees(conflicts, s.conflicts, (i) => items[i].new)) return null;
  return s;
}

/**
 * When the answer does not tell: only what is certain counts as moved, a file that the page knew
 * under its old path, now at its target, whose old path is empty, and whose target held nothing
 * the page knew of. A swap that went through is not certain this way and is left out.
 * @param {Item[]} items
 * @param {Set<string>} held as for movedFromAnswer
 * @param {Set<string>} after the items' old and target paths that hold a file after the run
 * @returns {{moved: boolean[], missing: null, conflicts: null}}
 */
export function movedOnDisk(items, held, after) {
  return {
    moved: items.map((it) => held.has(it.path) && !held.has(it.target) && after.has(it.target) && !after.has(it.path)),
    missing: null,
    conflicts: null,
  };
}

/**
 * Both of the above: the answer's account when it agrees, else what the disk shows for certain.
 * @param {Item[]} items
 * @param {Set<string>} held
 * @param {Set<string>} after
 * @param {{message?: string, renamed?: number, errors?: unknown[]}} result
 */
export function movedItems(items, held, after, result) {
  return movedFromAnswer(items, held, result) || movedOnDisk(items, held, after);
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
