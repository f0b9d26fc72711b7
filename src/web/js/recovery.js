// @ts-check
// A rename run that was cut short (the program killed, the machine switched off) is told of by
// the program's run record: offered at start, and whenever a listed folder had files in such a
// run, with how far it got and both ways out: every file back to its old name, or the run
// finished. The leftover temporary names without a record stay with the older banner (source.js).
import { api, state, setText, errorText } from './context.js';

const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const banner = $('interrupted');
const text = $('interrupted-text');
const back = /** @type {HTMLButtonElement} */ ($('interrupted-back'));
const finish = /** @type {HTMLButtonElement} */ ($('interrupted-finish'));

/** @type {{id: string, folders: string[], message: string} | null} */
let offered = null;
let working = false;

/**
 * Asks the program for runs cut short: all of them, or those that moved files in `folder`.
 * @param {string} [folder]
 */
export async function checkInterrupted(folder) {
  if (working || typeof api.find_interrupted !== 'function') return;
  let answer;
  try {
    answer = await api.find_interrupted(folder);
  } catch {
    return; // a program without records: nothing to offer
  }
  const runs = (answer && answer.runs) || [];
  if (runs.length === 0) {
    // Listing another folder does not take back an offer made for all.
    if (folder === undefined || (offered && offered.folders.includes(folder))) hide();
    return;
  }
  offered = runs[0];
  const where = folder === undefined ? ' (' + offered.folders.join(', ') + ')' : '';
  setText(text, offered.message + where + '.');
  back.disabled = finish.disabled = false;
  back.hidden = finish.hidden = false;
  banner.hidden = false;
  // The record explains every file of the run, temporary names too: the older banner, which
  // can only guess from those names, stands down.
  $('recovery').hidden = true;
}

function hide() {
  offered = null;
  banner.hidden = true;
}

/** @param {'back' | 'finish'} direction */
async function recoverRun(direction) {
  if (!offered || working || state.busy) return;
  working = true;
  back.disabled = finish.disabled = true;
  setText(text, direction === 'back' ? 'Eski adlarına geri alınıyor…' : 'İşlem tamamlanıyor…');
  let message;
  let done = false;
  try {
    const answer = await api.recover_rename(offered.id, direction);
    message = answer.message || answer.error || '';
    done = answer.success === true;
    if (!done && answer.errors && answer.errors.length > 0) message += ' ' + answer.errors[0];
  } catch (e) {
    message = errorText(e);
  }
  working = false;
  setText(text, message);
  back.hidden = finish.hidden = done;
  back.disabled = finish.disabled = false;
  if (done) offered = null;
  // The listed folder shows the names the files have now.
  if (state.source) $('relist').click();
}

back.addEventListener('click', () => recoverRun('back'));
finish.addEventListener('click', () => recoverRun('finish'));
