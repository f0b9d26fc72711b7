// @ts-check
// Which new names the file system can never take, found before the batch is sent: the program
// refuses a whole batch that holds one of them. The cases both sides are held to are in
// tests/cases/new_names.json.

// The longest name of one directory entry: 255 bytes on Linux (ext4, xfs, btrfs, tmpfs), 255
// UTF-16 units on Windows (NTFS).
export const NAME_MAX = 255;

/** Paths in Windows form ("C:\..." or "\\server\...") tell the program runs there.
 * @param {string} path */
export function isWindowsPath(path) {
  return /^[A-Za-z]:[\\/]|^\\\\/.test(path);
}

/**
 * The length of a name as the file system counts it. On Linux, UTF-8 bytes; a byte that is not
 * valid UTF-8 travels as a lone surrogate U+DC80..U+DCFF and stands for that one byte.
 * On Windows, UTF-16 units.
 * @param {string} name
 * @param {boolean} windows
 */
export function nameUnits(name, windows) {
  if (windows) return name.length;
  let bytes = 0;
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < name.length && (name.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else if (c >= 0xdc80 && c <= 0xdcff) bytes += 1;
    else bytes += 3;
  }
  return bytes;
}

/** @param {string} name @param {boolean} windows */
export function hasSeparator(name, windows) {
  return name.includes('/') || name.includes('\0') || (windows && name.includes('\\'));
}

/** @typedef {'' | 'long' | 'separator' | 'stream' | 'device' | 'dot'} UnfitKind */

/**
 * Whether Windows reads the name as one of its devices (CON, NUL, COM1 …, with any extension):
 * the stem up to the first dot, its trailing spaces left out, in any letter case.
 * @param {string} name
 */
export function windowsDeviceName(name) {
  const dot = name.indexOf('.');
  const stem = (dot < 0 ? name : name.slice(0, dot)).replace(/ +$/, '').replace(/[a-z]/g, (c) => c.toUpperCase());
  return /^(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|(COM|LPT)[1-9\u00b9\u00b2\u00b3])$/.test(stem);
}

/**
 * Why the row's new name can never be applied, as a kind ('' when it can). The old name's length
 * does not matter: the rename parks a long-named file under a shortened temporary name.
 * @param {string} oldName
 * @param {string} newName
 * @param {boolean} windows
 * @returns {UnfitKind}
 */
export function unfitKind(oldName, newName, windows) {
  if (oldName === newName) return '';
  // Most names are short: a UTF-16 unit is at most three bytes, so these pass without counting.
  if (windows && windowsDeviceName(newName)) return 'device';
  // Windows drops a final dot from every path that ends so: the file could not be opened again.
  if (windows && newName.endsWith('.') && newName !== '.' && newName !== '..') return 'dot';
  if (newName.length <= 85 && !hasSeparator(newName, windows) && !(windows && newName.includes(':'))) return '';
  // On Windows "a:b" names a data stream of the file a; the program refuses such a name.
  if (windows && newName.includes(':')) return 'stream';
  if (hasSeparator(newName, windows)) return 'separator';
  if (nameUnits(newName, windows) > NAME_MAX) return 'long';
  return '';
}

/**
 * The same in words for the row, or '' when the name can be applied.
 * @param {string} oldName
 * @param {string} newName
 * @param {boolean} windows
 */
export function unfitReason(oldName, newName, windows) {
  const kind = unfitKind(oldName, newName, windows);
  if (kind === '') return '';
  if (kind === 'stream') return "Yeni ad ':' içeriyor; Windows'ta dosya adında olamaz.";
  if (kind === 'device') return 'Yeni ad (' + newName + ") Windows'ta bir aygıtın adı; dosya sistemi bu adı kabul etmez.";
  if (kind === 'dot') return "Yeni ad nokta ile bitiyor; Windows sondaki noktayı atar.";
  if (kind === 'separator') {
    return 'Yeni ad klasör ayırıcısı (' + (windows ? '/ ya da \\' : '/') + ') içeriyor; dosya adında olamaz.';
  }
  const unit = windows ? 'karakter' : 'bayt';
  return 'Yeni ad çok uzun: ' + nameUnits(newName, windows) + ' ' + unit + ', en çok ' + NAME_MAX + '.';
}
