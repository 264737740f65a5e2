// The worker's side of the page: the program's module, its console and the state the door's
// calls (door.js) read. The page puts `kbStart` before this text (the canvas's size and the
// program's name) and the program's own JavaScript after it, and speaks to it in messages.
var kbWeb = (function () {
  var channel = new MessageChannel(), turns = [];
  channel.port1.onmessage = function () { var t = turns.shift(); if (t) t(); };
  var web = {
    width: kbStart.width, height: kbStart.height, doubleClick: kbStart.doubleClick,
    decimal: kbStart.decimal, program: kbStart.program,
    events: [], input: new Uint8Array(0), lent: {}, ended: false, dialogOpen: false,
    onInput: null,
    post: function (m, transfer) { self.postMessage(m, transfer || []); },
    // One turn of the event loop, without a timer's clamping: messages that came run first.
    turn: function (f) { turns.push(f); channel.port2.postMessage(0); },
    present: function (pixels, stride, width, height, x, y, w, h) {
      var out = new Uint8ClampedArray(w * h * 4), o = new Uint32Array(out.buffer), i = 0;
      var src = HEAPU32, base = pixels >> 2;
      for (var r = 0; r < h; r++) {
        var row = base + (y + r) * stride + x;
        for (var c = 0; c < w; c++) {
          var p = src[row + c]; // 0x00RRGGBB to the canvas's R, G, B, A bytes
          o[i++] = 0xFF000000 | (p & 0xFF00) | ((p >>> 16) & 0xFF) | ((p & 0xFF) << 16);
        }
      }
      web.post({ bild: { x: x, y: y, w: w, h: h, breite: width, hoehe: height, daten: out } },
               [out.buffer]);
    },
    // The whole picture of every window the page shows, drawn or not since its last present.
    showAll: function () {
      for (var key in web.lent) {
        var l = web.lent[key];
        if (l.width > 0 && l.height > 0)
          web.present(Number(key), l.stride, l.width, l.height, 0, 0, l.width, l.height);
      }
    },
    end: function (m) {
      if (web.ended) return;
      web.ended = true;
      web.post({ ende: m });
    },
  };
  self.onmessage = function (m) {
    var d = m.data;
    if (d.ereignis) {
      web.events.push(d.ereignis);
    } else if (d.zeile !== undefined) {
      var bytes = new TextEncoder().encode(d.zeile), all = new Uint8Array(web.input.length + bytes.length);
      all.set(web.input);
      all.set(bytes, web.input.length);
      web.input = all;
      if (web.onInput) web.onInput();
    } else if (d.groesse) {
      web.width = d.groesse[0];
      web.height = d.groesse[1];
      web.events.push({ kind: 8, x: web.width, y: web.height });
    } else if (d.dialogFertig) {
      web.dialogOpen = false;
    }
  };
  var crash = function (what) { web.end({ absturz: String(what) }); };
  self.addEventListener('error', function (e) {
    if (web.ended) { e.preventDefault(); return; }
    crash(e.error && e.error.stack ? e.error.stack : e.message);
  });
  self.addEventListener('unhandledrejection', function (e) {
    if (web.ended) { e.preventDefault(); return; }
    crash(e.reason);
  });
  return web;
})();

var Module = {
  thisProgram: kbStart.program,
  arguments: kbStart.args || [],
  onExit: function (status) { kbWeb.end({ status: status }); },
  onAbort: function (what) { kbWeb.end({ absturz: String(what) }); },
  // A main that waited once returns to no caller that would end the program: its end is
  // awaited here, right after the start.
  postRun: [function () {
    if (typeof Asyncify !== 'undefined' && Asyncify.currData)
      Asyncify.whenDone().then(function (status) { exit(status); },
                               function (e) { kbWeb.end({ absturz: String(e) }); });
  }],
};
