#!/usr/bin/env python3
"""The page against JavaScript and the native build, side by side in one run of headless
Chromium: turtle segments per second through the library in the page (Gehe(5), Drehe(7)), a
canvas-2D JavaScript turtle that strokes each segment, one that strokes a single path of all,
and the same program built natively on the headless door; the first frame of a minimal page
after it was opened; the size of the demo's page. Five rounds, medians.

    bench/web/run_web_compare.py BUILD_DIR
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


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    tool = os.path.join(build, "web", "prefix", "bin", "kritzelbau-web")
    work = tempfile.mkdtemp(prefix="kbweb-bench-")
    pages = {}
    for name in ("schildkroete", "minimal"):
        pages[name] = os.path.join(work, name + ".html")
        subprocess.run([tool, os.path.join(here, name + ".cpp"), "-o", pages[name]], check=True,
                       stdout=subprocess.DEVNULL)
    demo = os.path.join(work, "kritzeldemo.html")
    subprocess.run([tool, os.path.join(here, "..", "..", "demo", "kritzeldemo.cpp"), "-o", demo],
                   check=True, stdout=subprocess.DEVNULL)
    native = os.path.join(work, "schildkroete")
    inc = os.path.join(here, "..", "..", "include", "kritzelbau")
    subprocess.run(["c++", "-O2", "-std=c++17", "-I" + inc, "-I" + os.path.join(build, "include", "kritzelbau"),
                    os.path.join(here, "schildkroete.cpp"), "-L" + os.path.join(build, "library"),
                    "-Wl,-rpath," + os.path.join(build, "library"), "-lkritzelbau", "-o", native],
                   check=True)
    rows = {"page": [], "js_each": [], "js_path": [], "native": [], "first_frame_ms": []}
    b = chromium.Chromium()
    try:
        version = b.version()
        for _ in range(5):
            b.open("file://" + pages["schildkroete"], 1300, 800)
            out = b.until("document.body.dataset.ende && document.getElementById('ausgabe').textContent", 60)
            rows["page"].append(float(out.split()[1]))
            rows["js_each"].append(b.js(JS_TURTLE % "false"))
            rows["js_path"].append(b.js(JS_TURTLE % "true"))
            b.open("file://" + pages["minimal"], 1300, 800)
            rows["first_frame_ms"].append(b.until("window.kbZeiten.erstesBild", 20))
            r = subprocess.run([native], env=dict(os.environ, KRITZELBAU_PLATFORM="headless"),
                               capture_output=True, text=True, check=True)
            rows["native"].append(float(r.stdout.split()[1]))
    finally:
        b.close()
    m = {k: statistics.median(v) for k, v in rows.items()}
    print("headless Chromium", version, "(file://), five rounds, medians")
    print("turtle segments/s: page %.3g, JS stroking each %.3g, JS one path %.3g, native %.3g"
          % (m["page"], m["js_each"], m["js_path"], m["native"]))
    print("page / JS each %.1fx, page / JS path %.2fx, page / native %.2fx"
          % (m["page"] / m["js_each"], m["page"] / m["js_path"], m["page"] / m["native"]))
    print("first frame of a minimal page: %.0f ms after opening" % m["first_frame_ms"])
    print("the demo's page: %d kB" % (os.path.getsize(demo) // 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
