// @ts-check
// Paths as the program gives them, in either form ('/' on Linux, '\' or '/' on Windows): the
// folder and the last name of a path, a name joined to a path's folder, and the temporary name a
// rename run leaves behind when it is cut off.

// ".__kv_<position>__<old name>": the form the rename gives a parked file in its own folder.
export const TEMP_NAME = /^\.__kv_(\d+)__(.+)$/su;

/** @param {string} path */
function lastCut(path) {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

/**
 * The last name of a path.
 * @param {string} path
 */
export function lastName(path) {
  return path.slice(lastCut(path) + 1);
}

/**
 * `name` in the folder of `path`.
 * @param {string} path @param {string} name
 */
export function joinPath(path, name) {
  const cut = lastCut(path);
  return cut < 0 ? name : path.slice(0, cut + 1) + name;
}

/**
 * The folder of a path; a root keeps its separator.
 * @param {string} path
 */
export function folderOf(path) {
  const cut = lastCut(path);
  return cut <= 0 ? path.slice(0, cut + 1) : path.slice(0, cut);
}
