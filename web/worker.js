// The interpreter's worker. It runs the WebAssembly module as a program that blocks: keys
// and the page's replies come through shared memory (Atomics.wait), and what it shows goes
// to the page as messages. Files live under /files, mirrored to the page's IndexedDB store
// after every change, since the worker's own event loop never runs while the program does.
'use strict';

importScripts('shared.js');
const L = self.morvenixLayout;

let control = null;  // Int32Array: the signal, the key ring, the request words
let mailbox = null;  // Uint8Array: bulk data from the page (uploads, PNG bytes, pixels)
let seen = 0;        // the signal as last taken
let nextRequest = 1;
const replies = new Map();  // request id -> {state, data}

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

// Files: what changes under /files is sent to the page to keep.
const root = L.filesRoot;
function kept(path) {
  return path === root || path.startsWith(root + '/');
}
function sendFile(path) {
  if (!kept(path)) return;
  try {
    const stat = FS.stat(path);
    if (FS.isDir(stat.mode)) {
      post({t: 'fs', op: 'dir', path});
      for (const name of FS.readdir(path)) {
        if (name !== '.' && name !== '..') sendFile(path + '/' + name);
      }
    } else if (FS.isFile(stat.mode)) {
      const data = FS.readFile(path);
      post({t: 'fs', op: 'file', path, data}, [data.buffer]);
    }
  } catch (e) {
    // gone again already: its removal follows
  }
}
function sendRemoval(path) {
  if (kept(path)) post({t: 'fs', op: 'remove', path});
}
function watchFiles() {
  const wrap = (name, after) => {
    const original = FS[name];
    FS[name] = function () {
      const result = original.apply(FS, arguments);
      after.apply(null, arguments);
      return result;
    };
  };
  const real = (p) => {
    try {
      return FS.lookupPath(p, {parent: false}).path;
    } catch (e) {
      return FS.cwd() + '/' + p;
    }
  };
  const absolute = (p) => (p.startsWith('/') ? p : FS.cwd() + '/' + p);
  wrap('write', (stream) => { stream.morvenixWritten = true; });
  wrap('close', (stream) => { if (stream.morvenixWritten && stream.path) sendFile(stream.path); });
  wrap('truncate', (p) => sendFile(real(p)));
  wrap('mkdir', (p) => sendFile(real(p)));
  wrap('rmdir', (p) => sendRemoval(absolute(p)));
  wrap('unlink', (p) => sendRemoval(absolute(p)));
  wrap('rename', (from, to) => {
    sendRemoval(absolute(from));
    sendFile(real(to));
  });
}

function installFiles(files) {
  try { FS.mkdir(root); } catch (e) {}
  for (const f of files.sort((a, b) => a.path.length - b.path.length)) {
    if (!kept(f.path) || f.path === root) continue;
    try {
      if (f.data) FS.writeFile(f.path, f.data);
      else FS.mkdir(f.path);
    } catch (e) {
      console.log('morvenix: could not restore ' + f.path);
    }
  }
  FS.mkdir('/morvenix');
}

// The page's requests, looked at whenever the program looks for keys.
function serveRequest() {
  const code = Atomics.load(control, L.request);
  if (code === 0) return;
  if (code === L.requestUpload) {
    const view = new DataView(mailbox.buffer);
    const nameLength = view.getUint32(0, true), size = view.getUint32(4, true);
    const name = new TextDecoder().decode(mailbox.slice(8, 8 + nameLength));
    const data = mailbox.slice(8 + nameLength, 8 + nameLength + size);
    try {
      FS.writeFile(name, data);
      Atomics.store(control, L.requestResult, 1);
    } catch (e) {
      Atomics.store(control, L.requestResult, -1);
    }
  } else if (code === L.requestProgram) {
    const at = Module._web_program_listing();
    let end = at;
    while (HEAPU8[end] !== 0) ++end;
    post({t: 'program', bytes: HEAPU8.slice(at, end)});
    Atomics.store(control, L.requestResult, 1);
  }
  Atomics.store(control, L.request, 0);
  Atomics.notify(control, L.request);
}

