#!/usr/bin/env python3
"""The doors' conformance table (tests/door/cases.txt) on the web door: the probe as a page made
by kritzelbau-web, opened from file:// in a headless browser, the table's keys and clicks given as
trusted input, its reports read from the page's console, its pixels from the canvas.

    tabelle_test.py CASES.txt FALL... --seite eingaben.html [--browser chromium|firefox|webkit]

FALL "alle" runs the whole table, in one browser, a fresh page a case.

A page has no close box: a case that ends through it is ended with Stopp once its reports are
in, and its exit is not checked; the case that tests the close box itself is skipped, and so is
one whose keys the browser keeps for itself (Ctrl+Tab).
"""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seite_test import BROWSERS, Failed, Page, check, start  # noqa: E402

# X key names (as the table writes them) as a German keyboard gives them to the page:
# (key, code, virtual key, text, modifiers: 1 Alt, 2 Ctrl, 8 Shift).
KEYS = {
    "a": ("a", "KeyA", 0x41, "a", 0),
    "shift+a": ("A", "KeyA", 0x41, "A", 8),
    "ctrl+a": ("a", "KeyA", 0x41, None, 2),
    "Return": ("Enter", "Enter", 0x0D, "\r", 0),
    "ctrl+Return": ("Enter", "Enter", 0x0D, None, 2),
    "alt+Return": ("Enter", "Enter", 0x0D, None, 1),
    "BackSpace": ("Backspace", "Backspace", 0x08, None, 0),
    "Tab": ("Tab", "Tab", 0x09, None, 0),
    "ctrl+Tab": ("Tab", "Tab", 0x09, None, 2),
    "Escape": ("Escape", "Escape", 0x1B, None, 0),
    "F1": ("F1", "F1", 0x70, None, 0),
    "Left": ("ArrowLeft", "ArrowLeft", 0x25, None, 0),
    "Delete": ("Delete", "Delete", 0x2E, None, 0),
    "space": (" ", "Space", 0x20, " ", 0),
    "adiaeresis": ("ä", "Quote", 0xDE, "ä", 0),
    "EuroSign": ("€", "KeyE", 0x45, "€", 0),  # AltGr+E
}


# The same keys as WebDriver's actions give them (Firefox, WebKitGTK): the keys held, then the
# key's value; WebDriver has no AltGr.
SHIFT, CTRL, ALT = "\ue008", "\ue009", "\ue00a"
WEBDRIVER_KEYS = {
    "a": ((), "a"),
    "shift+a": ((SHIFT,), "a"),
    "ctrl+a": ((CTRL,), "a"),
    "Return": ((), "\ue006"),
    "ctrl+Return": ((CTRL,), "\ue006"),
    "alt+Return": ((ALT,), "\ue006"),
    "BackSpace": ((), "\ue003"),
    "Tab": ((), "\ue004"),
    "ctrl+Tab": ((CTRL,), "\ue004"),
    "Escape": ((), "\ue00c"),
    "F1": ((), "\ue031"),
    "Left": ((), "\ue012"),
    "Delete": ((), "\ue017"),
    "space": ((), " "),
    "adiaeresis": ((), "\u00e4"),
}

# Keys the browser keeps for itself and never gives a page.
BROWSERS_OWN = {"ctrl+Tab": "the browser switches its tabs with Ctrl+Tab"}
# What a browser's driver cannot give the page as a user would, and why.
CANNOT = {
    ("right_click", "webkit"): "WebKitGTK's WebDriver loses the right button's release (a real"
                               " one arrives)",
    # The page leaves composing to the browser, whose input method makes one ^ of ^ ^.
    ("german_dead_keys_alone", "webkit"): "GTK composes a dead key pressed twice into one"
                                          " character, where Windows gives two",
}


def parse(path):
    cases, case = {}, None
    for line in open(path, encoding="utf-8"):
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0] == "case":
            case = cases.setdefault(words[1], {"name": words[1], "steps": [], "reports": [],
                                               "pixels": [], "end": "close", "dialog": None,
                                               "exit": 0, "keyboard": None})
        elif words[0] == "keyboard":
            case["keyboard"] = words[1]
        elif words[0] in ("key", "click", "doubleclick"):
            case["steps"].append(words)
        elif words[0] == "report":
            case["reports"].append(" ".join(words[1:]))
        elif words[0] == "pixel":
            case["pixels"].append((int(words[1]), int(words[2]), words[3].lower()))
        elif words[0] == "end":
            case["end"] = words[1]
        elif words[0] == "dialog":
            case["dialog"] = words[1]
        elif words[0] == "exit":
            case["exit"] = int(words[1])
    return cases


def reports(page):
    lines = page.output().splitlines()
    return [l for l in lines if l.split(" ")[0] not in ("zahl", "ready", "ende")]


