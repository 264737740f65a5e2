"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe (NUL-separated
JSON on the child's fds 3 and 4): enough to open a page headless, give it trusted input and take
pictures of its canvas. No package needed.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile

from browser import KEYS, Browser, end_browser


class Chromium(Browser):
    name = "chromium"

    def __init__(self, width=1280, height=800, extra=(), env=None):
        self.browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if not self.browser:
            raise FileNotFoundError("chromium")
        # In /tmp itself: Chromium puts its singleton socket under TMPDIR, and a socket's path
        # has at most 107 bytes, which a build folder's TMPDIR may already take.
        self.profile = tempfile.mkdtemp(prefix="kbweb-", dir="/tmp")
        flags = ["--headless=new", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                 "--window-size=%d,%d" % (width, height)] + list(extra)
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()

        def fds():
            os.dup2(to_r, 3)
            os.dup2(from_w, 4)
        self.log_path = os.path.join(self.profile, "chromium.log")
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen([self.browser] + flags + ["about:blank"], preexec_fn=fds,
                                         pass_fds=(3, 4), stdout=subprocess.DEVNULL, stderr=log,
                                         env=dict(os.environ, TMPDIR=self.profile, **(env or {})))
        os.close(to_r)
        os.close(from_w)
        self.out = os.fdopen(to_w, "wb", buffering=0)
        self.inp = os.fdopen(from_r, "rb", buffering=0)
        self.pending = b""
        self.events = []
        self.next_id = 0
        self.session = None
        self.pressed = False

    def version(self):
        return self.call("Browser.getVersion", session=False)["product"]

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        s = self.session if session is None else session
        if s:
            msg["sessionId"] = s
        self.out.write(json.dumps(msg).encode() + b"\0")
        my = self.next_id
        m = self.wait(lambda m: m.get("id") == my)
        if "error" in m:
            raise RuntimeError("%s: %s" % (method, m["error"]))
        return m.get("result", {})

    def wait(self, match):
        for i, m in enumerate(self.events):
            if match(m):
                return self.events.pop(i)
        while True:
            while b"\0" in self.pending:
                raw, self.pending = self.pending.split(b"\0", 1)
                m = json.loads(raw)
                if match(m):
                    return m
                if "method" in m:
                    self.events.append(m)
            chunk = self.inp.read(1 << 20)
            if not chunk:
                with open(self.log_path, errors="replace") as log:
                    raise RuntimeError("chromium went away: " + log.read()[-2000:])
            self.pending += chunk

    def new_page(self, width, height):
        """A blank page with a viewport of that many CSS pixels, this session's from now on."""
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def open(self, url, width, height):
        self.new_page(width, height)
        self.call("Page.navigate", {"url": url})
        self.wait(lambda m: m.get("method") == "Page.loadEventFired")

    def js(self, expression):
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError(json.dumps(r["exceptionDetails"])[:800])
        return r["result"].get("value")

    def mouse(self, kind, x, y, button="left", buttons=1, clicks=1):
        self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": button,
                                               "buttons": buttons, "clickCount": clicks})

    def key(self, key, code, vk, text=None, modifiers=0):
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": vk, "modifiers": modifiers})

    def type(self, text):
        self.call("Input.insertText", {"text": text})

    def german(self):
        self.call("Emulation.setLocaleOverride", {"locale": "de-DE"})
        self.call("Emulation.setUserAgentOverride",
                  {"userAgent": self.js("navigator.userAgent"), "acceptLanguage": "de-DE"})

    def viewport(self, width, height, scale=1):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": False})

    def reload(self):
        self.call("Page.reload", {"ignoreCache": True})
        self.wait(lambda m: m.get("method") == "Page.loadEventFired")

    def pointer(self, action, x, y, clicks=1, button="left"):
        kind = {"down": "mousePressed", "move": "mouseMoved", "up": "mouseReleased"}[action]
        if action != "move":
            self.pressed = action == "down"
        flag = {"left": 1, "right": 2, "middle": 4}[button] if self.pressed else 0
        self.mouse(kind, x, y, button=button, buttons=flag, clicks=clicks)

    def touch(self, action, x, y):
        kind = {"down": "touchStart", "move": "touchMove", "up": "touchEnd"}[action]
        points = [] if action == "up" else [{"x": x, "y": y}]
        self.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def tap(self, name):
        key, code, vk, text = KEYS[name][0]
        self.key(key, code, vk, text=text)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        end_browser(self, lambda: self.call("Browser.close", session=False))
