"""A small client of WebDriver BiDi, which Firefox speaks on --remote-debugging-port (JSON over
a WebSocket): enough to open a page headless, give it trusted input (input.performActions) and
read its canvas. The WebSocket's client side is below; no package needed.
"""
import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading

from browser import KEYS, WebDriverInput, end_browser


class WebSocket:
    """The client side of RFC 6455, text frames only, as the browser's end needs it."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        self.pending = b""
        while b"\r\n\r\n" not in self.pending:
            self.pending += self.read()
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("no WebSocket: " + head.decode(errors="replace"))

    def read(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise EOFError("the browser closed its end")
        return chunk

    def take(self, n):
        while len(self.pending) < n:
            self.pending += self.read()
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def send(self, text):
        data, mask = text.encode(), os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack(">BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack(">BBH", 0x81, 0xFE, n)
        else:
            head = struct.pack(">BBQ", 0x81, 0xFF, n)
        # A client masks every frame it sends.
        words = (n + 3) // 4
        key = int.from_bytes(mask * words, "big")
        masked = int.from_bytes(data.ljust(4 * words, b"\0"), "big") ^ key
        self.sock.sendall(head + mask + masked.to_bytes(4 * words, "big")[:n])

    def receive(self):
        message = b""
        while True:
            b0, b1 = self.take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self.take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.take(8))[0]
            payload, op = self.take(n), b0 & 0x0F
            if op == 8:
                raise EOFError("the browser closed the WebSocket")
            if op in (9, 10):  # ping, pong: the browser sends none unasked
                continue
            message += payload
            if b0 & 0x80:
                return message.decode()


class Firefox(WebDriverInput):
    name = "firefox"
    # Its WebDriver keys reach a focused button but never press it; a real Enter does.
    keys_press_buttons = False

    def __init__(self, width=1600, height=1200):
        self.browser = shutil.which("firefox-esr") or shutil.which("firefox")
        if not self.browser:
            raise FileNotFoundError("firefox")
        self.profile = tempfile.mkdtemp(prefix="kbweb-ff-", dir="/tmp")
        # A German pupil's Firefox: its languages give the decimal comma.
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            prefs.write('user_pref("intl.accept_languages", "de-DE, de");\n')
        self.log_path = os.path.join(self.profile, "firefox.log")
        self.proc = subprocess.Popen(
            [self.browser, "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port=0", "--window-size=%d,%d" % (width, height), "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
        # Firefox says where it listens on stderr; the rest of stderr goes to the log.
        address = None
        log = open(self.log_path, "ab")
        for line in self.proc.stderr:
            log.write(line)
            m = re.search(rb"WebDriver BiDi listening on ws://([\d.]+):(\d+)", line)
            if m:
                address = m.group(1).decode(), int(m.group(2))
                break
        if not address:
            log.close()
            self.close()
            raise RuntimeError("firefox did not start")
        threading.Thread(target=self.drain, args=(log,), daemon=True).start()
        self.ws = WebSocket(address[0], address[1], "/session")
        self.next_id = 0
        self.events = []
        self.caps = self.call("session.new", {"capabilities": {}})["capabilities"]
        self.context = None

    def drain(self, log):
        for line in self.proc.stderr:
            log.write(line)
        log.close()

    def version(self):
        return "Firefox " + self.caps["browserVersion"]

    def call(self, method, params=None):
        self.next_id += 1
        my = self.next_id
        self.ws.send(json.dumps({"id": my, "method": method, "params": params or {}}))
        while True:
            m = json.loads(self.ws.receive())
            if m.get("id") == my:
                break
            if m.get("type") == "event":
                self.events.append(m)
        if m.get("type") == "error":
            raise RuntimeError("%s: %s %s" % (method, m.get("error"), m.get("message")))
        return m["result"]

    def open(self, url, width, height):
        self.context = self.call("browsingContext.getTree", {})["contexts"][0]["context"]
        self.viewport(width, height)
        self.call("browsingContext.navigate", {"context": self.context, "url": url,
                                               "wait": "complete"})

    def viewport(self, width, height, scale=1):
        self.call("browsingContext.setViewport", {"context": self.context, "viewport":
                                                  {"width": width, "height": height},
                                                  "devicePixelRatio": scale})

    def reload(self):
        self.call("browsingContext.reload", {"context": self.context,
                                             "wait": "complete"})

    def js(self, expression):
        r = self.call("script.evaluate", {
            "expression": "(async () => JSON.stringify(await (%s)))()" % expression,
            "target": {"context": self.context}, "awaitPromise": True})
        if r["type"] == "exception":
            raise RuntimeError(json.dumps(r["exceptionDetails"])[:800])
        v = r["result"]
        return json.loads(v["value"]) if v["type"] == "string" else None

    def actions(self, source):
        self.call("input.performActions", {"context": self.context, "actions": [source]})

    def tap(self, name):
        self.keys([KEYS[name][1]])

    def type(self, text):
        self.keys(list(text))

    def screenshot(self, path):
        data = self.call("browsingContext.captureScreenshot", {"context": self.context})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        end_browser(self, lambda: self.call("browser.close", {}))
