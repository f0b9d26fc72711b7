// @ts-check
// What the files hold, on the page: the placeholders listed beside the template field (a click
// puts one in at the caret), and the details read from the program (read_details) once per listing
// when the order or the template needs them, kept on the records for the order and the preview.
import { api, el, state, errorText } from './context.js';
import { PLACEHOLDERS, DATE_FORMAT_HELP, insertAt, usesDetails, detailKeys } from './placeholders.js';
import { showProgress, hideProgress } from './status.js';

const DATE_SORTS = ['taken', 'modified'];

/** Whether the details of the listing are needed now. */
export function detailsWanted() {
  const f = /** @type {Record<string, HTMLInputElement>} */ (/** @type {unknown} */ (el.rules.elements));
  return DATE_SORTS.includes(el.sort.value) || (f.mode.value === 'template' && usesDetails(f.template.value));
}

/**
 * The keys of the details the records bring to a preview under `rules` (those its template reads),
 * or null for rules that read none.
 * @param {Record<string, unknown>} rules as the rules form gives them
 * @returns {readonly string[] | null}
 */
export function sentDetailKeys(rules) {
  return rules.details === true ? Object.freeze(detailKeys(String(rules.template ?? ''))) : null;
}

/** @type {Promise<void> | null} */
let reading = null;
let readGen = -1;

// Reads the details of every record of the listing, once per listing. Resolves when they are on
// the records (or could not be read: the preview then reads them itself, and says so per row).
/** @returns {Promise<boolean>} whether new details came */
export async function ensureDetails() {
  if (readGen === state.gen) {
    if (reading) await reading;
    return false;
  }
  const gen = state.gen;
  const files = state.files;
  readGen = gen;
  let got = false;
  reading = (async () => {
    if (!api.read_details || files.length === 0) return;
    showProgress('Dosya bilgileri okunuyor…');
    try {
      const answer = await api.read_details(
        files.map((f) => ({ path: f.path })),
        null,
      );
      if (gen !== state.gen || !answer || !answer.success || !answer.details) return;
      for (let i = 0; i < files.length; i++) files[i].details = answer.details[i];
      state.detailsVersion++;
      got = true;
    } catch (e) {
      console.error(errorText(e));
    } finally {
      if (!state.busy) hideProgress();
    }
  })();
  await reading;
  reading = null;
  return got;
}

// The list of placeholders under the template field.
export function setupPlaceholders() {
  const list = el.placeholders;
  list.textContent = '';
  for (const p of PLACEHOLDERS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'placeholder';
    b.textContent = p.text;
    b.title = p.label;
    b.setAttribute('aria-label', p.text + ': ' + p.label);
    b.addEventListener('click', () => {
      const t = el.template;
      const start = t.selectionStart ?? t.value.length;
      const end = t.selectionEnd ?? start;
      const { text, caret } = insertAt(t.value, start, end, p.text);
      t.value = text;
      t.focus();
      t.setSelectionRange(caret, caret);
      t.dispatchEvent(new Event('input', { bubbles: true }));
    });
    list.appendChild(b);
  }
  el.placeholdersHelp.textContent = DATE_FORMAT_HELP;
}
