#!/usr/bin/env python3
"""Writes every SVG source under src/, mirroring the assets/ layout.

Usage: gen.py [name-filter]
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import svgkit  # noqa: E402


def targets():
    import cast
    t = {}
    for name, fn in cast.CAST.items():
        t[f"avatars/{name}"] = (fn, 256, 256)
    for mod in ("people", "emblems", "icons", "backgrounds", "daily"):
        try:
            m = __import__(mod)
        except ModuleNotFoundError:
            continue
        for name, target_def in m.TARGETS.items():
            t[name] = target_def
    return t


def main():
    flt = sys.argv[1] if len(sys.argv) > 1 else ""
    for name, (fn, w, h) in sorted(targets().items()):
        if flt and flt not in name:
            continue
        svgkit.reset_ids()
        out = os.path.join(HERE, "src", name + ".svg")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w", encoding="utf-8") as fh:
            fh.write(fn())
        print(out)


if __name__ == "__main__":
    main()
