#!/usr/bin/env python3
"""The pages kritzelbau-web made, opened from file:// (one case from a plain web server) in a
browser and used as a pupil would: trusted mouse and keys, the console, the dialogs, Stopp. One
case a run:

    seite_test.py FALL --seiten ORDNER [--runner kritzelbau-run --nativ ORDNER]
                  [--browser chromium|firefox|webkit]

FALL is a row of CASES below; Chromium unless another browser is named (WebKitGTK stands for
Safari's engine). Where a case names a native program, the canvas must hold the very
pixels kritzelbau-run records for that program and the same input on Linux.
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chromium  # noqa: E402

W, H = 1024, 768  # the canvas: the size of kritzelbau-run's screen, for the same pixels
WHITE = (255, 255, 255)


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


def read_png(path):
    """8-bit RGB or RGBA, not interlaced, as kritzelbau-run writes it: (w, h, RGBA bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, w, h, kind = 8, b"", 0, 0, 2
    while pos < len(data):
        n, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if tag == b"IHDR":
            w, h, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6)
        elif tag == b"IDAT":
            idat += body
        pos += 12 + n
    raw, bpp = zlib.decompress(idat), 3 if kind == 2 else 4
    stride, out, prev = w * bpp, bytearray(), bytearray(w * bpp)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        for x in range(w):
            out += line[x * bpp:x * bpp + 3] + b"\xff"
    return w, h, bytes(out)


