#!/usr/bin/env python3
"""Where the page's time goes: Chromium's sampling profiler on the program's worker while the
turtle program (schildkroete.cpp, made to run for SEKUNDEN seconds) draws, the functions by self
time and by total time. The page is made with --profiling-funcs, so wasm functions keep their
names.

    bench/web/profile_page.py BUILD_DIR [SEKUNDEN] [PROGRAMM.cpp]
"""
import collections
import os
import re
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "web"))
import chromium  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    source = sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "schildkroete.cpp")
    tool = os.path.join(build, "web", "prefix", "bin", "kritzelbau-web")
    work = tempfile.mkdtemp(prefix="kbweb-profile-")
    with open(source) as f:
        text = f.read()
    program = os.path.join(work, "programm.cpp")
    with open(program, "w") as f:
        f.write(text.replace("seconds < 1.0", "seconds < %g" % (seconds + 2)))
    page = os.path.join(work, "programm.html")
    env = dict(os.environ)
    env["KRITZELBAU_WEB_FLAGS"] = (env.get("KRITZELBAU_WEB_FLAGS", "") + " --profiling-funcs").strip()
    subprocess.run([tool, program, "-o", page], check=True, env=env, stdout=subprocess.DEVNULL)

    b = chromium.Chromium()
    try:
        b.new_page(1300, 800)
        b.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                        "flatten": True})
        b.call("Page.navigate", {"url": "file://" + page})
        m = b.wait(lambda m: m.get("method") == "Target.attachedToTarget" and
                   m["params"]["targetInfo"]["type"] == "worker")
        worker = m["params"]["sessionId"]
        b.call("Profiler.enable", session=worker)
        b.call("Profiler.setSamplingInterval", {"interval": 200}, session=worker)
        b.call("Profiler.start", session=worker)
        b.call("Runtime.runIfWaitingForDebugger", session=worker)
        time.sleep(1.0 + seconds)  # the start, then the turtle's seconds
        profile = b.call("Profiler.stop", session=worker)["profile"]
    finally:
        b.close()

    nodes = {n["id"]: n for n in profile["nodes"]}
    parent = {}
    for n in profile["nodes"]:
        for c in n.get("children", []):
            parent[c] = n["id"]
    hits = collections.Counter(profile["samples"])
    self_time, total = collections.Counter(), collections.Counter()
    for node, count in hits.items():
        name = nodes[node]["callFrame"]["functionName"] or "(anonymous)"
        self_time[name] += count
        seen, n = set(), node
        while n is not None:
            f = nodes[n]["callFrame"]["functionName"] or "(anonymous)"
            if f not in seen:
                total[f] += count
                seen.add(f)
            n = parent.get(n)
    all_samples = sum(hits.values())
    idle = sum(c for name, c in self_time.items() if name in ("(idle)", "(program)"))
    busy = max(all_samples - idle, 1)

    def short(name):
        name = re.sub(r"\(.*", "", name.replace("(anonymous namespace)", "{anonymous}"))
        return name[:90]
    print("%d samples, %d outside the program's idle time" % (all_samples, busy))
    print("\nself time (share of the busy samples):")
    for name, c in self_time.most_common(30):
        print("  %5.1f%%  %s" % (100.0 * c / busy, short(name)))
    print("\ntotal time:")
    for name, c in total.most_common(40):
        print("  %5.1f%%  %s" % (100.0 * c / busy, short(name)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