# The table's keys as xdotool names them where a browser reads a real X keyboard with the
# German layout (WebKitGTK): the same names, AltGr's € as that layout has it.
X_KEYS = {"EuroSign": "ISO_Level3_Shift+e"}


def press(page, name):
    if hasattr(page.c, "x_keys"):
        page.c.x_keys([X_KEYS.get(name, name)])
        return
    check(name in KEYS, "the web harness knows no key %s" % name)
    if page.c.name == "chromium":
        key, code, vk, text, mods = KEYS[name]
        page.c.key(key, code, vk, text=text, modifiers=mods)
    else:
        held, value = WEBDRIVER_KEYS[name]
        page.c.keys([value], held)


def run(page, case):
    page.c.until("document.getElementById('ausgabe').textContent.includes('ready ')")
    for step in case["steps"]:
        if step[0] == "key":
            for name in step[1:]:
                press(page, name)
        elif step[0] == "click":
            x, y = page.left + int(step[1]), page.top + int(step[2])
            button = step[3] if len(step) > 3 else "left"
            page.c.pointer("down", x, y, button=button)
            time.sleep(0.05)
            page.c.pointer("up", x, y, button=button)
        elif step[0] == "doubleclick":
            x, y = page.left + int(step[1]), page.top + int(step[2])
            page.c.pointer("down", x, y)
            page.c.pointer("up", x, y)
            page.c.pointer("down", x, y, clicks=2)
            page.c.pointer("up", x, y, clicks=2)
        time.sleep(0.05)
    want = case["reports"]
    end = time.monotonic() + 10
    while len(reports(page)) < len(want) and time.monotonic() < end:
        time.sleep(0.05)
    time.sleep(0.3)  # nothing more comes
    got = reports(page)
    check(got == want, "reports %r, not %r" % (got, want))
    for x, y, rgb in case["pixels"]:
        p = "%02x%02x%02x" % page.pixel(x, y)
        check(p == rgb, "pixel (%d, %d) is %s, not %s" % (x, y, p, rgb))
    if case["end"] == "escape":
        press(page, "Escape")
        caption, _ = page.dialog()
        if case["dialog"]:
            check(caption == case["dialog"], "the dialog's caption %r" % caption)
        if page.c.keys_press_buttons:
            press(page, "Return")
        else:
            page.click_element("#meldung button")
        end = page.ended()
        check(end == ["normal", str(case["exit"])], "ended %r" % (end,))
        check(page.output().splitlines()[-1] == "ende", "the toolkit's process end ran")
    else:
        page.click_element("#stopp")
        check(page.ended(5)[0] == "gestoppt", "stopped")


def why_not(case, browser):
    """Why the case cannot run in that browser as a user would give its input; None if it can."""
    if case["end"] == "close" and not case["steps"]:
        return "a page has no close box"
    if (case["name"], browser) in CANNOT:
        return CANNOT[(case["name"], browser)]
    if case["keyboard"] and (browser, case["keyboard"]) != ("webkit", "de"):
        return "for the %s layout's X keys, which only WebKitGTK here reads" % case["keyboard"]
    for step in case["steps"]:
        for name in step[1:] if step[0] == "key" else []:
            if name in BROWSERS_OWN:
                return BROWSERS_OWN[name]
            if browser == "firefox" and name not in WEBDRIVER_KEYS:
                return "WebDriver's keys have no AltGr (%s)" % name
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tabelle")
    ap.add_argument("faelle", nargs="+", help="cases, or \"alle\" for the whole table")
    ap.add_argument("--seite", required=True)
    ap.add_argument("--browser", choices=BROWSERS, default="chromium")
    args = ap.parse_args()
    table = parse(args.tabelle)
    names = list(table) if args.faelle == ["alle"] else args.faelle
    todo = []
    for name in names:
        reason = why_not(table[name], args.browser)
        if reason:
            print("skipped %s: %s" % (name, reason))
        else:
            todo.append(name)
    if not todo:
        return 77
    browser = start(args.browser)
    if not browser:
        return 77
    failed = []
    try:
        print(browser.version())
        # One browser for the cases, a fresh page each: a browser's start costs more than a case.
        for name in todo:
            for tries in (1, 2):
                try:
                    page = Page(browser, "file://" + os.path.abspath(args.seite) + "?arg=malen")
                    run(page, table[name])
                    print("ok " + name)
                    break
                except (Failed, RuntimeError) as e:
                    crash = browser.crashed()
                    if not crash and not isinstance(e, Failed):
                        raise
                    if not crash or tries == 2:
                        print("FAILED %s: %s" % (name, e))
                        failed.append(name)
                        break
                    # Once more in a new browser where the browser itself crashed.
                    print("the browser crashed (%s): %s" % (crash, e))
                    browser.close()
                    browser = start(args.browser)
    finally:
        browser.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
