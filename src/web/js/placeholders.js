// @ts-check
// What a template can read from the files themselves: the placeholders the page lists beside the
// template field, whether a template uses any (only then do the rules carry `details`, so that a
// template without them means what it always has), and the order by a date the files hold.

/** @typedef {{text: string, label: string}} Placeholder */

/** @type {readonly Placeholder[]} */
export const PLACEHOLDERS = Object.freeze([
  { text: '{name}', label: 'eski ad' },
  { text: '{num}', label: 'sıra numarası' },
  { text: '{ext}', label: 'uzantı' },
  { text: '{tarih}', label: 'çekim tarihi, yoksa değiştirilme tarihi' },
  { text: '{tarih:YYYY-AA-GG}', label: 'tarih, biçimiyle' },
  { text: '{çekim:YYYY-AA-GG_sa.dk.sn}', label: 'çekim tarihi ve saati' },
  { text: '{değişim}', label: 'değiştirilme tarihi' },
  { text: '{oluşturma}', label: 'oluşturulma tarihi' },
  { text: '{kamera}', label: 'kamera modeli' },
  { text: '{genişlik}x{yükseklik}', label: 'resmin boyutu' },
  { text: '{sanatçı}', label: 'sanatçı' },
  { text: '{albüm}', label: 'albüm' },
  { text: '{başlık}', label: 'parçanın adı' },
  { text: '{parça:2}', label: 'parça numarası, iki basamak' },
  { text: '{yıl}', label: 'yıl' },
]);

// The date format's parts, for the hint under the list.
export const DATE_FORMAT_HELP =
  'Tarih biçimi: YYYY yıl, YY yılın son iki hanesi, AA ay, AAAA ayın adı, GG gün, sa saat, dk dakika, sn saniye.';

// As the program reads them: a date with any format, a number with a width of one or two digits.
const DETAIL = /\{(tarih|çekim|değişim|oluşturma)(:[^{}]+)?\}|\{(kamera|sanatçı|albüm|başlık)\}|\{(genişlik|yükseklik|parça|yıl)(:\d{1,2})?\}/u;

/**
 * Whether a template reads what the files hold.
 * @param {string} template
 */
export function usesDetails(template) {
  return DETAIL.test(template);
}

// The keys of a file's details each placeholder reads: {tarih} the date taken and, for a file
// without one, the modification date.
/** @type {Readonly<Record<string, readonly string[]>>} */
const KEYS = Object.freeze({
  tarih: ['taken', 'modified'],
  çekim: ['taken'],
  değişim: ['modified'],
  oluşturma: ['created'],
  kamera: ['camera'],
  genişlik: ['width'],
  yükseklik: ['height'],
  sanatçı: ['artist'],
  albüm: ['album'],
  başlık: ['title'],
  parça: ['track'],
  yıl: ['year'],
});
const DETAILS = new RegExp(DETAIL.source, 'gu');

/**
 * The keys of the files' details a template reads, in the order its placeholders first name them,
 * and `note` (what could not be read, which the rows tell) when there is any; none for a template
 * without detail placeholders. The records of a preview bring these alone: the rest of a file's
 * details would only be more text to send and read again.
 * @param {string} template
 * @returns {string[]}
 */
export function detailKeys(template) {
  /** @type {string[]} */
  const keys = [];
  for (const m of template.matchAll(DETAILS)) {
    const name = /** @type {string} */ (m[1] ?? m[3] ?? m[4]);
    for (const k of KEYS[name]) if (!keys.includes(k)) keys.push(k);
  }
  if (keys.length > 0) keys.push('note');
  return keys;
}

/**
 * Of a file's details, the members named by `keys` that it has, in the details' own order.
 * @param {Record<string, unknown>} details
 * @param {readonly string[]} keys
 * @returns {Record<string, unknown>}
 */
export function pickDetails(details, keys) {
  /** @type {Record<string, unknown>} */
  const out = {};
  for (const k of Object.keys(details)) if (keys.includes(k)) out[k] = details[k];
  return out;
}

/**
 * The text with `insert` put in place of the selection [start, end), and where the caret goes.
 * @param {string} text @param {number} start @param {number} end @param {string} insert
 */
export function insertAt(text, start, end, insert) {
  const a = Math.max(0, Math.min(start, text.length));
  const b = Math.max(a, Math.min(end, text.length));
  return { text: text.slice(0, a) + insert + text.slice(b), caret: a + insert.length };
}

/**
 * `idx` (indices into `files`) sorted by a date of their details ('taken' or 'modified'), as the
 * program writes them ("YYYY-MM-DDTHH:MM:SS", which sort as text); files without that date come
 * last, and ties keep the listing order.
 * @param {Int32Array} idx
 * @param {{details?: Record<string, unknown>}[]} files
 * @param {string} key
 */
export function sortByDate(idx, files, key) {
  /** @param {number} i */
  const date = (i) => {
    const d = files[i].details;
    const v = d ? d[key] : undefined;
    return typeof v === 'string' ? v : null;
  };
  idx.sort((a, b) => {
    const x = date(a);
    const y = date(b);
    if (x === y) return a - b;
    if (x === null) return 1;
    if (y === null) return -1;
    return x < y ? -1 : 1;
  });
}
