// @ts-check
// What every part of the page shares: the program's calls (window.korvane), the page's elements,
// the one state object and a few constants and helpers. The state lives here and nowhere else:
// the other modules read and write it, none keeps page state of its own (a module may keep a
// memo of what it derives from the state, keyed by the state's versions, or a timer of its own).
//
// File names are untrusted: they only ever reach the document through textContent or attribute
// values, never as markup.

/** @typedef {{path: string, name: string, stem?: string, ext?: string, dir: string, size: number, details?: Record<string, unknown>}} FileRecord */
/** @typedef {import('./items.js').Item} PreviewItem */
/** @typedef {import('./items.js').Columns} PreviewColumns */
/** @typedef {{path: string, new: string, target?: string}} BatchItem */
/** @typedef {{path: string, new: string, target: string}} RunItem */
/** @typedef {{kind: 'folder', folder: string} | {kind: 'files', paths: string[]}} Source */
/** @typedef {{success: boolean, error?: string, results?: PreviewItem[], changed?: number, conflicts?: number}} PreviewAnswer */
/** @typedef {{success: boolean, error?: string, message?: string, renamed?: number, errors?: unknown[]}} RunAnswer */
/** @typedef {{success: boolean, error?: string, folder?: string, files?: FileRecord[]}} ListAnswer */
/** @typedef {{id: string, folders: string[], message: string}} InterruptedRun a run cut short, as its record tells */
/**
 * The program's calls, as preload.js offers them.
 * @typedef {object} KorvaneApi
 * @property {() => Promise<string | null>} select_folder
 * @property {() => Promise<string[]>} select_files
 * @property {(folder: string, subfolders: boolean) => Promise<ListAnswer>} list_folder
 * @property {(paths: string[]) => Promise<ListAnswer>} list_files
 * @property {(files: readonly {name: string, dir: string, path: string}[], rules: object) => Promise<PreviewAnswer>} preview_rename
 * @property {(files: readonly {name: string, dir: string, path: string}[], rules: object) => Promise<PreviewColumns | {success: false, error?: string}>} preview_columns
 * @property {(items: {path: string, new: string}[]) => Promise<RunAnswer>} apply_rename
 * @property {() => number} [kept_preview]
 * @property {(token: number, rows: Int32Array) => Promise<RunAnswer>} [apply_preview]
 * @property {(folder: string) => Promise<boolean>} open_folder
 * @property {(folder?: string) => Promise<{runs?: InterruptedRun[]}>} [find_interrupted]
 * @property {(id: string, direction: 'back' | 'finish') => Promise<{success?: boolean, message?: string, error?: string, errors?: string[]}>} [recover_rename]
 * @property {(files: {path: string}[], groups: string[] | null) => Promise<{success: boolean, error?: string, details?: Record<string, unknown>[]}>} [read_details]
 * @property {() => Promise<boolean>} stop_rename
 * @property {(on: boolean) => Promise<boolean>} window_close_guard
 * @property {() => Promise<boolean>} window_close_asked
 * @property {() => Promise<boolean>} window_close
 * @property {() => Promise<{folders: string[], files: string[]} | null>} window_dropped
 * @property {(listener: (stage: string, done: number, total: number) => void) => void} onProgress
 */
/**
 * The last good preview answer, with what it was asked for and what the page derived from it.
 * @typedef {object} PreviewState
 * @property {number} gen
 * @property {number} orderVersion
 * @property {number} inputsVersion
 * @property {Int32Array} itemAt the item index of each order position, -1 for an excluded file
 * @property {Int32Array} posOf the order position of each item
 * @property {PreviewColumns} cols the rows, in columns (read them through model.js)
 * @property {number} changed
 * @property {number} conflicts
 * @property {Map<number, string>} unfit why an item's new name can never be applied, by item; absent when it can
 * @property {number} unfitCount
 * @property {number} [unwritableCount] changed rows in folders the program may not write to
 * @property {(import('./conflicts.js').Reason | null)[] | null} reasons worked out when first shown
 * @property {string[] | null} foldedNew the new names folded for the filter, when first filtered
 */

/** @type {KorvaneApi} */
export const api = /** @type {any} */ (window).korvane;
export const ROW_H = 30; // keep in step with --row-h in style.css
export const OVERSCAN = 6;
export const MAX_ERRORS_SHOWN = 200;

/**
 * The element of the page with this id, as the element its tag makes.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {string} id
 * @param {K} _tag
 * @returns {HTMLElementTagNameMap[K]}
 */
