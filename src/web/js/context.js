// What every part of the page shares: the program's calls (window.korvane), the page's elements,
// the one state object and a few constants and helpers.
//
// File names are untrusted: they only ever reach the document through textContent or attribute
// values, never as markup.

export const api = window.korvane;
export const ROW_H = 30; // keep in step with --row-h in style.css
export const OVERSCAN = 6;
export const MAX_ERRORS_SHOWN = 200;
export const TEMP_NAME = /^\.__kv_(\d+)__(.+)$/su;

export const $ = (id) => document.getElementById(id);
export const el = {
  pickFolder: $('pick-folder'),
  pickFiles: $('pick-files'),
  subfolders: $('subfolders'),
  relist: $('relist'),
  openFolder: $('open-folder'),
  sourcePath: $('source-path'),
  sourceCount: $('source-count'),
  sourceError: $('source-error'),
  recovery: $('recovery'),
  recoveryText: $('recovery-text'),
  recoveryRun: $('recovery-run'),
  rules: $('rules'),
  rulesError: $('rules-error'),
  rulesErrorText: $('rules-error-text'),
  findLabel: $('find-label'),
  numbering: $('numbering'),
  numberPos: $('number_pos'),
  resetRules: $('reset-rules'),
  counts: $('counts'),
  staleNote: $('stale-note'),
  filter: $('filter'),
  sort: $('sort'),
  sortDir: $('sort-dir'),
  result: $('result'),
  resultMessage: $('result-message'),
  resultErrors: $('result-errors'),
  resultClose: $('result-close'),
  table: $('table'),
  viewport: $('viewport'),
  spacer: $('spacer'),
  rows: $('rows'),
  empty: $('empty'),
  progressWrap: $('progress-wrap'),
  progressLabel: $('progress-label'),
  progress: $('progress'),
  undo: $('undo'),
  apply: $('apply'),
  confirm: $('confirm'),
  confirmTitle: $('confirm-title'),
  confirmText: $('confirm-text'),
  confirmConflicts: $('confirm-conflicts'),
  confirmOk: $('confirm-ok'),
  confirmCancel: $('confirm-cancel'),
  rowNote: $('row-note'),
  dotfiles: $('dotfiles'),
  prefix: $('prefix'),
  suffix: $('suffix'),
  affixNote: $('affix-note'),
};

// ---- state ---------------------------------------------------------------------------------

export const state = {
  source: null, // {kind: 'folder', folder} | {kind: 'files', paths}
  files: [], // FileRecords in listing order
  gen: 0, // grows with every listing
  order: new Int32Array(0), // indices into files, in the chosen sort order
  orderVersion: 0,
  excluded: new Set(), // paths the user switched off; survives re-listing
  includeVersion: 0,
  preview: null, // the last good answer with what it was asked for
  rulesError: null,
  stale: false,
  pendingTimer: 0,
  requestSeq: 0,
  inFlight: 0,
  held: false, // rules typed while a preview was on its way, sent when it is in
  waiters: [],
  inputsVersion: 0,
  visible: null, // Int32Array of order positions, or null for every position
  active: -1, // visible index of the keyboard row
  busy: false,
  undo: null, // {items, count}
  foldedOld: null,
};

// ---- small helpers -------------------------------------------------------------------------

export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

export function errorText(e) {
  return e && e.message ? e.message : String(e);
}

// A named moment on the page's timeline (read by the window benchmark). Only the latest of each
// name is kept, so a long session does not pile them up.
export function mark(name) {
  performance.clearMarks(name);
  performance.mark(name);
}
