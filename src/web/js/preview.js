// The live preview: the order of the rows, the records sent, the scheduling of requests (one at a
// time, the newest wins) and what each answer adds: the rows no file system can take.
import { isWindowsPath, unfitReason } from './names.js';
import { orderOf } from './order.js';
import { api, PREVIEW_DELAY, el, state, errorText } from './context.js';
import { readRules, readableError } from './rules.js';
import { reasons, refreshTable } from './table.js';
import { updateStatus } from './status.js';

// ---- ordering ------------------------------------------------------------------------------

export function computeOrder() {
  state.order = orderOf(state.files, el.sort.value, el.sortDir.value === 'desc');
  state.orderVersion++;
}

// ---- preview -------------------------------------------------------------------------------

export function previewMatches() {
  const p = state.preview;
  return p !== null && p.gen === state.gen && p.orderVersion === state.orderVersion;
}

export function previewFresh() {
  return (
    previewMatches() &&
    !state.stale &&
    state.preview.inputsVersion === state.inputsVersion &&
    state.pendingTimer === 0 &&
    state.inFlight === 0
  );
}

export function schedulePreview(delay) {
  state.inputsVersion++;
  if (state.pendingTimer) clearTimeout(state.pendingTimer);
  state.pendingTimer = setTimeout(runPreview, delay === undefined ? PREVIEW_DELAY : delay);
  updateStatus();
}

export function settleWaiters() {
  if (state.pendingTimer || state.inFlight) return;
  const waiters = state.waiters;
  state.waiters = [];
  for (const w of waiters) w();
}

// Resolves once no preview is waiting or on its way.
export function previewSettled() {
  if (state.pendingTimer) {
    clearTimeout(state.pendingTimer);
    state.pendingTimer = 0;
    runPreview();
  }
  if (!state.inFlight) return Promise.resolve();
  return new Promise((resolve) => state.waiters.push(resolve));
}

// The records sent with a preview, in order, without the excluded ones. The same list object is
// reused while the files, their order and the switches stay as they are: only the rules then
// change between two previews, and the transport need not write the records out again.
export let sentCache = { key: '', sent: [], itemAt: new Int32Array(0) };
export function sentList() {
  const key = state.gen + '/' + state.orderVersion + '/' + state.includeVersion;
  if (sentCache.key === key) return sentCache;
  const order = state.order;
  const itemAt = new Int32Array(order.length);
  const posOf = new Int32Array(order.length);
  const sent = [];
  for (let p = 0; p < order.length; p++) {
    const rec = state.files[order[p]];
    if (state.excluded.has(rec.path)) {
      itemAt[p] = -1;
    } else {
      itemAt[p] = sent.length;
      posOf[sent.length] = p;
      sent.push(rec);
    }
  }
  Object.freeze(sent);
  sentCache = { key, sent, itemAt, posOf: posOf.subarray(0, sent.length) };
  return sentCache;
}

export async function runPreview() {
  state.pendingTimer = 0;
  const seq = ++state.requestSeq;
  const asked = {
    gen: state.gen,
    orderVersion: state.orderVersion,
    inputsVersion: state.inputsVersion,
  };
  const files = state.files;
  const { sent, itemAt, posOf } = sentList();
  const rules = readRules();
  state.inFlight = seq;
  updateStatus();
  let answer;
  try {
    answer = await api.preview_rename(sent, rules);
  } catch (e) {
    answer = { success: false, error: errorText(e) };
  }
  if (seq !== state.requestSeq) return; // a newer request is on its way; this one is old news
  state.inFlight = 0;
  if (answer && answer.success) {
    const unfit = unfitOf(answer.results);
    state.preview = {
      ...asked,
      itemAt,
      posOf,
      items: answer.results,
      changed: answer.changed,
      conflicts: answer.conflicts,
      unfit: unfit.reasons,
      unfitCount: unfit.count,
      reasons: null,
      foldedNew: null,
    };
    state.stale = false;
    state.rulesError = null;
  } else {
    state.stale = state.preview !== null || files.length > 0;
    state.rulesError = answer && answer.error ? readableError(String(answer.error)) : 'Önizleme hazırlanamadı.';
  }
  refreshTable();
  settleWaiters();
}

// The rows whose new name the file system can never take; they stay out of the batch.
export function unfitOf(items) {
  const windows = state.files.length > 0 && isWindowsPath(state.files[0].path);
  const reasons = new Array(items.length);
  let count = 0;
  for (let i = 0; i < items.length; i++) {
    const it = items[i];
    const why = it.changed ? unfitReason(it.old, it.new, windows) : '';
    reasons[i] = why;
    if (why) count++;
  }
  return { reasons, count };
}
