// The page: draws what the worker posts (the text screen from video memory, or the graphics
// picture) into one canvas, mirrors the text screen as text, turns key presses into entries
// of the worker's key ring, and keeps the files in IndexedDB.
'use strict';
(() => {
  const L = self.morvenixLayout;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen'), context = canvas.getContext('2d');
  const screenText = $('screen-text'), status = $('status');

  // Cell fonts, code page 437 as Unicode, the 16 colours: see web/font_data.cpp.
  const fontBytes = 256 * (8 + 14 + 16);
  let vga = null, font16 = null, unicode = null, colours = null;
  const toCp437 = new Map();

  let worker = null, control = null, mailbox = null;
  const pendingKeys = [];
  const replyQueue = [];
  const uploadQueue = [];
  let db = null;

  // What is shown: the text screen, or the graphics picture.
  const shown = {cells: new Uint8Array(4000).fill(0), cursor: [0, 0, 6, 7, 1], picture: null,
                 dirty: true, blinkOn: true};

  function setStatus(text) { status.textContent = text; }

  // ---- files in IndexedDB: one record per path, data null for a folder ----
  function openStore() {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open('morvenix', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('files', {keyPath: 'path'});
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  function storeAll() {
    return new Promise((resolve, reject) => {
      const request = db.transaction('files').objectStore('files').getAll();
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  function storePut(path, data) {
    db.transaction('files', 'readwrite').objectStore('files').put({path, data});
  }
  function storeRemove(path) {
    const range = IDBKeyRange.bound(path + '/', path + '/\uffff');
    const store = db.transaction('files', 'readwrite').objectStore('files');
    store.delete(path);
    store.delete(range);
  }
  async function refreshFileList() {
    const select = $('files'), chosen = select.value;
    const files = (await storeAll()).filter((f) => f.data);
    select.textContent = '';
    for (const f of files) {
      const option = document.createElement('option');
      option.value = f.path;
      option.textContent = f.path.slice(L.filesRoot.length + 1);
      select.appendChild(option);
    }
    if (files.some((f) => f.path === chosen)) select.value = chosen;
  }
  let listTimer = 0;
  function fileListLater() {
    clearTimeout(listTimer);
    listTimer = setTimeout(refreshFileList, 100);
  }

  // ---- keys ----
  const makeCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, NumpadEnter: 0x1C, ControlLeft: 0x1D, ControlRight: 0x1D,
    KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24,
    KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A,
    Backslash: 0x2B, IntlBackslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F,
    KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35,
    NumpadDivide: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, AltRight: 0x38,
    Space: 0x39, CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40,
    F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46, Home: 0x47,
    Numpad7: 0x47, ArrowUp: 0x48, Numpad8: 0x48, PageUp: 0x49, Numpad9: 0x49,
    NumpadSubtract: 0x4A, ArrowLeft: 0x4B, Numpad4: 0x4B, Numpad5: 0x4C, ArrowRight: 0x4D,
    Numpad6: 0x4D, NumpadAdd: 0x4E, End: 0x4F, Numpad1: 0x4F, ArrowDown: 0x50, Numpad2: 0x50,
    PageDown: 0x51, Numpad3: 0x51, Insert: 0x52, Numpad0: 0x52, Delete: 0x53,
    NumpadDecimal: 0x53, F11: 0x57, F12: 0x58,
  };
  let rightShift = false, leftShift = false;
  function shiftState(event) {
    let s = 0;
    if (event.shiftKey) s |= rightShift && !leftShift ? 0x01 : 0x02;
    if (event.ctrlKey) s |= 0x04;
    if (event.altKey) s |= 0x08;
    return s;
  }
  function entry(kind, ch, make, shift) {
    return ((kind << 24) | (shift << 16) | (make << 8) | ch) | 0;
  }
  function pushKeys() {
    if (!control) return;
    let write = Atomics.load(control, L.keyWrite);
    const read = Atomics.load(control, L.keyRead);
    let put = 0;
    while (pendingKeys.length > 0 && ((write - read) | 0) < L.keyRingSize) {
      Atomics.store(control, L.keyRing + ((write >>> 0) % L.keyRingSize), pendingKeys.shift());
      write = (write + 1) | 0;
      ++put;
    }
    if (put === 0) return;
    Atomics.store(control, L.keyWrite, write);
    signal();
  }
  function signal() {
    Atomics.add(control, L.signal, 1);
    Atomics.notify(control, L.signal);
  }
  // Text typed as keys: each byte its character, a line feed Enter.
  function typeText(bytes) {
    for (const b of bytes) {
      if (b === 10) pendingKeys.push(entry(L.keyScan, 0, 0x1C, 0));
      else if (b !== 13) pendingKeys.push(entry(L.keyChar, b, 0, 0));
    }
    pushKeys();
  }
  function keyDown(event) {
    const target = event.target;
    if (target && (target.id === 'share-link' || target.tagName === 'SELECT')) return;
    if (event.code === 'ShiftRight') rightShift = true;
    if (event.code === 'ShiftLeft') leftShift = true;
    if (event.metaKey) return;
    const make = makeCodes[event.code] || 0;
    const shift = shiftState(event);
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    const plain = (!event.ctrlKey && !event.altKey) || altGraph;
    let ch = -1;
    if (plain && event.key.length === 1) ch = toCp437.has(event.key) ? toCp437.get(event.key) : -1;
    if (ch >= 0) {
      pendingKeys.push(entry(L.keyChar, ch, make, shift & ~0x0C));
    } else if (make !== 0) {
      pendingKeys.push(entry(L.keyScan, 0, make, shift));
    } else {
      return;
    }
    event.preventDefault();
    sound.start();
    shown.blinkOn = true;
    pushKeys();
  }
  function keyUp(event) {
    if (event.code === 'ShiftRight') rightShift = false;
    if (event.code === 'ShiftLeft') leftShift = false;
  }

  // ---- sound: the PC speaker as a square wave, once a key has let the page make sound ----
  const sound = {
    context: null, oscillator: null,
    start() {
      if (this.context || !self.AudioContext) return;
      this.context = new AudioContext();
      this.gain = this.context.createGain();
      this.gain.gain.value = 0.05;
      this.gain.connect(this.context.destination);
    },
    tone(hz) {
      this.silence();
      if (!this.context) return;
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.oscillator.frequency.value = hz;
      this.oscillator.connect(this.gain);
      this.oscillator.start();
    },
    silence() {
      if (this.oscillator) this.oscillator.stop();
      this.oscillator = null;
    },
    // The timer's divisor of the PC's 1193180 Hz clock; 0 counts as 65536.
    speaker(on, divisor) {
      if (on) this.tone(1193180 / (divisor || 65536));
      else this.silence();
    },
    bell() {
      if (!this.context || this.oscillator) return;
      this.tone(800);
      setTimeout(() => this.silence(), 120);
    },
  };

  // ---- drawing ----
  const image = context.createImageData(640, 400);
  const pixels32 = new Uint32Array(image.data.buffer);
  let colour32 = [];
  function drawText() {
    if (canvas.width !== 640 || canvas.height !== 400) {
      canvas.width = 640;
      canvas.height = 400;
    }
    const cells = shown.cells;
    const [row, column, start, end, visible] = shown.cursor;
    for (let r = 0; r < 25; ++r) {
      for (let c = 0; c < 80; ++c) {
        const at = (r * 80 + c) * 2;
        const ch = cells[at], attribute = cells[at + 1];
        const fg = colour32[attribute & 15], bg = colour32[attribute >> 4];
        let cursorFrom = 16, cursorTo = -1;
        if (r === row && c === column && visible && shown.blinkOn && start <= end) {
          cursorFrom = Math.min(start * 2, 15);
          cursorTo = Math.min(end * 2 + 1, 15);
        }
        for (let y = 0; y < 16; ++y) {
          let bits = font16[ch * 16 + y];
          if (y >= cursorFrom && y <= cursorTo) bits = 0xFF;
          let p = (r * 16 + y) * 640 + c * 8;
          for (let x = 0x80; x !== 0; x >>= 1) pixels32[p++] = bits & x ? fg : bg;
        }
      }
    }
    context.putImageData(image, 0, 0);
  }
  function drawPicture() {
    const p = shown.picture;
    if (canvas.width !== p.width || canvas.height !== p.height) {
      canvas.width = p.width;
      canvas.height = p.height;
    }
    const out = context.createImageData(p.width, p.height);
    const to = new Uint32Array(out.data.buffer);
    const rgba = new Uint32Array(256);
    for (let i = 0; i < 256; ++i)
      rgba[i] = 0xFF000000 | (p.palette[3 * i + 2] << 16) | (p.palette[3 * i + 1] << 8) |
                p.palette[3 * i];
    for (let i = 0; i < p.pixels.length; ++i) to[i] = rgba[p.pixels[i]];
    context.putImageData(out, 0, 0);
  }
  function mirrorText() {
    const lines = [];
    for (let r = 0; r < 25; ++r) {
      let line = '';
      for (let c = 0; c < 80; ++c) line += unicode[shown.cells[(r * 80 + c) * 2]];
      lines.push(line.replace(/\s+$/, ''));
    }
    screenText.textContent = lines.join('\n');
  }
  let lastBlink = 0;
  function frame(now) {
    if (now - lastBlink > 267) {
      lastBlink = now;
      shown.blinkOn = !shown.blinkOn;
      if (!shown.picture) shown.dirty = true;
    }
    if (shown.dirty && vga) {
      shown.dirty = false;
      if (shown.picture) drawPicture();
      else drawText();
    }
    pushKeys();
    requestAnimationFrame(frame);
  }

  // ---- the worker's requests: PNG files through the canvas ----
  function reply(id, state, bytes) {
    replyQueue.push({id, state, bytes});
    sendReplies();
  }
  function sendReplies() {
    while (replyQueue.length > 0 && Atomics.load(control, L.replyId) === 0) {
      const r = replyQueue.shift();
      const size = r.bytes ? Math.min(r.bytes.length, L.mailboxBytes - L.replyOffset) : 0;
      if (r.bytes) mailbox.set(r.bytes.subarray(0, size), L.replyOffset);
      Atomics.store(control, L.replyState, r.state);
      Atomics.store(control, L.replySize, size);
      Atomics.store(control, L.replyId, r.id);
      signal();
    }
    if (replyQueue.length > 0) setTimeout(sendReplies, 5);
  }
  function encode(m) {
    const c = document.createElement('canvas');
    c.width = m.width;
    c.height = m.height;
    const g = c.getContext('2d');
    const out = g.createImageData(m.width, m.height);
    for (let i = 0; i < m.pixels.length; ++i) {
      const k = m.pixels[i] * 3;
      out.data.set([m.palette[k], m.palette[k + 1], m.palette[k + 2], 255], i * 4);
    }
    g.putImageData(out, 0, 0);
    c.toBlob(async (blob) => {
      if (!blob) return reply(m.id, -1, null);
      reply(m.id, 1, new Uint8Array(await blob.arrayBuffer()));
    }, 'image/png');
  }
  async function decode(m) {
    try {
      const bitmap = await createImageBitmap(new Blob([m.data]), {
        premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
      const c = document.createElement('canvas');
      c.width = bitmap.width;
      c.height = bitmap.height;
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      const data = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
      const bytes = new Uint8Array(4 + data.length);
      new DataView(bytes.buffer).setUint16(0, bitmap.width, true);
      new DataView(bytes.buffer).setUint16(2, bitmap.height, true);
      bytes.set(data, 4);
      reply(m.id, 1, bytes);
    } catch (e) {
      reply(m.id, -1, null);
    }
  }

  // ---- the page's requests: uploads and the program's text ----
  function request(code, fill) {
    uploadQueue.push({code, fill});
    sendRequests();
  }
  function sendRequests() {
    while (uploadQueue.length > 0 && Atomics.load(control, L.request) === 0) {
      const r = uploadQueue.shift();
      if (r.fill) r.fill();
      Atomics.store(control, L.requestResult, 0);
      Atomics.store(control, L.request, r.code);
      signal();
    }
    if (uploadQueue.length > 0) setTimeout(sendRequests, 10);
  }
  function upload(path, bytes) {
    request(L.requestUpload, () => {
      const name = new TextEncoder().encode(path);
      const view = new DataView(mailbox.buffer);
      view.setUint32(0, name.length, true);
      view.setUint32(4, bytes.length, true);
      mailbox.set(name, 8);
      mailbox.set(bytes, 8 + name.length);
    });
  }

  function base64url(bytes) {
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(text) {
    const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(s, (c) => c.charCodeAt(0));
  }
  // A shared program: its numbered lines typed at the prompt, so that it is stored and shown
  // there; any other line is left out, so nothing of it runs by itself.
  function sharedProgram() {
    const text = new URLSearchParams(location.search).get('program');
    if (!text) return null;
    let bytes;
    try {
      bytes = fromBase64url(text);
    } catch (e) {
      setStatus('The program in this link cannot be read.');
      return null;
    }
    const lines = [];
    let line = [];
    for (const b of [...bytes, 10]) {
      if (b === 10) {
        const start = line.findIndex((c) => c !== 32 && c !== 9);
        if (start >= 0 && line[start] >= 48 && line[start] <= 57) lines.push(...line, 10);
        line = [];
      } else if (b !== 13) {
        line.push(b);
      }
    }
    return lines;
  }

  function onMessage(event) {
    const m = event.data;
    switch (m.t) {
      case 'text':
        shown.cells = m.cells;
        shown.cursor = m.cursor;
        shown.blinkOn = true;
        if (!shown.picture) shown.dirty = true;
        mirrorText();
        break;
      case 'picture':
        shown.picture = m;
        shown.dirty = true;
        break;
      case 'textmode':
        shown.picture = null;
        shown.dirty = true;
        break;
      case 'fs':
        if (m.op === 'file') storePut(m.path, m.data);
        else if (m.op === 'dir') storePut(m.path, null);
        else storeRemove(m.path);
        fileListLater();
        break;
      case 'encode':
        encode(m);
        break;
      case 'decode':
        decode(m);
        break;
      case 'program': {
        const link = new URL(location.href);
        link.search = '';
        link.searchParams.set('program', base64url(m.bytes));
        const field = $('share-link');
        field.value = link.href;
        field.hidden = false;
        if (navigator.clipboard) navigator.clipboard.writeText(link.href).catch(() => {});
        setStatus('Link to this program below.');
        break;
      }
      case 'started':
        setStatus('');
        break;
      case 'exit':
        setStatus('The session has ended (status ' + m.status + '). Restart begins a new one.');
        break;
      case 'bell':
        sound.bell();
        break;
      case 'speaker':
        sound.speaker(m.on, m.divisor);
        break;
    }
  }

  async function start() {
    if (worker) worker.terminate();
    control = new Int32Array(new SharedArrayBuffer(L.controlWords * 4));
    mailbox = new Uint8Array(new SharedArrayBuffer(L.mailboxBytes));
    replyQueue.length = uploadQueue.length = pendingKeys.length = 0;
    shown.picture = null;
    shown.dirty = true;
    const files = await storeAll();
    worker = new Worker('worker.js');
    worker.onmessage = onMessage;
    worker.onerror = (e) => setStatus('The interpreter stopped: ' + e.message);
    worker.postMessage({t: 'start', control: control.buffer, mailbox: mailbox.buffer, files,
                        fonts: vga.slice(0, fontBytes).buffer, args: []});
  }

  function focusScreen() { canvas.focus({preventScroll: true}); }

  async function main() {
    if (!self.crossOriginIsolated) {
      setStatus('This page needs a server that sends the cross-origin isolation headers ' +
                '(Cross-Origin-Opener-Policy: same-origin, Cross-Origin-Embedder-Policy: ' +
                'require-corp).');
      return;
    }
    vga = new Uint8Array(await (await fetch('vga.bin')).arrayBuffer());
    font16 = vga.subarray(256 * 22, fontBytes);
    const codes = new DataView(vga.buffer, fontBytes, 512);
    unicode = [];
    for (let i = 0; i < 256; ++i) {
      const ch = String.fromCharCode(codes.getUint16(i * 2, true));
      unicode.push(ch);
      if (i >= 32 && !toCp437.has(ch)) toCp437.set(ch, i);
    }
    colour32 = [];
    for (let i = 0; i < 16; ++i) {
      const k = fontBytes + 512 + i * 3;
      colour32.push((0xFF000000 | (vga[k + 2] << 16) | (vga[k + 1] << 8) | vga[k]) >>> 0);
    }
    db = await openStore();
    document.addEventListener('keydown', keyDown);
    document.addEventListener('keyup', keyUp);
    for (const b of document.querySelectorAll('nav button'))
      b.addEventListener('click', () => setTimeout(focusScreen, 0));
    canvas.addEventListener('blur', () => setTimeout(() => {
      const a = document.activeElement;
      if (!a || a === document.body) focusScreen();
    }, 0));
    $('run').onclick = () => typeText(new TextEncoder().encode('run\n'));
    $('break').onclick = () => {
      pendingKeys.push(entry(L.keyScan, 0, 0x2E, 0x04));
      pushKeys();
    };
    $('share').onclick = () => request(L.requestProgram, null);
    $('upload').onclick = () => $('upload-file').click();
    $('upload-file').onchange = async () => {
      for (const file of $('upload-file').files) {
        const bytes = new Uint8Array(await file.arrayBuffer());
        const path = L.filesRoot + '/' + file.name;
        storePut(path, bytes);
        upload(path, bytes);
      }
      $('upload-file').value = '';
      fileListLater();
      focusScreen();
    };
    $('download').onclick = async () => {
      const path = $('files').value;
      const file = (await storeAll()).find((f) => f.path === path && f.data);
      if (!file) return;
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([file.data]));
      a.download = path.slice(path.lastIndexOf('/') + 1);
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    };
    $('restart').onclick = () => start();
    await refreshFileList();
    await start();
    const program = sharedProgram();
    if (program) typeText(program);
    focusScreen();
    requestAnimationFrame(frame);
  }
  main().catch((e) => setStatus('The page could not start: ' + e));
})();
