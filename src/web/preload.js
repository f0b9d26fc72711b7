// The one file that knows how calls reach the program. Everything else on the page uses
// window.korvane: seven functions returning promises, and onProgress for long operations.
//
// In the program the calls travel over the Qt web channel (the window injects qwebchannel.js
// before the page loads). Tests install window.__korvaneTransport instead: a function of
// (op, argsJson) that resolves with one answer line, {"ok":true,"value":...} or
// {"ok":false,"error":"..."}.
//
// Arguments and answers stay JSON text all the way: names that are not valid UTF-8 come as lone
// surrogates (\udc80..\udcff), which JSON.stringify writes as escapes and JSON.parse reads back,
// so they return to the program byte for byte. Nothing here may re-encode them.
'use strict';

(function () {
  const progressListeners = new Set();

  function emitProgress(stage, done, total) {
    for (const cb of progressListeners) {
      try {
        cb(String(stage), Number(done) || 0, Number(total) || 0);
      } catch (e) {
        // A broken listener must not stop the others or the call that reported.
        console.error(e);
      }
    }
  }

  function failure(message) {
    return new Error(message === undefined || message === null ? 'Bilinmeyen hata.' : String(message));
  }

  // Test transport: one answer line per call. A preview asked for in columns is read from the
  // documented answer.
  function lineTransport(send) {
    return function call(op, args, columns) {
      return Promise.resolve(send(op, argsJson(args))).then((line) => {
        const answer = JSON.parse(line);
        if (answer && answer.ok === true) return columns ? columnsOf(answer.value, args[0]) : answer.value;
        throw failure(answer ? answer.error : undefined);
      });
    };
  }

  const lostAnswer = 'Programla bağlantıda bir aksaklık oldu; işlem yinelenmeli.';

  // A value's JSON text, parsed (and decoded, for a compact answer) for the promise `p`. The
  // moment it arrived is marked for the window benchmark (the page's marks, context.js).
  function settle(p, text) {
    performance.clearMarks('korvane:answer-received');
    performance.mark('korvane:answer-received');
    if (p.read) {
      p.read(text).then(p.resolve, () => p.reject(failure('Programdan okunamayan bir yanıt geldi.')));
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
      if (p.decode) value = p.decode(value);
    } catch (e) {
      p.reject(failure('Programdan okunamayan bir yanıt geldi.'));
      return;
    }
    p.resolve(value);
  }

  // Program transport: the web channel. Calls made before the channel is up wait for it.
  function channelTransport() {
    const pending = new Map();
    let nextId = 1;
    let ready = null;

    function connect() {
      if (ready) return ready;
      ready = new Promise((resolve, reject) => {
        const tryConnect = () => {
          if (typeof window.QWebChannel !== 'function' || !window.qt || !window.qt.webChannelTransport) {
            return false;
          }
          // eslint-disable-next-line no-new
          new window.QWebChannel(window.qt.webChannelTransport, (channel) => {
            const o = channel.objects.korvane;
            if (!o) {
              reject(failure('Programla bağlantı kurulamadı.'));
              return;
            }
            o.answered.connect((id, ok, payload) => {
              const p = pending.get(id);
              if (!p) return;
              pending.delete(id);
              if (ok) {
                settle(p, payload);
              } else {
                p.reject(failure(payload));
              }
            });
            // A large value is not carried by the channel (which would write it into a message
            // of its own and read it back): the program holds its text at an address of the
            // page's own origin, to be read once.
            o.answeredAt.connect((id, address) => {
              const p = pending.get(id);
              if (!p) return;
              pending.delete(id);
              const request = new XMLHttpRequest();
              request.open('GET', String(address));
              request.responseType = 'text';
              request.onload = () => {
                if (request.status === 200 || request.status === 0) settle(p, request.responseText);
                else p.reject(failure(lostAnswer));
              };
              request.onerror = () => p.reject(failure(lostAnswer));
              request.send();
            });
            o.progress.connect(emitProgress);
            resolve(o);
          });
          return true;
        };
        if (tryConnect()) return;
        // The injected script normally runs first; give it until the document has loaded.
        const later = () => {
          if (!tryConnect()) reject(failure('Programla bağlantı kurulamadı.'));
        };
        if (document.readyState === 'loading') {
          document.addEventListener('DOMContentLoaded', later, { once: true });
        } else {
          setTimeout(later, 0);
        }
      });
      return ready;
    }

    // `columns`: the preview's answer is wanted in columns, not as the documented answer.
    return function call(op, args, columns) {
      return connect().then(
        (o) =>
          new Promise((resolve, reject) => {
            const id = nextId++;
            // The program lets the kept rows of its last preview go with every call that may
            // change what they are (another preview, a listing, a rename): so does the page.
            if (!KEEPS_PREVIEW.has(op)) {
              keptPreview = 0;
              lastCall = id;
            }
            // A run of rows of the kept preview: only their places cross (see rowsText).
            if (op === 'apply_preview') {
              pending.set(id, { resolve, reject });
              if (typeof o.applyStored === 'function') o.applyStored(id, Number(args[0]), rowsText(args[1]));
              else reject(failure(lostAnswer));
              return;
            }
            // A listing comes back in the compact form the page decodes.
            // The program keeps the listed records under a key of their own, which a preview of
            // the very same records then names instead of sending them (see below).
            if ((op === 'list_folder' || op === 'list_files') && typeof o.listPage === 'function') {
              // The program lets the records of the listing before go as it lists again: a
              // preview asked meanwhile sends its records.
              listed = null;
              const key = nextKey++;
              const decode = (value) => {
                const answer = listAnswer(value);
                listed = Array.isArray(value) ? { key, files: answer.files } : null;
                return answer;
              };
              pending.set(id, { resolve, reject, decode });
              o.listPage(id, op, argsJson(args), key);
              return;
            }
            pending.set(id, columns ? { resolve, reject, decode: (value) => columnsOf(value, args[0]) } : { resolve, reject });
            const i = args.findIndex(reused);
            if (i < 0) {
              o.call(id, op, argsJson(args));
              return;
            }
            // The records cross once; later calls with the same list only name them.
            const list = args[i];
            let key = storedKeys.get(list);
            if (key === undefined) {
              key = listed !== null && sameRecords(list, listed.files) ? listed.key : nextKey++;
              storedKeys.set(list, key);
            }
            // The program holds the list since the listing, or since it was last sent; a store
            // lets the listing's records go there as here.
            if (heldKey !== key && !(listed !== null && listed.key === key)) {
              const short = shortRecords(list);
              if (short !== null) o.storeRecords(key, short);
              else o.store(key, JSON.stringify(list));
              heldKey = key;
              listed = null;
            }
            // The preview of kept records comes back in the compact form the page decodes.
            if (op === 'preview_rename' && i === 0 && args.length === 2 && typeof o.previewStored === 'function') {
              // A compact answer is one whose rows the program keeps, under this call's id, until
              // the next call that lets them go; a documented one (a failure, say) has none kept,
              // and goes to preview_rename's callers as it is.
              const keep = (text) => {
                if (text[0] === '[' && lastCall === id && typeof o.applyStored === 'function') keptPreview = id;
              };
              const read = columns
                ? (text) => pageAnswer(text, list).then((answer) => (keep(text), answer))
                : async (text) => {
                    if (text[0] !== '[') return JSON.parse(text);
                    const answer = documentedOf(await pageAnswer(text, list));
                    keep(text);
                    return answer;
                  };
              pending.set(id, { resolve, reject, read });
              o.previewStored(id, key, itemsJson([args[1]]));
              return;
            }
            const before = args.slice(0, i);
            const after = args.slice(i + 1);
            o.callStored(
              id,
              op,
              '[' + itemsJson(before) + (before.length ? ',' : ''),
              key,
              (after.length ? ',' : '') + itemsJson(after) + ']',
            );
          }),
      );
    };
  }

  // The calls after which the program still keeps the rows of its last preview: they neither
  // preview nor list nor rename.
  const KEEPS_PREVIEW = new Set([
    'read_details',
    'find_interrupted',
    'open_folder',
    'stop_rename',
    'window_close_guard',
    'window_close_asked',
    'window_close',
    'window_dropped',
  ]);
  // The id of the call whose preview the program keeps the rows of (0: none), and the id of the
  // last call that let them go.
  let keptPreview = 0;
  let lastCall = 0;

  // The places of the rows to apply (ascending) as the program reads them: ranges parted by
  // commas, each "a" or "a-b" with both ends included ("0-41,43,45-99"). A batch of every changed
  // row is then a few characters, however many rows it has.
  function rowsText(rows) {
    const parts = [];
    for (let k = 0; k < rows.length; ) {
      const from = rows[k];
      let to = from;
      while (k + 1 < rows.length && rows[k + 1] === to + 1) to = rows[++k];
      k++;
      parts.push(to === from ? String(from) : from + '-' + to);
    }
    return parts.join(',');
  }

  // A list the page hands over again and again unchanged (it freezes those), and the key each
  // such list is kept under in the program; the program keeps one list at a time.
  const reused = (a) => Array.isArray(a) && Object.isFrozen(a);
  const storedKeys = new WeakMap();
  let nextKey = 1;
  let heldKey = 0;
  // The records of the last listing the program keeps, and their key; null when it keeps none.
  let listed = null;

  // Whether the preview's records `list` are the listing's `files`, one for one in their order:
  // the same path, name and folder, and no details (which the program's kept records lack).
  function sameRecords(list, files) {
    if (list.length !== files.length) return false;
    for (let i = 0; i < list.length; i++) {
      const r = list[i];
      const f = files[i];
      if (r === null || typeof r !== 'object' || r.path !== f.path || r.name !== f.name || r.dir !== f.dir || r.details !== undefined) {
        return false;
      }
    }
    return true;
  }

  // A list of the preview's records, {name, dir, path} each with the path its folder, one
  // separator and its name, written short: [separator, [folder...], [folder index, name, ...]].
  // The program writes from it the very text JSON.stringify(list) gives, and the channel carries
  // a fraction of it. null for any other list, which is sent whole.
  function shortRecords(list) {
    const dirs = new Map();
    const parts = [];
    let sep = '';
    for (const r of list) {
      if (r === null || typeof r !== 'object' || Array.isArray(r) || typeof r.toJSON === 'function') {
        return null;
      }
      const keys = Object.keys(r);
      if (keys.length !== 3 || keys[0] !== 'name' || keys[1] !== 'dir' || keys[2] !== 'path') {
        return null;
      }
      const { name, dir, path } = r;
      if (typeof name !== 'string' || typeof dir !== 'string' || typeof path !== 'string') return null;
      if (path.length !== dir.length + 1 + name.length || !path.startsWith(dir) || !path.endsWith(name)) {
        return null;
      }
      const s = path[dir.length];
      if (sep === '') {
        if (s !== '/' && s !== '\\') return null;
        sep = s;
      } else if (s !== sep) {
        return null;
      }
      let d = dirs.get(dir);
      if (d === undefined) {
        d = dirs.size;
        dirs.set(dir, d);
      }
      parts.push(d, name);
    }
    return sep === '' ? null : JSON.stringify([sep, [...dirs.keys()], parts]);
  }

  // The preview's rows in the columns the page holds them in (js/items.js), not an object a row:
  // {success, changed, conflicts, records, flags, text, starts, ends, names, targets, unfit,
  // notes}. `records` is the list asked of (each row's path and old name), `flags` a byte a row
  // (1 changed, 2 conflict). A new name is the text of the answer from `starts` to `ends` where
  // its start is not -1 (it is written there without an escape), else the one in `names`, else
  // the old name. In maps by row: only the targets that do not follow from the path (its last
  // part, the old name, replaced by the new one), the program's unfit verdicts and its notes.
  // A million rows are then a few arrays of numbers and the answer's one text, not a million
  // objects and two million texts for the collector to trace while frames wait.
  const CHANGED = 1;
  const CONFLICT = 2;
  function emptyColumns(records, changed, conflicts, text) {
    return {
      success: true,
      changed,
      conflicts,
      records,
      flags: new Uint8Array(records.length),
      text,
      starts: new Int32Array(records.length).fill(-1),
      ends: new Int32Array(records.length),
      names: new Map(),
      targets: new Map(),
      unfit: new Map(),
      notes: new Map(),
    };
  }

  function newNameOf(c, i) {
    const s = c.starts[i];
    if (s >= 0) return c.text.slice(s, c.ends[i]);
    const name = c.names.get(i);
    return name !== undefined ? name : c.records[i].name;
  }

  // The columns of a documented answer `value` for the records `list` it was asked of; any other
  // answer (a failure) as it is. Rows whose path or old name are not the record's keep their own.
  function columnsOf(value, list) {
    if (!value || value.success !== true || !Array.isArray(value.results)) return value;
    const results = value.results;
    const same = results.length === list.length && results.every((r, i) => r && r.path === list[i].path && r.old === list[i].name);
    const records = same ? list : results.map((r) => ({ path: String(r.path), name: String(r.old) }));
    const c = emptyColumns(records, value.changed, value.conflicts, '');
    for (let i = 0; i < results.length; i++) {
      const r = results[i];
      const { path, name } = records[i];
      const neu = String(r.new);
      if (neu !== name) c.names.set(i, neu);
      c.flags[i] = (r.changed ? CHANGED : 0) | (r.conflict ? CONFLICT : 0);
      const target = String(r.target);
      if (target !== path.slice(0, path.length - name.length) + neu) c.targets.set(i, target);
      if (r.unfit) c.unfit.set(i, String(r.unfit));
      if (r.note) c.notes.set(i, String(r.note));
    }
    return c;
  }

  // The documented answer of the columns `c`, for the callers of preview_rename.
  function documentedOf(c) {
    if (!c || c.success !== true || !c.flags) return c;
    const results = new Array(c.flags.length);
    for (let i = 0; i < results.length; i++) {
      const { path, name } = c.records[i];
      const neu = newNameOf(c, i);
      const t = c.targets.get(i);
      const r = {
        path,
        old: name,
        new: neu,
        changed: (c.flags[i] & CHANGED) !== 0,
        conflict: (c.flags[i] & CONFLICT) !== 0,
        target: t !== undefined ? t : path.slice(0, path.length - name.length) + neu,
      };
      if (c.unfit.has(i)) r.unfit = c.unfit.get(i);
      if (c.notes.has(i)) r.note = c.notes.get(i);
      results[i] = r;
    }
    return { success: true, results, changed: c.changed, conflicts: c.conflicts };
  }

  // The preview's compact answer (app/page_answer.hpp) for the records `list` it was asked of, as
  // columns. Its lines: [changed, conflicts, rows], the rows as [new, target, flags, ...] a number
  // of them a line, then [[row, unfit, note]...]; a new name 0 is the old one and a target 0 is
  // the path with its last part, after a '/' or '\\', the new name instead. A text that is not of
  // that form is the documented answer itself. The lines of rows are read here character by
  // character, as the program writes them (no spaces, the flags one number each): a text without
  // an escape is only marked where it stands, one with an escape is read as JSON, so that no
  // object and, for most rows, no text is made a row. A big answer is read a part at a time, the
  // page drawing its frames in between.
  async function pageAnswer(text, list) {
    if (text[0] !== '[') return columnsOf(JSON.parse(text), list);
    const bad = () => new Error('not a preview answer');
    let at = 0;
    const line = () => {
      if (at >= text.length) throw bad();
      const end = text.indexOf('\n', at);
      const part = text.slice(at, end < 0 ? text.length : end);
      at = end < 0 ? text.length : end + 1;
      return JSON.parse(part);
    };
    const head = line();
    if (!Array.isArray(head) || head.length !== 3 || head[2] !== list.length) throw bad();
    const [changed, conflicts] = head;
    if (typeof changed !== 'number' || typeof conflicts !== 'number') throw bad();
    const c = emptyColumns(list, changed, conflicts, text);
    const { flags, starts, ends, names, targets } = c;
    // The end of the JSON text that opens at `p` (its closing quote), whether it holds an escape.
    let escaped = false;
    const closing = (p) => {
      escaped = false;
      for (let j = p + 1; j < text.length; j++) {
        const ch = text.charCodeAt(j);
        if (ch === 34) return j;
        if (ch === 92) {
          escaped = true;
          j++;
        } else if (ch < 32) {
          throw bad();
        }
      }
      throw bad();
    };
    let i = 0;
    let since = performance.now();
    while (i < list.length) {
      if (text.charCodeAt(at) !== 91 || text.charCodeAt(at + 1) === 93) throw bad();
      let p = at + 1;
      for (;;) {
        if (i >= list.length) throw bad();
        const { path, name } = list[i];
        if (typeof path !== 'string' || typeof name !== 'string') throw bad();
        // The new name.
        let ch = text.charCodeAt(p);
        if (ch === 48) {
          p++;
        } else if (ch === 34) {
          const e = closing(p);
          if (escaped) names.set(i, JSON.parse(text.slice(p, e + 1)));
          else {
            starts[i] = p + 1;
            ends[i] = e;
          }
          p = e + 1;
        } else {
          throw bad();
        }
        if (text.charCodeAt(p++) !== 44) throw bad();
        // The target.
        ch = text.charCodeAt(p);
        if (ch === 48) {
          p++;
        } else if (ch === 34) {
          const e = closing(p);
          targets.set(i, escaped ? JSON.parse(text.slice(p, e + 1)) : text.slice(p + 1, e));
          p = e + 1;
        } else {
          throw bad();
        }
        if (text.charCodeAt(p++) !== 44) throw bad();
        // The flags: digits.
        let f = 0;
        const digits = p;
        for (ch = text.charCodeAt(p); ch >= 48 && ch <= 57; ch = text.charCodeAt(++p)) f = (f * 10 + (ch - 48)) & 0xff;
        if (p === digits) throw bad();
        flags[i] = f & (CHANGED | CONFLICT);
        i++;
        ch = text.charCodeAt(p++);
        if (ch === 44) continue;
        if (ch === 93) break;
        throw bad();
      }
      if (text.charCodeAt(p) !== 10) throw bad();
      at = p + 1;
      if (performance.now() - since > SLICE) {
        await nextTask();
        since = performance.now();
      }
    }
    const extras = line();
    if (!Array.isArray(extras) || at < text.length) throw bad();
    for (const extra of extras) {
      const row = Array.isArray(extra) && Number.isInteger(extra[0]) && extra[0] >= 0 && extra[0] < list.length ? extra[0] : -1;
      if (row < 0 || typeof extra[1] !== 'string' || typeof extra[2] !== 'string') throw bad();
      if (extra[1]) c.unfit.set(row, extra[1]);
      if (extra[2]) c.notes.set(row, extra[2]);
    }
    return c;
  }

  // How long the page's own reading of an answer goes on before it lets a frame be drawn, and the
  // next task (a message, which no timer's clamp delays).
  const SLICE = 15;
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // A listing's compact answer (app/page_answer.hpp) as the documented answer:
  // [folder or null, [dir...], [dir, name, size, path, ext, ...]], where a path 0 is the folder,
  // '/' and the name (1: with '\\'), and an ext 0 splits the name at its last dot unless that is
  // its first or last character. Any other value is the documented answer itself.
  function listAnswer(value) {
    if (!Array.isArray(value)) return value;
    const [folder, dirs, rows] = value;
    if (value.length !== 3 || (folder !== null && typeof folder !== 'string') || !Array.isArray(dirs) || !Array.isArray(rows) || rows.length % 5 !== 0) {
      throw new Error('not a listing');
    }
    const files = new Array(rows.length / 5);
    // The records stay as long as the listing, a million of them maybe, each traced by every
    // collection: a folder's path with its separator is made once, not a text a row on the way to
    // each path, and an extension is one text however many names have it.
    const heads = new Array(dirs.length * 2);
    const exts = new Map();
    for (let i = 0, k = 0; k < rows.length; i++, k += 5) {
      const dir = dirs[rows[k]];
      const name = rows[k + 1];
      const size = rows[k + 2];
      const p = rows[k + 3];
      const e = rows[k + 4];
      if (typeof dir !== 'string' || typeof name !== 'string' || typeof size !== 'number') throw new Error('not a listing');
      let path;
      if (p === 0 || p === 1) {
        const at = rows[k] * 2 + p;
        let head = heads[at];
        if (head === undefined) {
          head = dir + (p === 0 ? '/' : '\\');
          heads[at] = head;
        }
        path = head + name;
      } else if (typeof p === 'string') path = p;
      else throw new Error('not a listing');
      let stem;
      let ext;
      if (e === 0) {
        const dot = name.lastIndexOf('.');
        ext = dot > 0 && dot < name.length - 1 ? name.slice(dot) : '';
        const known = exts.get(ext);
        if (known === undefined) exts.set(ext, ext);
        else ext = known;
        stem = name.slice(0, name.length - ext.length);
      } else if (Array.isArray(e) && e.length === 2 && typeof e[0] === 'string' && typeof e[1] === 'string') {
        [stem, ext] = e;
      } else {
        throw new Error('not a listing');
      }
      files[i] = { path, name, stem, ext, dir, size };
    }
    const answer = { success: true, files };
    if (folder !== null) answer.folder = folder;
    return answer;
  }

  function itemsJson(items) {
    return items.map((a) => (a === undefined ? 'null' : JSON.stringify(a))).join(',');
  }

  // Argument lists are written out as JSON once per list object. The page hands the same frozen
  // list of records to every preview while only the rules change, so a 100,000-record list is
  // not written again on each keystroke.
  const written = new WeakMap();
  function argsJson(args) {
    let text = '[';
    for (let i = 0; i < args.length; i++) {
      const a = args[i];
      if (i > 0) text += ',';
      if (Array.isArray(a) && Object.isFrozen(a)) {
        let t = written.get(a);
        if (t === undefined) {
          t = JSON.stringify(a);
          written.set(a, t);
        }
        text += t;
      } else {
        text += a === undefined ? 'null' : JSON.stringify(a);
      }
    }
    return text + ']';
  }

  let transport = null;
  function call(op, args, columns) {
    if (!transport) {
      transport =
        typeof window.__korvaneTransport === 'function'
          ? lineTransport(window.__korvaneTransport)
          : channelTransport();
    }
    return transport(op, args, columns === true);
  }

  const api = {
    select_folder: () => call('select_folder', []),
    select_files: () => call('select_files', []),
    list_folder: (folderPath, includeSubfolders) =>
      call('list_folder', [folderPath, Boolean(includeSubfolders)]),
    list_files: (paths) => call('list_files', [paths]),
    preview_rename: (files, rules) => call('preview_rename', [files, rules]),
    // The same preview, its rows in columns (see columnsOf) rather than an object each: what the
    // page itself asks for.
    preview_columns: (files, rules) => call('preview_rename', [files, rules], true),
    apply_rename: (items) => call('apply_rename', [items]),
    // The preview whose rows the program keeps (the last one, if it came in the compact form and
    // nothing has come since): a token that names it, or 0. Taken when the user is shown the
    // preview to confirm, so that a preview asked later is never the one applied.
    kept_preview: () => keptPreview,
    // apply_rename of the rows `rows` (their places, ascending) of the kept preview `token`, each
    // with its path and new name as the preview gave them; the program refuses any other token
    // (nothing is renamed then). The same answer as apply_rename of those items.
    apply_preview: (token, rows) => call('apply_preview', [token, rows]),
    open_folder: (folderPath) => call('open_folder', [folderPath]),
    // A run cut short: the runs the program's records tell of, and putting one back or finishing it.
    find_interrupted: (folderPath) =>
      call('find_interrupted', folderPath === undefined ? [] : [folderPath]),
    recover_rename: (id, direction) => call('recover_rename', [id, direction]),
    read_details: (files, groups) => call('read_details', [files, groups]),
    // Cancel during a run: the rename running ends as soon as it safely can.
    stop_rename: () => call('stop_rename', []),
    // The window's close question: whether closing asks the page first, that the page is asking,
    // and that it says to close.
    window_close_guard: (on) => call('window_close_guard', [Boolean(on)]),
    window_close_asked: () => call('window_close_asked', []),
    window_close: () => call('window_close', []),
    // What was last dropped on the window: {folders: [...], files: [...]}.
    window_dropped: () => call('window_dropped', []),
    onProgress(cb) {
      progressListeners.add(cb);
      return () => progressListeners.delete(cb);
    },
  };
  Object.freeze(api);
  Object.defineProperty(window, 'korvane', { value: api, writable: false, configurable: false });
})();
