#!/usr/bin/env python3
"""kritzelbau-web: makes one HTML file of a Kritzelbau program, to open in a browser.

    kritzelbau-web PROGRAMM.cpp [WEITERE.cpp ...] [-o PROGRAMM.html]

The page holds everything (the program as WebAssembly, the font): it opens from disk, a USB
stick or any web server, offline. Needs emscripten (em++); emscripten is written in Python, so
wherever em++ runs, this runs too.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

VERSION = "@PROJECT_VERSION@"
# Where the web flavour of the library lies, from this file's own place.
HERE = os.path.dirname(os.path.realpath(__file__))
WEB = os.path.normpath(os.path.join(HERE, "@KB_WEB_FROM_BIN@"))

# The system's one place to wait and console input give the worker back to its event loop.
ASYNC_IMPORTS = ["kb_web_yield", "fd_read"]


def fail(text):
    sys.stderr.write("kritzelbau-web: " + text + "\n")
    sys.exit(1)


def em_env():
    env = dict(os.environ)
    # Debian's emcc finds its JavaScript helpers (acorn) in Debian's module folders.
    extra = "/usr/share/nodejs:/usr/lib/nodejs"
    env["NODE_PATH"] = env["NODE_PATH"] + ":" + extra if env.get("NODE_PATH") else extra
    return env


def build(sources, out_js, optimise):
    emxx = shutil.which("em++")
    if not emxx:
        fail("em++ nicht gefunden: bitte emscripten installieren (Debian: apt install emscripten).")
    # KRITZELBAU_WEB_FLAGS: more of em++'s options, for whoever measures or debugs a page.
    # Exceptions caught as on the desktop (emscripten's default would end the program at a throw).
    # -flto: the library is bitcode, optimised together with the program.
    flags = ["-std=c++17", optimise, "-flto", "-fexceptions", "-DKRITZELBAU_STATIC",
             "-I" + os.path.join(WEB, "include", "kritzelbau")]
    flags += os.environ.get("KRITZELBAU_WEB_FLAGS", "").split()
    link = [os.path.join(WEB, "lib", "libkritzelbau.a"), os.path.join(WEB, "lib", "libfreetype.a"),
            "--js-library", os.path.join(WEB, "door.js"),
            "--embed-file", os.path.join(WEB, "DejaVuSans.ttf") + "@/kritzelbau/DejaVuSans.ttf",
            "-sASYNCIFY=1", "-sASYNCIFY_IMPORTS=" + json.dumps(ASYNC_IMPORTS),
            "-sASYNCIFY_STACK_SIZE=65536", "-sENVIRONMENT=worker", "-sSINGLE_FILE=1",
            "-sEXIT_RUNTIME=1", "-sALLOW_MEMORY_GROWTH=1"]
    r = subprocess.run([emxx] + flags + sources + link + ["-o", out_js], env=em_env())
    if r.returncode != 0:
        fail("Das Programm ließ sich nicht übersetzen (siehe die Meldungen oben).")


def page(program_js, name):
    with open(os.path.join(WEB, "page.html"), encoding="utf-8") as f:
        html = f.read()
    with open(os.path.join(WEB, "worker.js"), encoding="utf-8") as f:
        worker = f.read()
    with open(program_js, encoding="utf-8") as f:
        program = f.read()

    # Inside a script element only "</script" ends it; JavaScript reads "<\/script" the same.
    def inert(js):
        return js.replace("</script", "<\\/script").replace("</SCRIPT", "<\\/SCRIPT")
    # The template's places, spelt so that the build's configure step leaves them alone.
    parts = {"@" + k + "@": v for k, v in (
        ("TITEL", "Kritzelbau Version " + VERSION), ("NAME", json.dumps(name)),
        ("WORKER", inert(worker)), ("PROGRAMM", inert(program)))}
    # One pass, so that nothing inserted is read again.
    out, i = [], 0
    while True:
        j = html.find("@", i)
        if j < 0:
            out.append(html[i:])
            break
        for key, value in parts.items():
            if html.startswith(key, j):
                out.append(html[i:j])
                out.append(value)
                i = j + len(key)
                break
        else:
            out.append(html[i:j + 1])
            i = j + 1
    return "".join(out)


def main():
    ap = argparse.ArgumentParser(
        prog="kritzelbau-web", description="Macht aus einem Kritzelbau-Programm eine HTML-Datei.")
    ap.add_argument("quellen", nargs="+", metavar="PROGRAMM.cpp")
    ap.add_argument("-o", dest="ausgabe", metavar="PROGRAMM.html")
    # -O3: the turtle in the page 6% faster than -O2, a page a third longer in the making.
    ap.add_argument("-O", dest="stufe", default="3", choices=["0", "1", "2", "3", "s", "z"],
                    help="Optimierung des Übersetzers (Vorgabe: 3)")
    a = ap.parse_args()
    for s in a.quellen:
        if not os.path.isfile(s):
            fail("Die Datei " + s + " gibt es nicht.")
    if not os.path.isfile(os.path.join(WEB, "lib", "libkritzelbau.a")):
        fail("Kritzelbau für den Browser fehlt in " + WEB + ".")
    first = a.quellen[0]
    name = os.path.splitext(os.path.basename(first))[0]
    out = a.ausgabe or os.path.splitext(first)[0] + ".html"
    with tempfile.TemporaryDirectory(prefix="kritzelbau-web-") as work:
        js = os.path.join(work, "programm.js")
        build([os.path.abspath(s) for s in a.quellen], js, "-O" + a.stufe)
        html = page(js, name)
    with open(out, "w", encoding="utf-8") as f:
        f.write(html)
    print("kritzelbau-web: " + out + " (%d kB)" % (len(html.encode("utf-8")) // 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