class Page:
    def __init__(self, browser, url):
        self.c = browser
        # The page's bar and console around the canvas, measured, so that the canvas is W x H.
        self.c.open(url, W + 400, H + 100)
        dw, dh = self.c.until("(() => { const c = document.getElementById('bildschirm');"
                              " return c.width > 1 && [innerWidth - c.width, innerHeight - c.height]; })()")
        # A German pupil's browser: its language gives the decimal comma, as the runner's
        # de_DE.UTF-8 does.
        self.c.german()
        self.c.viewport(W + dw, H + dh)
        self.c.reload()
        size = self.c.until("(() => { const c = document.getElementById('bildschirm');"
                            " return c.width === %d && c.height === %d && (window.kbZeiten.erstesBild"
                            " || document.getElementById('meldung').open)"
                            " && [c.width, c.height]; })()" % (W, H))
        check(size == [W, H], "the canvas is %r, not %dx%d" % (size, W, H))
        r = self.c.js("(() => { const r = document.getElementById('bildschirm')"
                      ".getBoundingClientRect(); return [r.left, r.top]; })()")
        self.left, self.top = r

    def press(self, x, y):
        self.c.pointer("down", self.left + x, self.top + y)
        time.sleep(0.05)

    def move(self, x, y):
        self.c.pointer("move", self.left + x, self.top + y)

    def release(self, x, y):
        self.c.pointer("up", self.left + x, self.top + y)
        time.sleep(0.05)

    def stroke(self, a, b):
        self.press(*a)
        for i in range(1, 11):
            self.move(a[0] + (b[0] - a[0]) * i // 10, a[1] + (b[1] - a[1]) * i // 10)
        time.sleep(0.05)
        self.release(*b)

    def click_element(self, selector):
        x, y = self.c.js("(() => { const r = document.querySelector(%r).getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % selector)
        self.c.pointer("down", x, y)
        self.c.pointer("up", x, y)

    def pixel(self, x, y):
        return tuple(self.c.js("Array.from(document.getElementById('bildschirm').getContext('2d')"
                               ".getImageData(%d, %d, 1, 1).data.slice(0, 3))" % (x, y)))

    def dialog(self):
        return self.c.until("document.getElementById('meldung').open && [document.querySelector"
                            "('#meldung .kopf').textContent, document.querySelector('#meldung p')"
                            ".textContent]")

    def ended(self, timeout=20):
        return self.c.until("document.body.dataset.ende && [document.body.dataset.ende,"
                            " document.body.dataset.status]", timeout)

    def output(self):
        return self.c.js("document.getElementById('ausgabe').textContent")

    def answers_at_once(self):
        t = time.monotonic()
        self.c.js("document.title")
        return time.monotonic() - t < 0.25


def same_as_runner(page, args, program, script_lines):
    """The canvas against kritzelbau-run's last picture of the native program."""
    with tempfile.TemporaryDirectory(prefix="kbweb-run-") as work:
        script = os.path.join(work, "skript.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(script_lines) + "\n")
        out = os.path.join(work, "ergebnis")
        subprocess.run([args.runner, "-s", script, "-o", out, os.path.join(args.nativ, program)],
                       check=True, stdout=subprocess.DEVNULL)
        w, h, want = read_png(os.path.join(out, "ende.png"))
    cw, ch, got = page.c.canvas()
    check((w, h) == (cw, ch), "picture %dx%d, canvas %dx%d" % (w, h, cw, ch))
    if got != want:
        diff = [i // 4 for i in range(0, len(got), 4) if got[i:i + 3] != want[i:i + 3]]
        raise Failed("%d pixels differ from kritzelbau-run's, the first at (%d, %d)" %
                     (len(diff), diff[0] % w, diff[0] // w))


def demo(page, args):
    page.stroke((100, 100), (300, 150))
    page.c.tap("a")
    time.sleep(0.1)
    page.stroke((120, 300), (400, 250))
    page.c.tap("Escape")
    check(page.dialog() == ["kritzeldemo",
                            "Der Benutzer beendet das Programm vorzeitig mit der ESC-Taste"],
          "the ESC message")
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")
    check(page.pixel(200, 125) != WHITE, "the black stroke")
    r, g, b = page.pixel(260, 275)
    check(r > 200 and g < 80 and b < 80, "the red stroke: %r" % ((r, g, b),))
    if args.runner:
        same_as_runner(page, args, "demo/kritzeldemo",
                       ["0 drücken 100 100", "20 loslassen 300 150", "10 taste a",
                        "10 drücken 120 300", "20 loslassen 400 250", "10 taste Esc"])


def finger(page, args):
    """A stroke with a finger on a tablet: the left button."""
    page.c.js("(() => { window.zeiger = []; document.addEventListener('pointerdown',"
              " e => zeiger.push(e.pointerType), true); })()")

    def touch(action, x, y):
        page.c.touch(action, page.left + x, page.top + y)
        time.sleep(0.03)
    touch("down", 100, 400)
    for i in range(1, 11):
        touch("move", 100 + 20 * i, 400)
    time.sleep(0.05)
    touch("up", 300, 400)
    time.sleep(0.2)
    check(page.c.js("window.zeiger") == ["touch"], "a finger: %r" % page.c.js("window.zeiger"))
    check(page.pixel(200, 400) != WHITE, "the finger's stroke")
    page.c.tap("Escape")
    page.dialog()
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")


def outside(page, args):
    """Pressed on the canvas, released over the console: the release arrives (capture)."""
    page.stroke((900, 100), (W + 100, 120))
    time.sleep(0.2)
    check(page.pixel(1000, 109) != WHITE or page.pixel(1000, 110) != WHITE,
          "the stroke towards the release outside")
    page.c.tap("Escape")
    page.dialog()
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")


def double_click(page, args):
    """The demo ends on a double-click, within the interval and the few pixels it allows."""
    page.stroke((100, 100), (300, 150))
    page.c.pointer("down", page.left + 500, page.top + 500)
    page.c.pointer("up", page.left + 500, page.top + 500)
    page.c.pointer("down", page.left + 501, page.top + 500, clicks=2)
    page.c.pointer("up", page.left + 501, page.top + 500, clicks=2)
    check(page.dialog()[1] == "Beenden", "the double-click ends the drawing")
    if page.c.keys_press_buttons:
        page.c.tap("Enter")
    else:
        page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")
    check(page.pixel(200, 125) != WHITE, "the stroke kept")


def resized(page, args):
    """A smaller and a larger page keep the drawing, and the program draws on the new part."""
    page.stroke((100, 100), (300, 150))
    for w, h in ((900, 600), (W + 600, H + 300)):
        page.c.viewport(w, h)
        time.sleep(0.3)
        check(page.pixel(200, 125) != WHITE, "the stroke kept at %dx%d" % (w, h))
    size = page.c.js("[document.getElementById('bildschirm').width,"
                     " document.getElementById('bildschirm').height]")
    check(size[0] > W and size[1] > H, "the canvas grew: %r" % size)
    page.stroke((W + 50, H + 50), (W + 150, H + 100))
    check(page.pixel(W + 100, H + 75) != WHITE, "a stroke where the window grew")
    page.c.tap("Escape")
    page.dialog()
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")


def hidpi(page, args):
    """At two device pixels per CSS pixel a canvas pixel is a crisp 2 x 2 block, never grey."""
    m = page.c.js("[innerWidth, innerHeight]")
    page.c.viewport(m[0], m[1], 2)
    time.sleep(0.3)
    check(page.c.js("document.getElementById('bildschirm').width") == W, "still W canvas pixels")
    page.stroke((100, 100), (300, 100))
    time.sleep(0.2)
    with tempfile.TemporaryDirectory(prefix="kbweb-shot-") as work:
        shot = os.path.join(work, "bild.png")
        page.c.screenshot(shot)
        w, h, rgba = read_png(shot)
    check(w == 2 * m[0], "a screenshot of device pixels: %d" % w)
    x0, y0 = int(2 * page.left), int(2 * page.top)
    greys = set()
    for y in range(2 * 96, 2 * 104):
        for x in range(2 * 150, 2 * 250):
            i = 4 * ((y0 + y) * w + x0 + x)
            greys.add(rgba[i])
    check(greys <= {0, 255} and 0 in greys, "only black and white: %r" % sorted(greys))
    page.c.tap("Escape")
    page.dialog()
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")


def folded(page, args):
    """The bar folds to a strip and back; the canvas takes its room, keys still reach the
    program, and the end brings the bar back with its line."""
    canvas_height = "document.getElementById('bildschirm').height"
    page.stroke((100, 100), (300, 150))
    page.click_element("#leistenknopf")
    time.sleep(0.3)
    strip = page.c.js("document.getElementById('leiste').offsetHeight")
    check(strip <= 8, "the bar folded to a strip: %r px" % strip)
    grown = page.c.js(canvas_height)
    check(grown > H, "the canvas took the bar's room: %d" % grown)
    check(page.pixel(200, 125) != WHITE, "the drawing kept")
    page.top = page.c.js("document.getElementById('bildschirm').getBoundingClientRect().top")
    page.c.tap("a")
    time.sleep(0.1)
    page.stroke((120, 300), (400, 250))
    time.sleep(0.2)
    r, g, b = page.pixel(260, 275)
    check(r > 200 and g < 80 and b < 80, "the key reached the program: %r" % ((r, g, b),))
    page.click_element("#leiste")
    time.sleep(0.3)
    check(page.c.js(canvas_height) == H, "the bar back, the canvas as before")
    page.click_element("#leistenknopf")
    page.c.tap("Escape")
    page.dialog()
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")
    check(page.c.js("document.getElementById('endezeile').offsetHeight") > 0,
          "the bar shown again with the line saying how it ended")


def sleeps(page, args):
    time.sleep(0.8)  # inside the three seconds' sleep
    check(page.pixel(150, 50) != WHITE, "the first rectangle shown during the sleep")
    check(page.pixel(150, 200) == WHITE, "the second not yet")
    check(page.answers_at_once(), "the page answers during the sleep")
    page.click_element("#konsolenknopf")
    check(page.c.js("document.body.classList.contains('ohne-konsole')"), "the bar's button works")
    check(page.ended(10) == ["normal", "0"], "ended normally")
    check(page.pixel(150, 200) != WHITE, "the second rectangle after the sleep")


def stuck(page, args):
    time.sleep(0.5)
    check(page.pixel(150, 60) != WHITE, "the drawing before the loop")
    check(page.answers_at_once(), "the page answers beside the loop")
    check(page.c.js("document.body.dataset.ende") is None, "still running")
    page.click_element("#stopp")
    check(page.ended(5) == ["gestoppt", None], "stopped")
    check(page.pixel(150, 60) != WHITE, "the drawing kept")
    check(page.c.js("getComputedStyle(document.getElementById('bildschirm')).filter") != "none",
          "the last picture greyed")
    page.click_element("#neustart")
    check(page.c.until("!document.body.dataset.ende && window.kbZeiten.erstesBild &&"
                       " !document.getElementById('neustart').checkVisibility()"), "started anew")
    time.sleep(0.3)
    check(page.pixel(150, 60) != WHITE and page.pixel(500, 500) == WHITE, "drawn anew")
    page.click_element("#stopp")
    check(page.ended(5) == ["gestoppt", None], "stopped again")


def idles(page, args):
    """Stopp ends the computation too, not only what the page shows: within a few seconds the
    browser's processes idle (Chromium gives a worker two seconds before it stops it)."""
    def load(seconds):
        before = page.c.cpu()
        time.sleep(seconds)
        return (page.c.cpu() - before) / seconds
    time.sleep(0.3)
    busy = load(1)
    check(busy > 0.3, "the loop computing: %.2f of a core" % busy)
    page.click_element("#stopp")
    check(page.ended(5) == ["gestoppt", None], "stopped")
    end = time.monotonic() + 6
    rest = load(0.5)
    while rest > 0.1 and time.monotonic() < end:
        rest = load(0.5)
    check(rest <= 0.1, "the stopped program still computes: %.2f of a core" % rest)


def console(page, args):
    check(page.c.until("document.getElementById('ausgabe').textContent.includes('Wie heißt du? ')"),
          "the question, before the line is read")
    check(page.c.until("document.getElementById('eingabe').classList.contains('wartet')"),
          "the input field waits")
    page.click_element("#eingabe")
    page.c.type("Anna")
    page.c.tap("Enter")
    check(page.ended() == ["normal", "0"], "ended normally")
    out = page.output()
    check("Hallo Anna!\n" in out and "fertig\n" in out, "the answer and the error line: %r" % out)


def dismissed(how):
    def case(page, args):
        caption, text = page.dialog()
        check(text == "Beenden", "the dialog says Beenden: %r" % text)
        x, y = page.c.js("(() => { const r = document.getElementById('meldung')"
                         ".getBoundingClientRect(); return [r.left, r.bottom]; })()")
        check(page.left + W - 110 - 2 <= x <= page.left + W - 110 + 2,
              "where the desktop puts it: at %r" % x)
        time.sleep(0.2)
        check(page.c.js("document.body.dataset.ende") is None, "waits for the dialog")
        if how == "knopf":
            page.click_element("#meldung button")
        else:
            page.c.tap("Enter")
        check(page.ended() == ["normal", "0"], "ended normally")
    return case


def error(page, args):
    check(page.dialog() == ["Fehler", "Ein Stift wurde OHNE oder VOR dem Bildschirm initialisiert."],
          "the error dialog")
    check(page.c.js("document.getElementById('meldung').className") == "fehler", "with its icon")
    page.click_element("#meldung button")
    end = page.ended()
    check(end and end[0] == "fehler", "ended as fehler: %r" % end)


def crash(page, args):
    end = page.ended()
    check(end and end[0] == "absturz", "ended as absturz: %r" % end)
    check("gefangen\n" in page.output(), "the caught exception caught: %r" % page.output())


def texts(page, args):
    if not args.runner:
        raise Skipped("no kritzelbau-run to compare with")
    caption, text = page.dialog()
    check(text == "Beenden", "the program's end")
    page.click_element("#meldung button")
    check(page.ended() == ["normal", "0"], "ended normally")
    same_as_runner(page, args, "examples/texte", ["# keine Eingabe"])


def served(folder):
    """A plain static web server for the folder, as a school's would be: its base URL."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                               str(port), "--directory", folder],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 10
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    return server, "http://127.0.0.1:%d/" % port


# A German keyboard's keys as Chromium on Linux gets them from XKB: (key, code, virtual key,
# text). AltGr is a key of its own and leaves Ctrl and Alt up; a dead key has no text, and the
# next key brings what the two compose: "â" for ^ a, both characters for ^ q, which do not.
# Then the bytes the keyboard buffer gets, and the same keys as xdotool names them for a driver
# whose browser reads a real X keyboard with the German layout (WebKitGTK).
ALTGR = ("AltGraph", "AltRight", 0xE1, None)
DEAD_CIRCUMFLEX = ("Dead", "Backquote", 0xDC, None)
GERMAN = [
    ([("ä", "Quote", 0xDE, "ä")], "e4", ["adiaeresis"]),
    ([("ö", "Semicolon", 0xC0, "ö")], "f6", ["odiaeresis"]),
    ([("ü", "BracketLeft", 0xBA, "ü")], "fc", ["udiaeresis"]),
    ([("Ü", "BracketLeft", 0xBA, "Ü")], "dc", ["shift+udiaeresis"]),
    ([("ß", "Minus", 0xDB, "ß")], "df", ["ssharp"]),
    ([ALTGR, ("@", "KeyQ", 0x51, "@")], "40", ["ISO_Level3_Shift+q"]),
    ([ALTGR, ("€", "KeyE", 0x45, "€")], "80", ["ISO_Level3_Shift+e"]),
    ([ALTGR, ("{", "Digit7", 0x37, "{")], "7b", ["ISO_Level3_Shift+7"]),
    ([DEAD_CIRCUMFLEX, ("â", "KeyA", 0x41, "â")], "e2", ["dead_circumflex", "a"]),
    ([DEAD_CIRCUMFLEX, ("q", "KeyQ", 0x51, "^q")], "5e 71", ["dead_circumflex", "q"]),
]


def german(page, args):
    """The German layout through trusted key events: the keyboard buffer's Windows-1252 bytes,
    as the conformance table's probe prints them on the desktop."""
    page.c.until("document.getElementById('ausgabe').textContent.includes('ready ')")

    def buffer():
        return [l.split()[1] for l in page.output().splitlines() if l.startswith("buffer ")]
    for keys, want, x_keys in GERMAN:
        before = len(buffer())
        held = []
        if hasattr(page.c, "x_keys"):  # the keys of the X server's German layout
            page.c.x_keys(x_keys)
            keys = []
        for key, code, vk, text in keys:
            down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                    "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
            if text:
                down["text"] = text
            page.c.call("Input.dispatchKeyEvent", down)
            up = {"type": "keyUp", "key": key, "code": code, "windowsVirtualKeyCode": vk}
            if key == "AltGraph":
                held.append(up)  # held while the next key is pressed
            else:
                page.c.call("Input.dispatchKeyEvent", up)
        for up in held:
            page.c.call("Input.dispatchKeyEvent", up)
        end = time.monotonic() + 5
        while len(buffer()) < before + len(want.split()) and time.monotonic() < end:
            time.sleep(0.02)
        time.sleep(0.1)  # nothing more comes
        got = " ".join(buffer()[before:])
        check(got == want, "%s: buffer %r, not %r" % (" ".join(x_keys), got, want))
    page.click_element("#stopp")
    check(page.ended(5)[0] == "gestoppt", "stopped")


# Each case: the page, what it does there, through the calls every driver of browser.py has.
BROWSERS = ("chromium", "firefox", "webkit")
CASES = {
    "demo": ("kritzeldemo.html", demo),
    "finger": ("kritzeldemo.html", finger),
    "doppelklick": ("kritzeldemo.html", double_click),
    "groesse": ("kritzeldemo.html", resized),
    "leiste": ("kritzeldemo.html", folded),
    "hidpi": ("kritzeldemo.html", hidpi),
    "aussen": ("kritzeldemo.html", outside),
    "schlaf": ("schlaf.html", sleeps),
    "schleife": ("schleife.html", stuck),
    "leerlauf": ("schleife.html", idles),
    "konsole": ("konsole.html", console),
    "tastatur_de": ("eingaben.html", german),
    "beenden_knopf": ("beenden.html", dismissed("knopf")),
    "beenden_enter": ("beenden.html", dismissed("enter")),
    "fehler": ("vor_bildschirm.html", error),
    "texte": ("texte.html", texts),
    "absturz": ("ausnahme.html", crash),
    "server": ("beenden.html", dismissed("knopf")),  # from a web server instead of a file
}
# What a browser's driver cannot give the page as a user would, and why.
NO_LAYOUT = "WebDriver's keys are characters: no layout's key codes, AltGr or dead keys"
CANNOT = {
    ("tastatur_de", "firefox"): NO_LAYOUT,
    ("beenden_enter", "firefox"): "Firefox's WebDriver keys reach a focused button but never"
                                  " press it (a real Enter does)",
    ("hidpi", "webkit"): "WebKitGTK's WebDriver sets no device pixel ratio",
    ("leerlauf", "webkit"): "JavaScriptCore stops no worker inside a WebAssembly loop: the"
                            " stopped program computes on, unseen",
    ("finger", "webkit"): "WebKitGTK's WebDriver gives a touch pointer as the mouse",
}


def start(name):
    """The browser's driver, or nothing when the browser is not installed."""
    try:
        if name == "firefox":
            import firefox
            return firefox.Firefox()
        if name == "webkit":
            import webkit
            return webkit.WebKit()
        return chromium.Chromium()
    except FileNotFoundError as e:
        print("skipped: no %s" % e)
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fall", choices=sorted(CASES))
    ap.add_argument("--seiten", required=True)
    ap.add_argument("--runner")
    ap.add_argument("--nativ")
    ap.add_argument("--browser", choices=BROWSERS, default="chromium")
    args = ap.parse_args()
    page_name, case = CASES[args.fall]
    if (args.fall, args.browser) in CANNOT:
        print("skipped: " + CANNOT[(args.fall, args.browser)])
        return 77
    server = None
    folder = os.path.abspath(args.seiten)
    if args.fall == "server":
        server, base = served(folder)
        url = base + page_name
    else:
        url = "file://" + os.path.join(folder, page_name)
    try:
        return attempt(args, url, case)
    finally:
        if server:
            server.terminate()
            server.wait()


def attempt(args, url, case):
    """The case in a new browser; once more in another where the browser itself crashed."""
    for tries in (1, 2):
        browser = start(args.browser)
        if not browser:
            return 77
        try:
            print(browser.version())
            case(Page(browser, url), args)
            print("ok " + args.fall)
            return 0
        except (Failed, RuntimeError) as e:
            crash = browser.crashed()
            if not crash:
                if isinstance(e, Failed):
                    print("FAILED %s: %s" % (args.fall, e))
                    return 1
                raise
            print("the browser crashed (%s): %s" % (crash, e))
            if tries == 2:
                return 1
        except Skipped as e:
            print("skipped: %s" % e)
            return 77
        finally:
            browser.close()


if __name__ == "__main__":
    sys.exit(main())
