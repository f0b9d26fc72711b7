// @ts-check
// The rules form: reading it, and the controls each method shows. The program's errors about a
// setting name it by its label on this form, so they are shown as they come.
import { el, setText } from './context.js';
import { usesDetails } from './placeholders.js';

// ---- rules ---------------------------------------------------------------------------------

// The form's controls by name; `mode` is a group of radio buttons, whose value is the checked one's.
function fields() {
  return /** @type {Record<string, HTMLInputElement>} */ (/** @type {unknown} */ (el.rules.elements));
}

export function readRules() {
  const f = fields();
  /** @type {Record<string, string | boolean>} */
  const rules = {
    mode: f.mode.value,
    find: f.find.value,
    replace: f.replace.value,
    prefix: f.prefix.value,
    suffix: f.suffix.value,
    case: f.case.value,
    regex: f.regex.checked,
    numbering: f.numbering.checked,
    // Sent as typed: the program reads numbers from text and explains what it cannot read.
    number_start: f.number_start.value,
    number_digits: f.number_digits.value,
    number_pos: f.number_pos.value,
    new_ext: f.new_ext.value,
    remove_chars: f.remove_chars.value,
    template: f.template.value,
    // Beyond the documented keys, sent only when they change something: a template reads the
    // files' details only when it holds one of their placeholders.
    ...(f.mode.value === 'template' && usesDetails(f.template.value) ? { details: true } : {}),
    ...(f.number_step.value.trim() !== '' && f.number_step.value.trim() !== '1' ? { number_step: f.number_step.value } : {}),
    ...(f.number_per_folder.checked ? { number_per_folder: true } : {}),
    ...(f.ascii.checked ? { ascii: true } : {}),
  };
  // Turkish letter case is a choice of the page: the program's default mappings are the language-
  // independent ones, and a rules object without the key keeps them.
  if (f.case_locale.checked) rules.case_locale = 'tr';
  return rules;
}

export function markSegments() {
  const radios = /** @type {NodeListOf<HTMLInputElement>} */ (document.querySelectorAll('.segmented input[type="radio"]'));
  for (const input of radios) {
    /** @type {HTMLElement} */ (input.parentElement).classList.toggle('is-checked', input.checked);
  }
}

export function updateModeControls() {
  markSegments();
  const mode = fields().mode.value;
  for (const node of el.rules.querySelectorAll('[data-for-mode]')) {
    const h = /** @type {HTMLElement} */ (node);
    h.hidden = !(h.dataset.forMode || '').split(' ').includes(mode);
  }
  setText(el.findLabel, mode === 'regex' ? 'Desen' : 'Aranan');
  const template = mode === 'template';
  el.numbering.disabled = template;
  el.numberPos.disabled = template;
  // A number in place of the name leaves nothing for a prefix or suffix to go around.
  const replaced = !template && el.numbering.checked && el.numberPos.value === 'replace';
  el.prefix.disabled = replaced;
  el.suffix.disabled = replaced;
  el.affixNote.hidden = !replaced;
}
