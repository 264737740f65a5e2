#!/usr/bin/env python3
"""Python's turtle, the peer of the library's pen: forward(5), left(7) with the pen down and
the tracer off, on the display in DISPLAY. Usage: turtle.py [segments [forward turn]]; the
star across the window is turtle.py 20000 400 171. Prints
    segments_per_s <rate>        the loop and the one update that shows the drawing
    loop_segments_per_s <rate>   the loop alone
"""
import os
import sys
import time

# This file is called turtle.py: drop its own directory from the path, or the import below
# would find this file instead of the standard library's module.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or os.curdir) != _here]
import turtle  # noqa: E402


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    forward = float(sys.argv[2]) if len(sys.argv) > 2 else 5
    turn = float(sys.argv[3]) if len(sys.argv) > 3 else 7
    screen = turtle.Screen()
    screen.tracer(0, 0)
    t = turtle.Turtle()
    t.hideturtle()
    t.pendown()
    screen.update()

    start = time.perf_counter()
    for _ in range(n):
        t.forward(forward)
        t.left(turn)
    loop = time.perf_counter() - start
    screen.update()
    total = time.perf_counter() - start

    print(f"segments_per_s {n / total:.0f}")
    print(f"loop_segments_per_s {n / loop:.0f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
