// What the page and the worker agree on: the words of the control array (an Int32Array
// over a SharedArrayBuffer) and the halves of the mailbox. Key entries are the character
// (bits 0-7), the PC make code (8-15), the BIOS shift state (16-23) and the kind (24-31:
// 1 the character the keyboard layout gave, 2 a key by its make code alone).
'use strict';
self.morvenixLayout = {
  signal: 0,         // bumped by the page whenever it has put anything in place
  keyWrite: 1,       // entries written by the page
  keyRead: 2,        // entries taken by the worker
  request: 3,        // the page's request, 0 when none waits
  requestResult: 4,  // 1 done, -1 failed
  replyId: 5,        // the worker's request that the reply answers, 0 when none waits
  replyState: 6,     // 1 done, -1 failed
  replySize: 7,      // bytes of the reply in the mailbox
  keyRing: 16,
  keyRingSize: 256,
  controlWords: 16 + 256,
  requestUpload: 1,   // the mailbox holds a name's length, the size, the name, the bytes
  requestProgram: 2,  // the program's text is wanted, as a message
  mailboxBytes: 8 << 20,
  replyOffset: 4 << 20,  // the second half of the mailbox holds replies
  keyChar: 1,
  keyScan: 2,
  filesRoot: '/files',
};
