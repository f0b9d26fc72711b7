// @ts-check
// The confirmation dialog: a question with an optional note, answered Yes or Vazgeç.
import { el, setText } from './context.js';

export function dialogOpen() {
  return el.confirm.open;
}

// `safe`: the default button is Vazgeç, for a batch that holds conflicts.
/**
 * @param {string} title
 * @param {string} text
 * @param {{text: string, calm?: boolean} | null} detail
 * @param {string} okLabel
 * @param {boolean} [safe]
 * @returns {Promise<boolean>}
 */
export function ask(title, text, detail, okLabel, safe) {
  setText(el.confirmTitle, title);
  setText(el.confirmText, text);
  setText(el.confirmConflicts, detail ? detail.text : '');
  el.confirmConflicts.hidden = !detail;
  el.confirmConflicts.classList.toggle('none', Boolean(detail && detail.calm));
  setText(el.confirmOk, okLabel);
  el.confirm.returnValue = '';
  const mine = ++asked;
  return new Promise((resolve) => {
    // The engine fires a dialog's close event a moment after it closes, so a question asked at
    // once after another may hear the other's close: that answers the other one (taken back, as
    // a question asked over it is), never this one while it is still open.
    const closed = () => {
      if (mine === asked && el.confirm.open) return;
      el.confirm.removeEventListener('close', closed);
      resolve(mine === asked && el.confirm.returnValue === 'ok');
    };
    el.confirm.addEventListener('close', closed);
    el.confirm.showModal();
    (safe ? el.confirmCancel : el.confirmOk).focus();
  });
}

// The questions asked so far; the last one is the one on screen.
let asked = 0;
