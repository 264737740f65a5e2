#!/usr/bin/env python3
"""The doors' conformance table (tests/door/cases.txt) on the web door: the probe as a page made
by kritzelbau-web, opened from file:// in headless Chromium, the table's keys and clicks given as
trusted input, its reports read from the page's console, its pixels from the canvas.

    tabelle_test.py CASES.txt FALL --seite eingaben.html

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
import chromium  # noqa: E402
from seite_test import Failed, Page, check  # noqa: E402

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


# Keys the browser keeps for itself and never gives a page.
BROWSERS_OWN = {"ctrl+Tab": "the browser switches its tabs with Ctrl+Tab"}


def parse(path):
    cases, case = {}, None
    for line in open(path, encoding="utf-8"):
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0] == "case":
            case = cases.setdefault(words[1], {"steps": [], "reports": [], "pixels": [],
                                               "end": "close", "dialog": None, "exit": 0})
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


def run(page, case):
    page.c.until("document.getElementById('ausgabe').textContent.includes('ready ')")
    for step in case["steps"]:
        if step[0] == "key":
            for name in step[1:]:
                check(name in KEYS, "the web harness knows no key %s" % name)
                key, code, vk, text, mods = KEYS[name]
                page.c.key(key, code, vk, text=text, modifiers=mods)
        elif step[0] == "click":
            x, y = int(step[1]), int(step[2])
            button = step[3] if len(step) > 3 else "left"
            flag = 2 if button == "right" else 1
            page.c.mouse("mousePressed", page.left + x, page.top + y, button=button, buttons=flag)
            time.sleep(0.05)
            page.c.mouse("mouseReleased", page.left + x, page.top + y, button=button, buttons=0)
        elif step[0] == "doubleclick":
            x, y = page.left + int(step[1]), page.top + int(step[2])
            page.c.mouse("mousePressed", x, y)
            page.c.mouse("mouseReleased", x, y, buttons=0)
            page.c.mouse("mousePressed", x, y, clicks=2)
            page.c.mouse("mouseReleased", x, y, buttons=0, clicks=2)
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
        page.c.key(*KEYS["Escape"][:3])
        caption, _ = page.dialog()
        if case["dialog"]:
            check(caption == case["dialog"], "the dialog's caption %r" % caption)
        page.c.key(*KEYS["Return"][:4])
        end = page.ended()
        check(end == ["normal", str(case["exit"])], "ended %r" % (end,))
        check(page.output().splitlines()[-1] == "ende", "the toolkit's process end ran")
    else:
        page.click_element("#stopp")
        check(page.ended(5)[0] == "gestoppt", "stopped")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tabelle")
    ap.add_argument("fall")
    ap.add_argument("--seite", required=True)
    args = ap.parse_args()
    case = parse(args.tabelle)[args.fall]
    if case["end"] == "close" and not case["steps"]:
        print("skipped: a page has no close box")
        return 77
    for step in case["steps"]:
        for name in step[1:] if step[0] == "key" else []:
            if name in BROWSERS_OWN:
                print("skipped: " + BROWSERS_OWN[name])
                return 77
    try:
        browser = chromium.Chromium()
    except FileNotFoundError:
        print("skipped: no chromium")
        return 77
    try:
        print(browser.version())
        page = Page(browser, "file://" + os.path.abspath(args.seite) + "?arg=malen")
        run(page, case)
    except Failed as e:
        print("FAILED %s: %s" % (args.fall, e))
        return 1
    finally:
        browser.close()
    print("ok " + args.fall)
    return 0


if __name__ == "__main__":
    sys.exit(main())
