#!/usr/bin/env python3
"""Opens a gallery in headless Chromium through its DevTools pipe and checks that every picture
on the page loaded (a decoded image with a width); prints the count. With a second argument,
saves a screenshot of the page's top there.

    galerie.py ERGEBNISORDNER/index.html [bildschirmfoto.png]
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile


def main():
    page = os.path.abspath(sys.argv[1])
    shot = sys.argv[2] if len(sys.argv) > 2 else None
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        print("no chromium")
        return 77
    # In /tmp itself: Chromium puts its socket under TMPDIR, and a socket's path has at most 107
    # bytes, which a build folder's TMPDIR may already take.
    profile = tempfile.mkdtemp(prefix="galerie-", dir="/tmp")
    flags = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
             "--remote-debugging-pipe", "--window-size=1280,1000"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    log_path = os.path.join(profile, "chromium.log")

    def start():
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()

        # The pipe is the child's fd 3 (commands) and fd 4 (answers).
        def fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        with open(log_path, "ab") as log:
            proc = subprocess.Popen([browser] + flags + ["about:blank"], preexec_fn=fds,
                                    pass_fds=(3, 4), stdout=subprocess.DEVNULL, stderr=log,
                                    env=dict(os.environ, TMPDIR=profile))
        os.close(to_browser_r)
        os.close(from_browser_w)
        return proc, os.fdopen(to_browser_w, "wb", buffering=0), os.fdopen(from_browser_r, "rb", buffering=0)
    proc, out, inp = start()
    pending = b""
    ids = [0]

    def call(method, params=None, session=None):
        ids[0] += 1
        msg = {"id": ids[0], "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        out.write(json.dumps(msg).encode() + b"\0")
        return wait(lambda m: m.get("id") == ids[0])

    def wait(match):
        nonlocal pending
        while True:
            while b"\0" in pending:
                raw, pending = pending.split(b"\0", 1)
                m = json.loads(raw)
                if match(m):
                    if "error" in m:
                        raise RuntimeError(m["error"])
                    return m
            chunk = inp.read(65536)
            if not chunk:
                raise RuntimeError("chromium went away")
            pending += chunk

    signal.alarm(120)  # a browser that never answers fails the test instead of holding it
    try:
        try:
            target = call("Target.createTarget", {"url": "about:blank"})["result"]["targetId"]
        except RuntimeError:
            with open(log_path, errors="replace") as log:
                sys.stderr.write(log.read()[-4000:])  # why it went away
            raise
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["result"]["sessionId"]
        call("Page.enable", session=session)
        call("Page.navigate", {"url": "file://" + page}, session=session)
        wait(lambda m: m.get("method") == "Page.loadEventFired" and m.get("sessionId") == session)
        check = ("JSON.stringify([...document.images].map(i => [i.getAttribute('src'), i.complete && "
                 "i.naturalWidth > 0]))")
        images = json.loads(call("Runtime.evaluate", {"expression": check, "returnByValue": True},
                                 session=session)["result"]["result"]["value"])
        broken = [src for src, ok in images if not ok]
        summary = call("Runtime.evaluate", {"expression": "document.getElementById('zusammenfassung').textContent",
                                            "returnByValue": True}, session=session)["result"]["result"]["value"]
        if shot:
            data = call("Page.captureScreenshot", {"format": "png"}, session=session)["result"]["data"]
            with open(shot, "wb") as f:
                f.write(base64.b64decode(data))
        print("bilder=%d kaputt=%d zusammenfassung=%s" % (len(images), len(broken), summary))
        for src in broken:
            print("kaputt: " + src)
        return 0 if images and not broken else 1
    finally:
        try:
            call("Browser.close")
        except Exception:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
