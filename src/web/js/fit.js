// @ts-check
// A name cut to the width of its cell as one text. The cut never falls inside a character as the
// reader sees it (a letter with its marks, an emoji sequence) or inside the marker of a hidden
// character, it keeps the part that tells the name from its neighbours in the table, and the end
// of the name, with its extension, shows whenever any of it can.

/**
 * One piece of a name that is kept or dropped whole: a character as the reader sees it, or the
 * marker of a hidden character.
 * @typedef {{text: string, mark: boolean}} Unit
 */

/** @type {{segment(text: string): Iterable<{segment: string}>} | null} */
const segmenter = (() => {
  const Segmenter = /** @type {any} */ (Intl).Segmenter;
  return Segmenter ? new Segmenter('tr', { granularity: 'grapheme' }) : null;
})();

/**
 * The units of the parts of a name (as visibleParts gives them).
 * @param {{text: string, mark: boolean}[]} parts
 * @returns {Unit[]}
 */
export function unitsOf(parts) {
  /** @type {Unit[]} */
  const out = [];
  for (const part of parts) {
    if (part.mark) {
      out.push(part);
      continue;
    }
    if (segmenter) for (const s of segmenter.segment(part.text)) out.push({ text: s.segment, mark: false });
    else for (const c of part.text) out.push({ text: c, mark: false });
  }
  return out;
}

/**
 * Where `a` first differs from `b`, in UTF-16 units (the shorter length when one starts the other).
 * @param {string} a
 * @param {string} b
 */
export function differsAt(a, b) {
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  return i;
}

/**
 * Where `name` first differs from both its neighbours in the table: the later of the two points
 * (name.length when a neighbour is the same name).
 * @param {string} name
 * @param {string | null} before
 * @param {string | null} after
 */
export function distinguishingAt(name, before, after) {
  let at = 0;
  for (const other of [before, after]) {
    if (other === null) continue;
    at = Math.max(at, other === name ? name.length : differsAt(name, other));
  }
  return at;
}

export const ELLIPSIS = '…';

/**
 * The units to show of `units` within `width`: all of them when they fit, else a head, the
 * ellipsis and a tail. The head runs through the first unit that tells the name from its
 * neighbours when that unit lies in the first half of the name (names that differ at their start:
 * "1_rapor.pdf", "2_rapor.pdf"), else it is short and the tail shows the end, where such names
 * differ ("rapor_01.pdf", "rapor_02.pdf"). The tail keeps at least the extension when it can.
 * @param {Unit[]} units
 * @param {number} width
 * @param {(text: string) => number} measure the drawn width of a text
 * @param {number} differs the UTF-16 index from distinguishingAt
 * @returns {{units: Unit[], cut: boolean}}
 */
export function fitUnits(units, width, measure, differs) {
  const whole = units.map((u) => u.text).join('');
  if (measure(whole) <= width) return { units, cut: false };
  const count = units.length;
  // The unit that holds UTF-16 index `differs`, and the units of the extension.
  let d = 0;
  for (let at = 0; d < count && at + units[d].text.length <= differs; d++) at += units[d].text.length;
  const dot = whole.lastIndexOf('.');
  let extUnits = 0;
  if (dot > 0) {
    for (let k = count - 1, len = 0; k >= 0 && len < whole.length - dot; k--) {
      len += units[k].text.length;
      extUnits++;
    }
  }
  const textOf = (/** @type {number} */ head, /** @type {number} */ tail) =>
    units.slice(0, head).map((u) => u.text).join('') + ELLIPSIS + units.slice(count - tail).map((u) => u.text).join('');
  // The longest tail that fits after `head` units, or -1 when not even the ellipsis does.
  const bestTail = (/** @type {number} */ head) => {
    let lo = 0;
    let hi = count - head - 1;
    if (measure(textOf(head, 0)) > width) return -1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (measure(textOf(head, mid)) <= width) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const early = d < count / 2;
  let head = early ? d + 1 : Math.min(Math.ceil(count / 5), 6);
  head = Math.min(head, count - 1);
  const wanted = Math.min(extUnits + 1, count - head - 1);
  for (; head > 0; head--) {
    const tail = bestTail(head);
    // A name that differs late needs its tail to reach the difference; one that differs early
    // has it in the head, and only asks for the extension.
    const need = early ? wanted : Math.max(wanted, Math.min(count - d, count - head - 1));
    if (tail >= need) return { units: joined(units, head, tail), cut: true };
  }
  return { units: joined(units, 0, Math.max(0, bestTail(0))), cut: true };
}

/**
 * The head, the ellipsis and the tail. The marker of a hidden character never goes: one that falls
 * in the part left out is kept there, between ellipses, since it is what the reader must see.
 * @param {Unit[]} units @param {number} head @param {number} tail
 * @returns {Unit[]}
 */
function joined(units, head, tail) {
  const gap = { text: ELLIPSIS, mark: false };
  /** @type {Unit[]} */
  const out = [...units.slice(0, head), gap];
  for (let k = head; k < units.length - tail; k++) if (units[k].mark) out.push(units[k], gap);
  out.push(...units.slice(units.length - tail));
  return out;
}

/**
 * A folder cut at its front to `width`: the ellipsis and the longest end that fits, since the
 * end of a folder path is what tells folders apart.
 * @param {string} text
 * @param {number} width
 * @param {(text: string) => number} measure
 */
export function fitEnd(text, width, measure) {
  if (measure(text) <= width) return text;
  const units = unitsOf([{ text, mark: false }]);
  const tailOf = (/** @type {number} */ k) => ELLIPSIS + units.slice(units.length - k).map((u) => u.text).join('');
  let lo = 0;
  let hi = units.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (measure(tailOf(mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  return tailOf(lo);
}