const $ = (id, _tag) => /** @type {any} */ (document.getElementById(id));
export const el = {
  pickFolder: $('pick-folder', 'button'),
  pickFiles: $('pick-files', 'button'),
  subfolders: $('subfolders', 'input'),
  relist: $('relist', 'button'),
  openFolder: $('open-folder', 'button'),
  sourcePath: $('source-path', 'span'),
  sourceCount: $('source-count', 'span'),
  sourceError: $('source-error', 'div'),
  recovery: $('recovery', 'div'),
  recoveryText: $('recovery-text', 'span'),
  recoveryRun: $('recovery-run', 'button'),
  interrupted: $('interrupted', 'div'),
  interruptedText: $('interrupted-text', 'span'),
  interruptedBack: $('interrupted-back', 'button'),
  interruptedFinish: $('interrupted-finish', 'button'),
  rules: $('rules', 'form'),
  rulesError: $('rules-error', 'div'),
  rulesErrorText: $('rules-error-text', 'span'),
  findLabel: $('find-label', 'label'),
  numbering: $('numbering', 'input'),
  numberPos: $('number_pos', 'select'),
  resetRules: $('reset-rules', 'button'),
  counts: $('counts', 'p'),
  staleNote: $('stale-note', 'span'),
  filter: $('filter', 'input'),
  sort: $('sort', 'select'),
  sortDir: $('sort-dir', 'select'),
  result: $('result', 'div'),
  resultMessage: $('result-message', 'p'),
  resultErrors: $('result-errors', 'ul'),
  resultClose: $('result-close', 'button'),
  table: $('table', 'div'),
  viewport: $('viewport', 'div'),
  spacer: $('spacer', 'div'),
  rows: $('rows', 'div'),
  empty: $('empty', 'p'),
  progressWrap: $('progress-wrap', 'div'),
  progressLabel: $('progress-label', 'label'),
  progress: $('progress', 'progress'),
  stopRun: $('stop-run', 'button'),
  extFilter: $('ext-filter', 'select'),
  includeAll: $('include-all', 'input'),
  undo: $('undo', 'button'),
  apply: $('apply', 'button'),
  confirm: $('confirm', 'dialog'),
  confirmTitle: $('confirm-title', 'h2'),
  confirmText: $('confirm-text', 'p'),
  confirmConflicts: $('confirm-conflicts', 'p'),
  confirmOk: $('confirm-ok', 'button'),
  confirmCancel: $('confirm-cancel', 'button'),
  rowNote: $('row-note', 'p'),
  dotfiles: $('dotfiles', 'input'),
  prefix: $('prefix', 'input'),
  suffix: $('suffix', 'input'),
  affixNote: $('affix-note', 'p'),
  template: $('template', 'input'),
  placeholders: $('placeholders', 'div'),
  placeholdersHelp: $('placeholders-help', 'p'),
};

// ---- state ---------------------------------------------------------------------------------

export const state = {
  /** @type {Source | null} */
  source: null,
  /** @type {FileRecord[]} the listing, in listing order */
  files: [],
  gen: 0, // grows with every listing
  order: new Int32Array(0), // indices into files, in the chosen sort order
  orderVersion: 0,
  /** @type {Set<string>} paths the user switched off; survives re-listing */
  excluded: new Set(),
  // Names beginning with a dot (hidden files) are kept out while the switch is on: rules written
  // for ordinary names would drop the dot and so unhide them. These are the paths so kept out.
  /** @type {Set<string>} */
  dotExcluded: new Set(),
  // Files under a temporary name, kept out of the batch: renamed by the rules they would lose the
  // form that tells their old name. The user may still switch them back in.
  /** @type {{path: string, new: string, temp: string}[]} */
  leftovers: [],
  // A run cut short that the program's run record tells of, as offered to the user, and whether
  // its recovery is under way.
  /** @type {InterruptedRun | null} */
  interrupted: null,
  recovering: false,
  includeVersion: 0,
  /** @type {PreviewState | null} */
  preview: null,
  /** @type {string | null} */
  rulesError: null,
  stale: false,
  /** @type {number} */
  pendingTimer: 0,
  requestSeq: 0,
  inFlight: 0,
  held: false, // rules typed while a preview was on its way, sent when it is in
  /** @type {(() => void)[]} */
  waiters: [],
  inputsVersion: 0,
  /** @type {Int32Array | null} order positions shown, or null for every position */
  visible: null,
  active: -1, // visible index of the keyboard row
  busy: false,
  /** @type {{items: RunItem[]} | null} */
  undo: null,
  /** @type {string[] | null} the old names folded for the filter, when first filtered */
  foldedOld: null,
  // Grows when the records of the listing got their details (read_details).
  detailsVersion: 0,
  // The keys of the details the rules of the next preview read (the records then bring those of
  // theirs), or null when they read none.
  /** @type {readonly string[] | null} */
  sendDetails: null,
};

// ---- small helpers -------------------------------------------------------------------------

/** @param {Node} node @param {string} text */
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/** @param {unknown} e */
export function errorText(e) {
  return e && /** @type {Error} */ (e).message ? /** @type {Error} */ (e).message : String(e);
}

// Long work on the page goes in slices of about SLICE ms, a task each, so that frames are drawn in
// between; the next task comes by a message, which no timer's clamp delays.
export const SLICE = 15;
/** @returns {Promise<void>} */
export function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// A named moment on the page's timeline (read by the window benchmark). Only the latest of each
// name is kept, so a long session does not pile them up.
/** @param {string} name */
export function mark(name) {
  performance.clearMarks(name);
  performance.mark(name);
}
