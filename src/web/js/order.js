// @ts-check
// The page's own sort orders, by Turkish collation (Intl.Collator 'tr'): Çiçek after cam, ılık
// before ilk, şarkı before tatil. Natural order counts runs of digits by value (dosya2 before
// dosya10), as the collator's numeric option does.
//
// A collator comparison is costly, and a sort of 100,000 names makes about two million of them.
// Names made only of the characters most names use (ASCII and the Turkish letters) are sorted
// instead by keys built from the collator's own order of those characters, compared as plain
// strings; the collator itself breaks the ties of equal keys (letter case, leading zeros). Any
// other name sends the whole list to the collator.

import { sortByDate } from './placeholders.js';

const natural = new Intl.Collator('tr', { numeric: true });
const plain = new Intl.Collator('tr');

const COMMON = (() => {
  let s = 'çğıöşüÇĞİÖŞÜ';
  for (let c = 0x20; c < 0x7f; c++) s += String.fromCharCode(c);
  return s;
})();

// Each common character's place in the collator's order, letters of one base sharing a place,
// by character code; -1 for the others. The places are codes from 0x30 on (fewer than a hundred
// of them), so that a key is a one-byte string and compares fast. Digits come as runs.
const { place, digitPlace } = (() => {
  const base = new Intl.Collator('tr', { sensitivity: 'base' });
  const chars = Array.from(COMMON).filter((c) => !(c >= '0' && c <= '9'));
  chars.push('0');
  chars.sort((a, b) => base.compare(a, b));
  const table = new Int16Array(0x160).fill(-1);
  let r = 0x30;
  for (let i = 0; i < chars.length; i++) {
    if (i > 0 && base.compare(chars[i - 1], chars[i]) !== 0) r++;
    table[chars[i].charCodeAt(0)] = r;
  }
  return { place: table, digitPlace: table[0x30] };
})();

/**
 * The sort key of a name, or null when it holds a character outside the common ones. A run of
 * digits becomes the digits' place, its length without leading zeros, then those digits.
 * @param {string} text
 * @param {boolean} numeric
 */
export function sortKey(text, numeric) {
  /** @type {number[]} */
  const out = [];
  const len = text.length;
  for (let i = 0; i < len; ) {
    const c = text.charCodeAt(i);
    if (numeric && c >= 0x30 && c <= 0x39) {
      let j = i;
      while (j < len && text.charCodeAt(j) === 0x30) j++;
      let k = j;
      while (k < len && text.charCodeAt(k) >= 0x30 && text.charCodeAt(k) <= 0x39) k++;
      if (j === k) j--; // all zeros: keep one
      // A name holds at most 255 bytes, so a run's length fits below 0xFF.
      out.push(digitPlace, 0x21 + Math.min(k - j, 0xde));
      for (let d = j; d < k; d++) out.push(text.charCodeAt(d));
      i = k;
      continue;
    }
    const r = c < 0x160 ? place[c] : -1;
    if (r < 0) return null;
    out.push(r);
    i++;
  }
  return String.fromCharCode.apply(null, out);
}

/**
 * `idx` sorted by the collator over `texts`; ties keep the listing order.
 * @param {Int32Array} idx
 * @param {string[]} texts
 * @param {boolean} numeric
 */
function collate(idx, texts, numeric) {
  const collator = numeric ? natural : plain;
  /** @type {string[]} */
  const keys = [];
  for (const t of texts) {
    const k = sortKey(t, numeric);
    if (k === null) {
      idx.sort((a, b) => collator.compare(texts[a], texts[b]) || a - b);
      return;
    }
    keys.push(k);
  }
  idx.sort((a, b) => {
    const ka = keys[a];
    const kb = keys[b];
    if (ka !== kb) return ka < kb ? -1 : 1;
    return collator.compare(texts[a], texts[b]) || a - b;
  });
}

/**
 * Indices into `files` in the chosen order; ties keep the listing order.
 * @param {{name?: string, ext?: string, size?: number, details?: Record<string, unknown>}[]} files
 * @param {string} by 'listing' | 'natural' | 'size' | 'ext' | 'taken' | 'modified'
 * @param {boolean} descending
 */
export function orderOf(files, by, descending) {
  const idx = new Int32Array(files.length);
  for (let i = 0; i < idx.length; i++) idx[i] = i;
  if (by === 'natural') {
    collate(
      idx,
      files.map((f) => f.name || ''),
      true,
    );
  } else if (by === 'ext') {
    collate(
      idx,
      files.map((f) => f.ext || ''),
      false,
    );
  } else if (by === 'size') {
    idx.sort((a, b) => (files[a].size || 0) - (files[b].size || 0) || a - b);
  } else if (by === 'taken' || by === 'modified') {
    sortByDate(idx, files, by);
  }
  if (descending) idx.reverse();
  return idx;
}

/**
 * The same order by the collator alone: what the keys must agree with.
 * @param {string[]} texts
 * @param {boolean} numeric
 */
export function collatorOrder(texts, numeric) {
  const collator = numeric ? natural : plain;
  return texts.map((_, i) => i).sort((a, b) => collator.compare(texts[a], texts[b]) || a - b);
}
