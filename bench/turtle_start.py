#!/usr/bin/env python3
"""The peer of the start-up benchmark: turtle.Screen() and one text at the turtle's home (the
canvas's centre), then Tk's main loop until the process is ended."""
import os
import sys

# This directory holds turtle.py: keep it off the path, or the import finds that file.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or os.curdir) != _here]
import turtle  # noqa: E402

screen = turtle.Screen()
t = turtle.Turtle()
t.hideturtle()
t.penup()
t.write("Hallo Welt", font=("DejaVu Sans", 8, "normal"))
screen.update()
print("ready", flush=True)
turtle.mainloop()
