// @ts-check
// Why a row of the preview is a conflict, as the program decides it: its target, in lower case,
// is taken by an earlier row of the batch, or the disk holds another file there, which may be one
// of the listed files keeping its name.

/** @typedef {{kind: 'row', pos: number} | {kind: 'holder', pos: number} | {kind: 'disk'}} Reason */

/** @param {string} text */
const key = (text) => text.toLowerCase();

/**
 * @param {{target: string, conflict: boolean}[]} items the preview's rows in batch order
 * @param {ArrayLike<number>} positionOf the table position of each item
 * @param {{path: string}[]} listed every listed file, in table order (excluded ones too)
 * @returns {(Reason | null)[]}
 */
export function conflictReasons(items, positionOf, listed) {
  /** @type {Map<string, number>} */
  const firstTaker = new Map();
  /** @type {Map<string, number> | null} */
  let holders = null;
  /** @type {(Reason | null)[]} */
  const out = new Array(items.length).fill(null);
  for (let i = 0; i < items.length; i++) {
    const k = key(items[i].target);
    const earlier = firstTaker.get(k);
    if (earlier === undefined) firstTaker.set(k, i);
    if (!items[i].conflict) continue;
    if (earlier !== undefined) {
      out[i] = { kind: 'row', pos: positionOf[earlier] };
      continue;
    }
    if (!holders) {
      holders = new Map();
      for (let p = 0; p < listed.length; p++) holders.set(key(listed[p].path), p);
    }
    const holder = holders.get(k);
    out[i] = holder !== undefined && holder !== positionOf[i] ? { kind: 'holder', pos: holder } : { kind: 'disk' };
  }
  return out;
}

/** The reason in words; table positions are shown counted from 1.
 * @param {Reason} r */
export function reasonText(r) {
  if (r.kind === 'row') return 'Aynı hedef adı alan önceki satır: ' + (r.pos + 1) + '.';
  if (r.kind === 'holder') return 'Bu adı taşıyan dosya: satır ' + (r.pos + 1) + '.';
  return 'Diskte bu adda başka bir dosya var.';
}
