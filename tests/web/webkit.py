"""WebKitGTK, the engine of Safari (WebCore, JavaScriptCore and its WebAssembly), in its small
browser, on an Xvfb of its own, driven by WebKitWebDriver: classic WebDriver, JSON over HTTP,
which urllib speaks. Trusted input through WebDriver's actions. WebKitGTK stands for Safari's
engine here, not for Safari itself (its own window, network and Apple's platform).
"""
import base64
import glob
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from browser import KEYS, WebDriverInput, end_process

SCREEN = (1920, 1200)  # the private X server's screen: room for the largest page


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebKit(WebDriverInput):
    name = "webkit"

    def __init__(self):
        driver = shutil.which("WebKitWebDriver")
        shell = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
        if not driver or not shell or not all(map(shutil.which, ("Xvfb", "setxkbmap", "xdotool"))):
            raise FileNotFoundError("WebKitGTK (WebKitWebDriver, its MiniBrowser, Xvfb, setxkbmap,"
                                    " xdotool)")
        self.work = tempfile.mkdtemp(prefix="kbweb-wk-", dir="/tmp")
        self.log = open(os.path.join(self.work, "webkit.log"), "ab")
        self.xvfb = self.driver = None
        self.session = None
        # Xvfb writes its display number to the pipe once it accepts connections.
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                      "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=self.log, stderr=self.log)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            self.close()
            raise RuntimeError("Xvfb reported no display")
        self.display = ":" + number.decode().strip()
        # A German pupil's desktop: the locale, from which the browser takes its language, and
        # the keyboard's layout (below).
        self.env = env = dict(os.environ, DISPLAY=self.display, LANG="de_DE.UTF-8",
                              LANGUAGE="de_DE:de", XDG_RUNTIME_DIR=self.work, HOME=self.work)
        env.pop("LC_ALL", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.port = free_port()
        self.driver = subprocess.Popen([driver, "--port=%d" % self.port],
                                       stdout=self.log, stderr=self.log, env=env)
        self.proc = self.driver  # the small browser runs below it
        end = time.monotonic() + 20
        while True:
            try:
                self.request("GET", "/status")
                break
            except OSError:
                if time.monotonic() > end:
                    self.close()
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.05)
        caps = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": shell[-1], "args": ["--automation"]}}}})
        self.session = "/session/" + caps["sessionId"]
        # Set while the browser runs: a layout set before it started gave no AltGr level here.
        subprocess.run(["setxkbmap", "-display", self.display, "de"], check=True,
                       stdout=self.log, stderr=self.log)
        self.product = "WebKitGTK %s" % caps["capabilities"]["browserVersion"]

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data,
                                     method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=60) as f:
                return json.loads(f.read())["value"]
        except urllib.error.HTTPError as e:
            v = json.loads(e.read()).get("value", {})
            raise RuntimeError("%s %s: %s %s" % (method, path, v.get("error"),
                                                 v.get("message", "")[:800]))

    def crashed(self):
        # WebKitGTK 2.50's web process dies now and then (SIGILL, an assertion of WebKit's own)
        # when a page stops or reloads a worker that pumps: about once in sixty here.
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return "WebProcess CRASHED" if b"WebProcess CRASHED" in f.read() else None

    def call(self, method, path, body=None):
        return self.request(method, self.session + path, body)

    def version(self):
        return self.product

    def open(self, url, width, height):
        self.viewport(width, height)
        self.call("POST", "/url", {"url": url})

    def viewport(self, width, height, scale=1):
        if scale != 1:
            raise RuntimeError("WebKitGTK's WebDriver has no device pixel ratio")
        # The window is the viewport and the small browser's bars: their size, measured.
        for _ in range(3):
            inner = self.js("[innerWidth, innerHeight]")
            rect = self.call("GET", "/window/rect")
            if inner == [width, height]:
                return
            self.call("POST", "/window/rect", {"width": rect["width"] + width - inner[0],
                                               "height": rect["height"] + height - inner[1]})
            time.sleep(0.1)

    def reload(self):
        self.call("POST", "/refresh", {})

    def js(self, expression):
        return json.loads(self.call("POST", "/execute/async", {
            "script": "const done = arguments[0]; (async () => JSON.stringify(await (%s)))()"
                      ".then(done, e => done(JSON.stringify({fehler: String(e)})));" % expression,
            "args": []}) or "null")

    def actions(self, source):
        self.call("POST", "/actions", {"actions": [source]})

    def x_keys(self, names):
        """Keys as xdotool names them, through the X server: the German layout, AltGr and dead
        keys composing as a user's keyboard does (WebDriver's keys are characters)."""
        subprocess.run(["xdotool", "key", "--delay", "30"] + list(names), env=self.env,
                       check=True, stdout=self.log, stderr=self.log)

    def tap(self, name):
        self.keys([KEYS[name][1]])

    def type(self, text):
        self.keys(list(text))

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", "/screenshot")))

    def close(self):
        if self.session:
            try:
                self.request("DELETE", self.session)
            except Exception:
                pass
        for p in (self.driver, self.xvfb):
            if p:
                end_process(p, terminate=True)
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)
