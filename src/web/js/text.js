// @ts-check
// How texts reach the screen: numbers with Turkish separators, sizes, loose matching for the
// filter, names whose invisible characters are made visible, and long names shortened.

const numberFormat = new Intl.NumberFormat('tr-TR');
const sizeFormat = new Intl.NumberFormat('tr-TR', { maximumFractionDigits: 1 });

/** @param {number} x */
export function n(x) {
  // Turkish groups four-digit numbers too ("1.000" like "20.000"): one form in every message.
  return numberFormat.format(x);
}

/** @param {number} bytes */
export function formatSize(bytes) {
  if (!(bytes >= 0)) return '';
  if (bytes < 1024) return n(bytes) + ' B';
  const units = ['KB', 'MB', 'GB', 'TB'];
  let v = bytes / 1024;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  return sizeFormat.format(v) + ' ' + units[u];
}

/** Loose matching for the filter: case-insensitive, and the dotted/dotless i do not matter.
 * @param {string} text */
export function fold(text) {
  return text.toLowerCase().replace(/\u0307/g, '').replace(/ı/g, 'i');
}

// Characters that change how a name reads without showing themselves: C0 and C1 controls (a tab
// or a newline would show as a space), the bidirectional controls (U+202E turns
// "fatura\u202Efdp.exe" into what reads as "faturaexe.pdf"), the zero-width space and other
// invisible characters that make two names look one, and the soft hyphen. The zero-width joiner
// and non-joiner are ordinary text (emoji sequences, Persian and Indic words) and draw as such.
const HIDDEN = /[\u0000-\u001F\u007F-\u009F\u00AD\u061C\u200B\u200E\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/g;

/** @param {string} c */
function marker(c) {
  return '⟨U+' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0') + '⟩';
}

/** True when `text` holds a character that visibleParts marks.
 * @param {string} text */
export function hasHidden(text) {
  HIDDEN.lastIndex = 0;
  return HIDDEN.test(text);
}

/**
 * The text split into runs to show: plain runs as they are, each hidden character as its own
 * marked run "⟨U+202E⟩".
 * @param {string} text
 * @returns {{text: string, mark: boolean}[]}
 */
export function visibleParts(text) {
  /** @type {{text: string, mark: boolean}[]} */
  const out = [];
  let last = 0;
  HIDDEN.lastIndex = 0;
  for (let m = HIDDEN.exec(text); m; m = HIDDEN.exec(text)) {
    if (m.index > last) out.push({ text: text.slice(last, m.index), mark: false });
    out.push({ text: marker(m[0]), mark: true });
    last = m.index + 1;
  }
  if (last < text.length || out.length === 0) out.push({ text: text.slice(last), mark: false });
  return out;
}

/** The text with its hidden characters written out, for tooltips and messages.
 * @param {string} text */
export function visibleText(text) {
  return text.replace(HIDDEN, marker);
}

/**
 * A long text cut in the middle, so that both its start and its end (where names differ, and the
 * extension) stay readable. Never splits a surrogate pair.
 * @param {string} text
 * @param {number} [max]
 */
export function shorten(text, max = 80) {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  const tail = Math.floor((max - 1) / 3);
  const head = max - 1 - tail;
  return chars.slice(0, head).join('') + '…' + chars.slice(chars.length - tail).join('');
}

/**
 * The extension of a name as the filter by extension knows it: from its last dot (not a leading
 * one), in lower case; '' for none.
 * @param {string} name
 */
export function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? name.slice(dot).toLocaleLowerCase('tr-TR') : '';
}
