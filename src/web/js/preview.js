// @ts-check
// The live preview: the order of the rows as chosen, the scheduling of requests (one at a time,
// the newest wins) and what each answer adds to the state: the rows no file system can take.
import { api, el, state, errorText, mark } from './context.js';
import { setOrder, sentList, unfitOf } from './model.js';
import { readRules } from './rules.js';
import { refreshTable } from './table.js';
import { updateStatus, STAGES, showProgress, hideProgress } from './status.js';
import { detailsWanted, ensureDetails, sentDetailKeys } from './details.js';

// ---- ordering ------------------------------------------------------------------------------

export function computeOrder() {
  setOrder(el.sort.value, el.sortDir.value === 'desc');
}

// ---- preview -------------------------------------------------------------------------------

// Typing (no delay given) asks at once when no preview is on its way, from the keystroke's own
// event (a timer would wait for the frame that draws the letter first), and otherwise holds the
// newest rules until the answer in flight is in: the program runs one preview at a time, so
// requests sent meanwhile would only queue behind it, each one's whole work waited for.
/** @param {number} [delay] */
export function schedulePreview(delay) {
  state.inputsVersion++;
  if (state.pendingTimer) clearTimeout(state.pendingTimer);
  state.pendingTimer = 0;
  if (delay === undefined && state.inFlight) {
    state.held = true;
  } else if (delay === undefined) {
    runPreview();
  } else {
    state.pendingTimer = setTimeout(runPreview, delay === undefined ? 0 : delay);
  }
  updateStatus();
}

function settleWaiters() {
  if (state.pendingTimer || state.inFlight) return;
  const waiters = state.waiters;
  state.waiters = [];
  for (const w of waiters) w();
}

// Resolves once no preview is waiting or on its way.
/** @returns {Promise<void>} */
export function previewSettled() {
  if (state.pendingTimer) {
    clearTimeout(state.pendingTimer);
    state.pendingTimer = 0;
    runPreview();
  }
  if (!state.inFlight) return Promise.resolve();
  return new Promise((resolve) => state.waiters.push(resolve));
}

async function runPreview() {
  state.pendingTimer = 0;
  // Details the order or the template needs are read first, once per listing; the order by a
  // date is then made again.
  if (detailsWanted() && (await ensureDetails())) computeOrder();
  const seq = ++state.requestSeq;
  const asked = {
    gen: state.gen,
    orderVersion: state.orderVersion,
    inputsVersion: state.inputsVersion,
  };
  const files = state.files;
  const rules = readRules();
  state.sendDetails = sentDetailKeys(rules);
  const { sent, itemAt, posOf } = sentList();
  state.inFlight = seq;
  updateStatus();
  showPreviewProgress();
  mark('korvane:preview-asked');
  /** @type {import('./context.js').PreviewColumns | {success: false, error?: string}} */
  let answer;
  try {
    answer = await api.preview_columns(sent, rules);
  } catch (e) {
    answer = { success: false, error: errorText(e) };
  }
  if (seq !== state.requestSeq) return; // a newer request is on its way; this one is old news
  mark('korvane:preview-answered');
  // The rows no file system can take, found while this preview is still the one in flight (rules
  // typed meanwhile are held for it).
  const unfit = answer && answer.success ? await unfitOf(answer) : null;
  if (seq !== state.requestSeq) return;
  state.inFlight = 0;
  hidePreviewProgress();
  if (answer && answer.success && unfit) {
    state.preview = {
      ...asked,
      itemAt,
      posOf,
      cols: answer,
      changed: answer.changed,
      conflicts: answer.conflicts,
      unfit: unfit.reasons,
      unfitCount: unfit.count,
      unwritableCount: unfit.unwritable,
      reasons: null,
      foldedNew: null,
    };
    state.stale = false;
    state.rulesError = null;
  } else {
    state.stale = state.preview !== null || files.length > 0;
    state.rulesError = answer && !answer.success && answer.error ? String(answer.error) : 'Önizleme hazırlanamadı.';
  }
  // Held rules go now, before anyone waiting is told the previews have settled.
  if (state.held) {
    state.held = false;
    runPreview();
  }
  refreshTable();
  mark('korvane:preview-rendered');
  markShown();
  settleWaiters();
}

// A preview that takes a while shows the progress bar (the program reports its rows), unless a
// listing or a rename holds the bar; a quick one shows nothing, so typing does not flicker.
const PROGRESS_AFTER = 200;
/** @type {number} */
let progressTimer = 0;
let progressShown = false;
function showPreviewProgress() {
  if (progressTimer || progressShown) return;
  progressTimer = setTimeout(() => {
    progressTimer = 0;
    if (!state.inFlight || state.busy) return;
    progressShown = true;
    showProgress(STAGES.preview);
  }, PROGRESS_AFTER);
}
function hidePreviewProgress() {
  clearTimeout(progressTimer);
  progressTimer = 0;
  if (!progressShown) return;
  progressShown = false;
  if (!state.busy) hideProgress();
}

// The page's own timings of the road from a keystroke (or a listing) to the rows on screen, read
// by bench/window.sh: the mark falls once the next frame has been drawn.
function markShown() {
  requestAnimationFrame(() => setTimeout(() => mark('korvane:preview-shown'), 0));
}
