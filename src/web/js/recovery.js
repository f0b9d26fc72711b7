// @ts-check
// A rename run that was cut short (the program killed, the machine switched off) is told of by
// the program's run record: offered at start, and whenever a listed folder had files in such a
// run, with how far it got and both ways out: every file back to its old name, or the run
// finished. The leftover temporary names without a record stay with the older banner (source.js).
import { api, el, state, setText, errorText } from './context.js';

const banner = el.interrupted;
const text = el.interruptedText;
const back = el.interruptedBack;
const finish = el.interruptedFinish;

/**
 * Asks the program for runs cut short: all of them, or those that moved files in `folder`.
 * @param {string} [folder]
 */
export async function checkInterrupted(folder) {
  const find = api.find_interrupted;
  if (state.recovering || typeof find !== 'function') return;
  let answer;
  try {
    answer = await find(folder);
  } catch {
    return; // a program without records: nothing to offer
  }
  const runs = (answer && answer.runs) || [];
  if (runs.length === 0) {
    // Listing another folder does not take back an offer made for all.
    if (folder === undefined || (state.interrupted && state.interrupted.folders.includes(folder))) hide();
    return;
  }
  const offered = runs[0];
  state.interrupted = offered;
  const where = folder === undefined ? ' (' + offered.folders.join(', ') + ')' : '';
  setText(text, offered.message + where + '.');
  back.disabled = finish.disabled = false;
  back.hidden = finish.hidden = false;
  banner.hidden = false;
  // The record explains every file of the run, temporary names too: the older banner, which
  // can only guess from those names, stands down.
  el.recovery.hidden = true;
}

function hide() {
  state.interrupted = null;
  banner.hidden = true;
}

/** @param {'back' | 'finish'} direction */
async function recoverRun(direction) {
  const offered = state.interrupted;
  const recoverRename = api.recover_rename;
  if (!offered || !recoverRename || state.recovering || state.busy) return;
  state.recovering = true;
  back.disabled = finish.disabled = true;
  setText(text, direction === 'back' ? 'Eski adlarına geri alınıyor…' : 'İşlem tamamlanıyor…');
  let message;
  let done = false;
  try {
    const answer = await recoverRename(offered.id, direction);
    message = answer.message || answer.error || '';
    done = answer.success === true;
    if (!done && answer.errors && answer.errors.length > 0) message += ' ' + answer.errors[0];
  } catch (e) {
    message = errorText(e);
  }
  state.recovering = false;
  setText(text, message);
  back.hidden = finish.hidden = done;
  back.disabled = finish.disabled = false;
  if (done) state.interrupted = null;
  // The listed folder shows the names the files have now.
  if (state.source) el.relist.click();
}

back.addEventListener('click', () => recoverRun('back'));
finish.addEventListener('click', () => recoverRun('finish'));
