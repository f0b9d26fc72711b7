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
  return new Promise((resolve) => {
    el.confirm.addEventListener('close', () => resolve(el.confirm.returnValue === 'ok'), { once: true });
    el.confirm.showModal();
    (safe ? el.confirmCancel : el.confirmOk).focus();
  });
}
