// @ts-check
// Why a row of the preview is a conflict, as the program decides it: its target, in lower case,
// is taken by an earlier row of the batch, or the disk holds another file there, which may be one
// of the listed files keeping its name.

/** @typedef {{kind: 'row', pos: number, caseOnly?: true} | {kind: 'holder', pos: number, caseOnly?: true} | {kind: 'disk'}} Reason */

/** @param {string} text */
const key = (text) => text.toLowerCase();

// Two paths of one key that are not the same text differ only in letter case.
/** @param {string} a @param {string} b @returns {{caseOnly?: true}} */
const caseOnly = (a, b) => (a !== b ? { caseOnly: true } : {});

/**
 * @param {{target: string, conflict: boolean}[]} items the preview's rows in batch order
 * @param {ArrayLike<number>} positionOf the table position of each item
 * @param {{path: string}[]} listed every listed file, in table order (excluded ones too)
 * @returns {(Reason | null)[]}
 */
export function conflictReasons(items, positionOf, listed) {
  return conflictReasonsOf(items.length, (i) => items[i].target, (i) => items[i].conflict, positionOf, listed);
}

/**
 * The same for `count` rows read through `targetOf` and `conflictAt`, as the page holds them.
 * A preview without a conflict has no reason to work out, and reads no target.
 * @param {number} count
 * @param {(i: number) => string} targetOf
 * @param {(i: number) => boolean} conflictAt
 * @param {ArrayLike<number>} positionOf
 * @param {{path: string}[]} listed
 * @returns {(Reason | null)[]}
 */
export function conflictReasonsOf(count, targetOf, conflictAt, positionOf, listed) {
  /** @type {(Reason | null)[]} */
  const out = new Array(count).fill(null);
  let last = -1;
  for (let i = 0; i < count; i++) if (conflictAt(i)) last = i;
  /** @type {Map<string, number>} */
  const firstTaker = new Map();
  /** @type {Map<string, number> | null} */
  let holders = null;
  // Rows after the last conflict take nothing from it.
  for (let i = 0; i <= last; i++) {
    const target = targetOf(i);
    const k = key(target);
    const earlier = firstTaker.get(k);
    if (earlier === undefined) firstTaker.set(k, i);
    if (!conflictAt(i)) continue;
    if (earlier !== undefined) {
      out[i] = { kind: 'row', pos: positionOf[earlier], ...caseOnly(targetOf(earlier), target) };
      continue;
    }
    if (!holders) {
      holders = new Map();
      for (let p = 0; p < listed.length; p++) holders.set(key(listed[p].path), p);
    }
    const holder = holders.get(k);
    out[i] =
      holder !== undefined && holder !== positionOf[i]
        ? { kind: 'holder', pos: holder, ...caseOnly(listed[holder].path, target) }
        : { kind: 'disk' };
  }
  return out;
}

/** The reason in words; table positions are shown counted from 1.
 * @param {Reason} r */
export function reasonText(r) {
  if (r.kind === 'disk') return 'Diskte bu adı taşıyan başka bir dosya ya da klasör var.';
  const at = rowNumber.format(r.pos + 1);
  // Names that differ only in letter case are one name to the program (and to many file systems).
  const letters = r.caseOnly ? ' Adlar yalnızca harf büyüklüğünde ayrılıyor; ikisi aynı ad sayılır.' : '';
  if (r.kind === 'row') return 'Aynı hedef adı alan önceki satır: ' + at + '.' + letters;
  return 'Bu adı taşıyan dosya: satır ' + at + '.' + letters;
}

const rowNumber = new Intl.NumberFormat('tr-TR');
