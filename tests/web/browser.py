"""What the page tests ask of a browser, whichever drives it (chromium.py, firefox.py,
webkit.py): open a page at a size, run JavaScript in it, give it trusted input, read its canvas.

    open(url, width, height)   a new page with a viewport of that many CSS pixels, loaded
    german()                   the pupil's language German from now on (its decimal comma)
    viewport(width, height, scale=1)  the viewport's size in CSS pixels, device pixels to one
    reload()                   loads the page again and waits for it
    js(expression)             the expression's value in the page (JSON's values)
    pointer(action, x, y, clicks=1, button="left")  the mouse: "down", "move", "up"; the
                               click count where the driver says it (WebDriver's browsers count)
    touch(action, x, y)        a finger: "down", "move", "up"
    tap(name)                  a key of KEYS pressed and released
    type(text)                 characters typed into the focused field
    screenshot(path)           the viewport as the user sees it, in device pixels, as PNG
    cpu()                      processor seconds the browser's processes have used so far
    crashed()                  what says the browser's own process crashed, or None
    close()

A driver may also offer what only its browser can (Chromium's key events with their codes); the
cases that need it say so.
"""
import base64
import math
import os
import shutil
import subprocess
import time

# Keys by their name here: (Chromium's key, code, virtual key, text), WebDriver's key value.
KEYS = {
    "a": (("a", "KeyA", 0x41, "a"), "a"),
    "Enter": (("Enter", "Enter", 0x0D, "\r"), "\ue006"),  # WebDriver's Enter is the keypad's
    "Escape": (("Escape", "Escape", 0x1B, None), "\ue00c"),
}


def device(v):
    """A CSS position as a whole number for a driver that takes no fractions: the smallest at or
    after it, so that the page, which rounds down from the canvas's edge, gets the very pixel."""
    return int(math.ceil(v - 1e-6))


class Browser:
    name = "?"
    keys_press_buttons = True  # Enter on a focused button presses it, as a user's Enter does

    def until(self, expression, timeout=20.0):
        """Waits until the expression is true in the page; its last value."""
        end = time.monotonic() + timeout
        while True:
            v = self.js(expression)
            if v or time.monotonic() > end:
                return v
            time.sleep(0.02)

    def german(self):
        pass  # set when the browser starts, where it has no emulation for it

    def crashed(self):
        return None

    def cpu(self):
        """The processor time of the browser's process and all below it (self.proc)."""
        parent, used = {}, {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue  # gone meanwhile
            parent[int(pid)] = int(fields[1])
            used[int(pid)] = int(fields[11]) + int(fields[12])  # utime, stime
        tree, grown = {self.proc.pid}, True
        while grown:
            below = {p for p, pp in parent.items() if pp in tree} - tree
            tree |= below
            grown = bool(below)
        total = sum(used.get(pid, 0) for pid in tree)
        return total / os.sysconf("SC_CLK_TCK")

    def canvas(self):
        """The canvas's pixels as the page holds them: (width, height, RGBA bytes)."""
        data = self.js("(() => { const c = document.getElementById('bildschirm');"
                       " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                       " let s = ''; for (let i = 0; i < d.length; i += 8192)"
                       " s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
                       " return [c.width, c.height, btoa(s)]; })()")
        return data[0], data[1], base64.b64decode(data[2])


def end_process(proc, terminate=False):
    """Waits up to 10 s for the process to end (asking it with SIGTERM first if terminate), then
    kills it."""
    if terminate:
        proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def end_browser(browser, closing):
    """A browser's end: the driver's own call `closing` (whatever it raises), the process, its
    profile folder."""
    try:
        closing()
    except Exception:
        pass
    end_process(browser.proc)
    shutil.rmtree(browser.profile, ignore_errors=True)


class WebDriverInput(Browser):
    """Trusted input through W3C WebDriver's actions (classic or BiDi): the driver's
    actions(source) performs one input source's actions."""

    def pointer(self, action, x, y, clicks=1, button="left", source=("maus", "mouse")):
        steps = [{"type": "pointerMove", "x": device(x), "y": device(y), "origin": "viewport"}]
        if action != "move":
            steps.append({"type": "pointerDown" if action == "down" else "pointerUp",
                          "button": {"left": 0, "middle": 1, "right": 2}[button]})
        self.actions({"type": "pointer", "id": source[0], "parameters": {"pointerType": source[1]},
                      "actions": steps})

    def touch(self, action, x, y):
        self.pointer(action, x, y, source=("finger", "touch"))

    def keys(self, values, held=()):
        """Each value pressed and released in turn, while the keys `held` are down."""
        steps = [{"type": "keyDown", "value": v} for v in held]
        for v in values:
            steps += [{"type": "keyDown", "value": v}, {"type": "keyUp", "value": v}]
        steps += [{"type": "keyUp", "value": v} for v in reversed(held)]
        self.actions({"type": "key", "id": "tasten", "actions": steps})
