// The door's calls into the worker (interface.h), as an emscripten JavaScript library. The
// worker's own state is `kbWeb` (worker.js); kb_web_yield and the console's read give the worker
// back to its event loop through ASYNCIFY, which unwinds the program's stack and winds it up
// again.
mergeInto(LibraryManager.library, {
  kb_web_size: function (w, h, click) {
    HEAP32[w >> 2] = kbWeb.width;
    HEAP32[h >> 2] = kbWeb.height;
    HEAP32[click >> 2] = kbWeb.doubleClick;
  },

  // 64 bytes a record: ten int32 fields, then 24 bytes of UTF-8 text.
  kb_web_take: function (out, max) {
    var n = 0;
    while (n < max && kbWeb.events.length) {
      var e = kbWeb.events.shift();
      var p = out + 64 * n;
      var fields = [e.kind, 0, e.x | 0, e.y | 0, e.button | 0, e.clicks | 0, e.vk | 0,
                    e.mods | 0, e.repeat ? 1 : 0, e.time >>> 0];
      for (var i = 0; i < 10; i++) HEAP32[(p >> 2) + i] = fields[i];
      HEAPU8.fill(0, p + 40, p + 64);
      if (e.text) HEAPU8.set(new TextEncoder().encode(e.text).subarray(0, 23), p + 40);
      n++;
    }
    return n;
  },

  // The one hand-back of the library's waits (system.cpp's yield): one turn of the event loop,
  // or a pause of `ms`.
  kb_web_yield: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      if (ms > 0) setTimeout(wakeUp, ms); else kbWeb.turn(wakeUp);
    });
  },

  kb_web_show_all: function () { kbWeb.showAll(); },

  kb_web_caption: function (text) { kbWeb.post({ titel: UTF8ToString(text) }); },

  kb_web_lend: function (pixels, stride, rows, win) {
    kbWeb.lent[pixels] = { stride: stride, rows: rows, win: win, width: 0, height: 0 };
  },

  kb_web_unlend: function (pixels) { delete kbWeb.lent[pixels]; },

  kb_web_present: function (win, pixels, stride, width, height, x, y, w, h) {
    var lent = kbWeb.lent[pixels];
    if (lent) lent.width = width, lent.height = height;
    kbWeb.present(pixels, stride, width, height, x, y, w, h);
  },

  kb_web_dialog: function (type, caption, text, left, top, width, height) {
    kbWeb.dialogOpen = true;
    kbWeb.post({ dialog: { art: UTF8ToString(type), titel: UTF8ToString(caption),
                           text: UTF8ToString(text), links: left, oben: top, breite: width,
                           hoehe: height } });
  },

  kb_web_dialog_open: function () { return kbWeb.dialogOpen ? 1 : 0; },

  kb_web_now: function () { return performance.timeOrigin + performance.now(); },

  kb_web_decimal: function () { return kbWeb.decimal.charCodeAt(0); },

  kb_web_program: function (out, size) {
    return stringToUTF8(kbWeb.program, out, size);
  },

  // Console input: a read of standard input waits for the page's next line, the picture shown.
  fd_read__deps: ['$SYSCALLS'],
  fd_read: function (fd, iov, iovcnt, pnum) {
    if (fd !== 0) {
      var stream = SYSCALLS.getStreamFromFD(fd);
      HEAP32[pnum >> 2] = SYSCALLS.doReadv(stream, iov, iovcnt);
      return 0;
    }
    var fill = function () {
      var num = 0;
      for (var i = 0; i < iovcnt && kbWeb.input.length; i++) {
        var ptr = HEAP32[(iov + 8 * i) >> 2], len = HEAP32[(iov + 8 * i + 4) >> 2];
        var n = Math.min(len, kbWeb.input.length);
        HEAPU8.set(kbWeb.input.subarray(0, n), ptr);
        kbWeb.input = kbWeb.input.subarray(n);
        num += n;
      }
      HEAP32[pnum >> 2] = num;
      return 0;
    };
    if (kbWeb.input.length) return fill();
    return Asyncify.handleSleep(function (wakeUp) {
      kbWeb.showAll();
      kbWeb.post({ liest: true });
      kbWeb.onInput = function () {
        kbWeb.onInput = null;
        wakeUp(fill());
      };
    });
  },

  // Console output reaches the page as it is written, not line by line.
  fd_write__deps: ['$SYSCALLS'],
  fd_write: function (fd, iov, iovcnt, pnum) {
    if (fd !== 1 && fd !== 2) {
      var stream = SYSCALLS.getStreamFromFD(fd);
      HEAP32[pnum >> 2] = SYSCALLS.doWritev(stream, iov, iovcnt);
      return 0;
    }
    var num = 0, parts = [];
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAP32[(iov + 8 * i) >> 2], len = HEAP32[(iov + 8 * i + 4) >> 2];
      parts.push(HEAPU8.slice(ptr, ptr + len));
      num += len;
    }
    kbWeb.post({ ausgabe: parts, kanal: fd });
    HEAP32[pnum >> 2] = num;
    return 0;
  },
});
