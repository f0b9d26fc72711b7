// @ts-check
// Which new names the file system can never take, found before the batch is sent: the program
// refuses a whole batch that holds one of them.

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

/**
 * Why the row's new name can never be applied, or '' when it can. The old name's length does not
 * matter: the rename parks a long-named file under a shortened temporary name.
 * @param {string} oldName
 * @param {string} newName
 * @param {boolean} windows
 */
export function unfitReason(oldName, newName, windows) {
  if (oldName === newName) return '';
  // Most names are short: a UTF-16 unit is at most three bytes, so these pass without counting.
  if (newName.length <= 85 && !hasSeparator(newName, windows) && !(windows && newName.includes(':'))) return '';
  // On Windows "a:b" names a data stream of the file a; the program refuses such a name.
  if (windows && newName.includes(':')) return "Yeni ad ':' içeriyor; Windows'ta dosya adında olamaz.";
  if (hasSeparator(newName, windows)) {
    return 'Yeni ad klasör ayırıcısı (' + (windows ? '/ ya da \\' : '/') + ') içeriyor; dosya adında olamaz.';
  }
  const units = nameUnits(newName, windows);
  const unit = windows ? 'karakter' : 'bayt';
  if (units > NAME_MAX) return 'Yeni ad çok uzun: ' + units + ' ' + unit + ', en çok ' + NAME_MAX + '.';
  return '';
}
