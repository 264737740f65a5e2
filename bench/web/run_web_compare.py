#!/usr/bin/env python3
"""The page against JavaScript and the native build, side by side in one run of headless
Chromium: turtle segments per second through the library in the page (Gehe(5), Drehe(7)), a
canvas-2D JavaScript turtle that strokes each segment, one that strokes a single path of all,
and the same program built natively on the headless door; the first frame of a minimal page
after it was opened; the size of the demo's page. Five rounds, medians. With a second build
folder (another tree's, "before"), its pages run in the same rounds, in turn with this one's.

    bench/web/run_web_compare.py BUILD_DIR [OTHER_BUILD_DIR]
"""
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "web"))
import chromium  # noqa: E402

# A turtle in the page's own thread, as a JavaScript turtle that shows its drawing works.
JS_TURTLE = """(() => {
  const c = document.createElement('canvas'); c.width = 1024; c.height = 768;
  const g = c.getContext('2d');
  let x = 400, y = 300, h = 0, n = 0; const t0 = performance.now();
  const single = %s;
  if (single) g.beginPath(), g.moveTo(x, y);
  while (performance.now() - t0 < 1000) {
    for (let i = 0; i < 10000; i++) {
      const nx = x + 5 * Math.cos(h * Math.PI / 180), ny = y - 5 * Math.sin(h * Math.PI / 180);
      if (single) g.lineTo(nx, ny); else { g.beginPath(); g.moveTo(x, y); g.lineTo(nx, ny); g.stroke(); }
      x = nx; y = ny; h = (h + 7) %% 360;
    }
    n += 10000;
  }
  if (single) g.stroke();
  g.getImageData(0, 0, 1, 1);
  return n / ((performance.now() - t0) / 1000);
})()"""


def make_pages(build, work):
    tool = os.path.join(build, "web", "prefix", "bin", "kritzelbau-web")
    os.makedirs(work, exist_ok=True)
    pages = {}
    for name in ("schildkroete", "minimal"):
        pages[name] = os.path.join(work, name + ".html")
        subprocess.run([tool, os.path.join(here, name + ".cpp"), "-o", pages[name]], check=True,
                       stdout=subprocess.DEVNULL)
    pages["demo"] = os.path.join(work, "kritzeldemo.html")
    subprocess.run([tool, os.path.join(here, "..", "..", "demo", "kritzeldemo.cpp"), "-o",
                    pages["demo"]], check=True, stdout=subprocess.DEVNULL)
    return pages


def page_round(b, pages, rows):
    b.open("file://" + pages["schildkroete"], 1300, 800)
    out = b.until("document.body.dataset.ende && document.getElementById('ausgabe').textContent", 60)
    rows["page"].append(float(out.split()[1]))
    b.open("file://" + pages["minimal"], 1300, 800)
    rows["first_frame_ms"].append(b.until("window.kbZeiten.erstesBild", 20))


def report(label, m, pages):
    print("%sturtle segments/s: page %.3g, JS stroking each %.3g, JS one path %.3g, native %.3g"
          % (label, m["page"], m["js_each"], m["js_path"], m["native"]))
    print("%spage / JS each %.2fx, page / JS path %.2fx, page / native %.2fx"
          % (label, m["page"] / m["js_each"], m["page"] / m["js_path"], m["page"] / m["native"]))
    print("%sfirst frame of a minimal page: %.0f ms after opening" % (label, m["first_frame_ms"]))
    print("%sthe demo's page: %d kB" % (label, os.path.getsize(pages["demo"]) // 1024))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    other = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp(prefix="kbweb-bench-")
    pages = make_pages(build, os.path.join(work, "this"))
    other_pages = make_pages(other, os.path.join(work, "other")) if other else None
    native = os.path.join(work, "schildkroete")
    inc = os.path.join(here, "..", "..", "include", "kritzelbau")
    subprocess.run(["c++", "-O2", "-std=c++17", "-I" + inc, "-I" + os.path.join(build, "include", "kritzelbau"),
                    os.path.join(here, "schildkroete.cpp"), "-L" + os.path.join(build, "library"),
                    "-Wl,-rpath," + os.path.join(build, "library"), "-lkritzelbau", "-o", native],
                   check=True)
    keys = ("page", "js_each", "js_path", "native", "first_frame_ms")
    rows = {k: [] for k in keys}
    other_rows = {k: [] for k in keys}
    b = chromium.Chromium()
    try:
        version = b.version()
        for i in range(5):
            # In turn which build goes first, so that neither always finds the browser warm.
            order = [(pages, rows), (other_pages, other_rows)] if other else [(pages, rows)]
            for p, r in (order if i % 2 == 0 else order[::-1]):
                page_round(b, p, r)
            rows["js_each"].append(b.js(JS_TURTLE % "false"))
            rows["js_path"].append(b.js(JS_TURTLE % "true"))
            r = subprocess.run([native], env=dict(os.environ, KRITZELBAU_PLATFORM="headless"),
                               capture_output=True, text=True, check=True)
            rows["native"].append(float(r.stdout.split()[1]))
    finally:
        b.close()
    m = {k: statistics.median(v) for k, v in rows.items()}
    print("headless Chromium", version, "(file://), five rounds, medians")
    if not other:
        report("", m, pages)
        return 0
    om = {k: statistics.median(v) for k, v in other_rows.items() if v}
    for k in ("js_each", "js_path", "native"):
        om[k] = m[k]
    report("this:  ", m, pages)
    report("other: ", om, other_pages)
    print("this / other, turtle in the page: %.2fx (rounds: %s against %s)"
          % (m["page"] / om["page"], " ".join("%.3g" % v for v in rows["page"]),
             " ".join("%.3g" % v for v in other_rows["page"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