// A reply to one of the worker's own requests lies in the mailbox's second half.
function takeReply() {
  const id = Atomics.load(control, L.replyId);
  if (id === 0) return;
  const reply = replies.get(id);
  if (reply) {
    const size = Math.max(Atomics.load(control, L.replySize), 0);
    reply.state = Atomics.load(control, L.replyState);
    reply.data = mailbox.slice(L.replyOffset, L.replyOffset + size);
  }
  Atomics.store(control, L.replyId, 0);
  Atomics.notify(control, L.replyId);
}

const web = {
  takeKeys(out, capacity) {
    seen = Atomics.load(control, L.signal);
    serveRequest();
    takeReply();
    const write = Atomics.load(control, L.keyWrite);
    let read = Atomics.load(control, L.keyRead);
    let count = 0;
    while (read !== write && count < capacity) {
      HEAP32[(out >> 2) + count] = Atomics.load(control, L.keyRing + (read % L.keyRingSize));
      read = (read + 1) | 0;
      ++count;
    }
    Atomics.store(control, L.keyRead, read);
    return count;
  },
  block(timeout) {
    Atomics.wait(control, L.signal, seen, timeout);
    seen = Atomics.load(control, L.signal);
  },
  postText(cells, row, column, start, end, visible) {
    const copy = HEAPU8.slice(cells, cells + 4000);
    post({t: 'text', cells: copy, cursor: [row, column, start, end, visible]}, [copy.buffer]);
  },
  bell() { post({t: 'bell'}); },
  speaker(on, divisor) { post({t: 'speaker', on, divisor}); },
  postPicture(pixels, width, height, palette) {
    const copy = HEAPU8.slice(pixels, pixels + width * height);
    const colours = HEAPU8.slice(palette, palette + 768);
    post({t: 'picture', pixels: copy, width, height, palette: colours}, [copy.buffer]);
  },
  postTextMode() { post({t: 'textmode'}); },
  requestEncode(pixels, width, height, palette, name) {
    const id = nextRequest++;
    replies.set(id, {state: 0, name});
    const copy = HEAPU8.slice(pixels, pixels + width * height);
    const colours = HEAPU8.slice(palette, palette + 768);
    post({t: 'encode', id, pixels: copy, width, height, palette: colours, name}, [copy.buffer]);
    return id;
  },
  requestDecode(name) {
    let data;
    try {
      data = FS.readFile(name);
    } catch (e) {
      return -1;
    }
    const id = nextRequest++;
    replies.set(id, {state: 0});
    post({t: 'decode', id, data}, [data.buffer]);
    return id;
  },
  // 0 while the page works on it, 1 done, -1 failed. A picture encoded is written here.
  replyState(id) {
    takeReply();
    const reply = replies.get(id);
    if (!reply) return -1;
    if (reply.state === 0) return 0;
    if (reply.name === undefined) return reply.state > 0 ? 1 : -1;
    replies.delete(id);
    if (reply.state < 0) return -1;
    try {
      FS.writeFile(reply.name, reply.data);
      return 1;
    } catch (e) {
      return -1;
    }
  },
  takeDecoded(id, out, capacity) {
    const reply = replies.get(id);
    replies.delete(id);
    if (!reply || reply.state <= 0 || reply.data.length < 4) return -1;
    const view = new DataView(reply.data.buffer);
    const width = view.getUint16(0, true), height = view.getUint16(2, true);
    const size = width * height * 4;
    if (size > capacity || reply.data.length < 4 + size) return -1;
    HEAPU8.set(reply.data.subarray(4, 4 + size), out);
    return (width << 16) | height;
  },
};

self.onmessage = (event) => {
  const d = event.data;
  if (d.t !== 'start') return;
  control = new Int32Array(d.control);
  mailbox = new Uint8Array(d.mailbox);
  self.Module = {
    web,
    print: (text) => console.log(text),
    printErr: (text) => console.log(text),
    preRun: [() => {
      installFiles(d.files);
      FS.writeFile('/morvenix/fonts.bin', new Uint8Array(d.fonts));
      FS.chdir(root);
      watchFiles();
    }],
    onRuntimeInitialized: () => {
      post({t: 'started'});
      let status = 0;
      try {
        status = Module.callMain(d.args);
      } catch (e) {
        status = e && e.status !== undefined ? e.status : 1;
        if (!(e && e.name === 'ExitStatus')) console.log('morvenix: ' + e);
      }
      post({t: 'exit', status});
    },
    onExit: (status) => post({t: 'exit', status}),
  };
  importScripts('morvenix.js');
};
