"""Chat wallpapers, 860x1800 (the phone window at 2x).

Motifs stay within a few percent of the base tone so message bubbles and
their text keep full contrast on top; layouts come from a fixed seed so the
images are identical on every rebuild.
"""

import math
import random

from emblems import star4
from svgkit import Defs, circle, document, group, path, rect

W, H = 860, 1800


def cloud(x, y, s):
    """A flat, rounded cloud puff whose bottom edge is straight."""
    return (f"M{x - 60 * s} {y} C{x - 78 * s} {y} {x - 80 * s} {y - 26 * s} {x - 56 * s} {y - 30 * s} "
            f"C{x - 54 * s} {y - 56 * s} {x - 20 * s} {y - 62 * s} {x - 6 * s} {y - 44 * s} "
            f"C{x + 6 * s} {y - 72 * s} {x + 52 * s} {y - 66 * s} {x + 54 * s} {y - 34 * s} "
            f"C{x + 80 * s} {y - 34 * s} {x + 84 * s} {y} {x + 60 * s} {y} Z")


def feather(x, y, s, rot):
    vane = ("M0 -40 C12 -32 16 -12 14 8 L8 6 C10 18 8 28 2 36 L0 36 L-2 36 C-10 26 -14 12 -14 -4 "
            "L-8 -2 C-12 -18 -8 -32 0 -40 Z")
    return (f'<g transform="translate({x} {y}) rotate({rot}) scale({s})">'
            f'<path d="{vane}"/><path d="M0 -36 L0 52" fill="none" stroke-width="2.4" '
            f'stroke-linecap="round"/></g>')


def scatter(rnd, n, min_gap, margin=40):
    pts = []
    tries = 0
    while len(pts) < n and tries < 5000:
        tries += 1
        x, y = rnd.uniform(-margin, W + margin), rnd.uniform(-margin, H + margin)
        if all(math.hypot(x - px, y - py) > min_gap for px, py in pts):
            pts.append((x, y))
    return pts


def day():
    d = Defs()
    rnd = random.Random(7)
    g = d.linear([(0, "#EDF5F6"), (1, "#F4F7FA")])
    out = [rect(0, 0, W, H, fill=g)]
    clouds = []
    for i, (x, y) in enumerate(scatter(rnd, 12, 330)):
        clouds.append(path(cloud(x, y, rnd.uniform(0.9, 1.6)), fill="#2F8F9D"))
    out.append(group(clouds, opacity="0.045"))
    feathers = []
    for x, y in scatter(rnd, 22, 200):
        feathers.append(feather(x, y, rnd.uniform(0.8, 1.25), rnd.uniform(-50, 50)))
    out.append(f'<g fill="#2F8F9D" stroke="#2F8F9D" opacity="0.06">{"".join(feathers)}</g>')
    dots = [circle(x, y, rnd.uniform(2, 4), fill="#7CC6C9") for x, y in scatter(rnd, 70, 80)]
    out.append(group(dots, opacity="0.18"))
    return document(W, H, out, d.items)


def night():
    d = Defs()
    rnd = random.Random(11)
    g = d.linear([(0, "#18212F"), (0.6, "#141B26"), (1, "#121822")])
    out = [rect(0, 0, W, H, fill=g)]
    # drifting ash bands
    bands = []
    for i in range(5):
        y = 220 + i * 360 + rnd.uniform(-80, 80)
        amp = rnd.uniform(30, 70)
        bands.append(path(f"M-40 {y} C200 {y - amp} 420 {y + amp} 640 {y - amp * 0.5} S900 {y + amp * 0.4} 900 {y} "
                          f"L900 {y + 60} C700 {y + 30} 420 {y + 130} 200 {y + 60} S-40 {y + 110} -40 {y + 70} Z",
                          fill="#2A3A52", opacity=f"{rnd.uniform(0.5, 1):.2f}"))
    out.append(group(bands, opacity="0.2", filter=d.blur(6)))
    clouds = [path(cloud(x, y, rnd.uniform(1.0, 1.8)), fill="#3A4A63") for x, y in scatter(rnd, 8, 420)]
    out.append(group(clouds, opacity="0.12"))
    stars = []
    for x, y in scatter(rnd, 220, 36):
        stars.append(circle(x, y, rnd.choice((1.2, 1.5, 1.8, 2.4)), fill="#DCE8F5",
                            opacity=f"{rnd.uniform(0.12, 0.42):.2f}"))
    out.append(group(stars))
    sparkles = [star4(x, y, rnd.uniform(7, 12), fill="#BFE6EA", opacity=f"{rnd.uniform(0.18, 0.3):.2f}")
                for x, y in scatter(rnd, 14, 260)]
    out.append(group(sparkles))
    embers = [circle(x, y, rnd.uniform(1.6, 2.6), fill="#F2A65A", opacity=f"{rnd.uniform(0.12, 0.25):.2f}")
              for x, y in scatter(rnd, 18, 200)]
    out.append(group(embers))
    return document(W, H, out, d.items)


TARGETS = {
    "UI/chat_bg_default": (day, W, H),
    "UI/chat_bg_night": (night, W, H),
}
