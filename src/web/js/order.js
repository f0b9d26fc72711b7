// @ts-check
// The page's own sort orders, by Turkish collation: Çiçek after cam, ılık before ilk, şarkı
// before tatil. Natural order counts runs of digits by value (dosya2 before dosya10).

const natural = new Intl.Collator('tr', { numeric: true });
const plain = new Intl.Collator('tr');

/**
 * Indices into `files` in the chosen order; ties keep the listing order.
 * @param {{name?: string, ext?: string, size?: number}[]} files
 * @param {string} by 'listing' | 'natural' | 'size' | 'ext'
 * @param {boolean} descending
 */
export function orderOf(files, by, descending) {
  const idx = new Int32Array(files.length);
  for (let i = 0; i < idx.length; i++) idx[i] = i;
  /** @type {((a: number, b: number) => number) | null} */
  let cmp = null;
  if (by === 'natural') {
    const names = files.map((f) => f.name || '');
    cmp = (a, b) => natural.compare(names[a], names[b]) || a - b;
  } else if (by === 'size') {
    cmp = (a, b) => (files[a].size || 0) - (files[b].size || 0) || a - b;
  } else if (by === 'ext') {
    const ext = files.map((f) => f.ext || '');
    cmp = (a, b) => plain.compare(ext[a], ext[b]) || a - b;
  }
  if (cmp) idx.sort(cmp);
  if (descending) idx.reverse();
  return idx;
}
