"""Per-call cost of reading, writing and describing a property through the property
type registry, on the in-memory set of the test tree's registry module.

Run by hand from the build directory, for example:
    PYTHONPATH=build/python:build/tests/python/hooks python3 bench/python/registry_calls.py
"""
import timeit

import teskpy
import teskpy_registryhooks as hooks

CALLS = 200000

CASES = [
    ("get int", lambda: hooks.get("INT")),
    ("set int", lambda: hooks.set("INT", 7)),
    ("describe int", lambda: hooks.describe("INT")),
    ("get Baudrate", lambda: hooks.get("BAUDRATE")),
    ("set Baudrate by name", lambda: hooks.set("BAUDRATE", "B_921600")),
    ("set Baudrate by member", lambda: hooks.set("BAUDRATE", teskpy.Baudrate.B_921600)),
    ("describe Baudrate", lambda: hooks.describe("BAUDRATE")),
    ("get time stamp", lambda: hooks.get("TIME")),
]


def main():
    hooks.set("INT", 1)
    hooks.set("BAUDRATE", teskpy.Baudrate.B_115200)
    hooks.set("TIME", 1700000000)
    for name, call in CASES:
        best = min(timeit.repeat(call, number=CALLS, repeat=5))
        print("{:28s} {:8.3f} us/call".format(name, best / CALLS * 1e6))


if __name__ == "__main__":
    main()
