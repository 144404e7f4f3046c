"""Art of the daily screens: the draw card's back, the draw banner, and the diary drawer glyph.

The card back and the banner are full-colour pictures shown as they are; the glyph follows the
icon conventions of icons.py (one navy colour, tinted by the app).
"""

import math
import random

from backgrounds import cloud
from emblems import star4
from icons import C, F, P, icon
from svgkit import Defs, circle, document, ellipse, group, path, rect

CARD_W, CARD_H = 240, 320
BANNER_W, BANNER_H = 860, 300


def feather(d, x, y, s, rot):
    """A single stylised flight feather with a teal vane and an amber quill."""
    left = "M0 -100 C-20 -86 -36 -58 -40 -26 L-30 -30 C-36 -10 -40 12 -36 34 L-26 28 C-26 48 -16 66 -2 80 L0 80 Z"
    right = "M0 -100 C22 -84 38 -56 40 -22 L30 -24 C38 -2 38 20 32 40 L24 32 C20 52 12 66 2 80 L0 80 Z"
    vane_l = d.linear([(0, "#F2FCFF"), (0.5, "#9FE2EC"), (1, "#3FA9B5")])
    vane_r = d.linear([(0, "#DDF7FA"), (1, "#2F8F9D")])
    barbs = " ".join(f"M0 {yy} Q{sd * 14} {yy - 6} {sd * 30} {yy - 16}" for yy in range(-70, 70, 16) for sd in (-1, 1))
    return group([path(left, fill=vane_l, stroke="#1E5F74", stroke_width=3, stroke_linejoin="round"),
                  path(right, fill=vane_r, stroke="#1E5F74", stroke_width=3, stroke_linejoin="round"),
                  group([path(barbs, fill="none", stroke="#FFFFFF", stroke_width=2, opacity="0.55")],
                        clip_path=d.clip(left + " " + right)),
                  ellipse(0, -58, 8, 13, fill="#F2A65A", stroke="#FFF3DC", stroke_width=2.4),
                  path("M0 -96 L0 112", stroke="#F2A65A", stroke_width=6, stroke_linecap="round"),
                  path("M0 -96 L0 112", stroke="#FFE1B8", stroke_width=2, stroke_linecap="round")],
                 transform=f"translate({x} {y}) rotate({rot}) scale({s})")


def card_back():
    d = Defs()
    w, h = CARD_W, CARD_H
    face = d.linear([(0, "#27435A"), (0.55, "#1B2B3D"), (1, "#141B26")], x1=0, y1=0, x2=1, y2=1)
    out = [rect(0, 0, w, h, rx=26, fill=face)]
    # A fine lattice, brighter towards the middle.
    lines = []
    for i in range(-h, w + h, 18):
        lines.append(f"M{i} 0 L{i + h} {h}")
        lines.append(f"M{i} {h} L{i + h} 0")
    glow = d.radial([(0, "#7CC6C9", 0.5), (1, "#7CC6C9", 0)], cx="50%", cy="50%", r="60%")
    out.append(group([path(" ".join(lines), fill="none", stroke="#7CC6C9", stroke_width=1)],
                     opacity="0.13", clip_path=d.clip(f"M12 12 H{w - 12} V{h - 12} H12 Z")))
    out.append(rect(0, 0, w, h, rx=26, fill=glow))
    # Two frames: teal outside, a thin amber line inside with notched corners.
    out.append(rect(9, 9, w - 18, h - 18, rx=19, fill="none", stroke="#7CC6C9", stroke_width=3, opacity="0.85"))
    notch = (f"M34 20 H{w - 34} L{w - 20} 34 V{h - 34} L{w - 34} {h - 20} H34 L20 {h - 34} V34 Z")
    out.append(path(notch, fill="none", stroke="#F2A65A", stroke_width=1.6, opacity="0.8"))
    # The medallion with the feather.
    cx, cy = w / 2, h / 2
    ring = d.radial([(0, "#3AA3AF"), (1, "#1E5F74")])
    out.append(circle(cx, cy, 66, fill="#F2A65A", opacity="0.25"))
    out.append(circle(cx, cy, 58, fill=ring, stroke="#FFE1B8", stroke_width=3))
    out.append(circle(cx, cy, 50, fill="none", stroke="#FFFFFF", stroke_width=1.4,
                      stroke_dasharray="2 6", stroke_linecap="round", opacity="0.6"))
    out.append(group([feather(d, 0, 0, 0.46, 32)], transform=f"translate({cx + 2} {cy + 2})"))
    # Sparks in the corners and along the axis.
    for x, y, r in ((46, 50, 9), (w - 46, 50, 7), (46, h - 50, 7), (w - 46, h - 50, 9)):
        out.append(star4(x, y, r, fill="#FFD39A", opacity="0.9"))
    for y in (cy - 96, cy + 96):
        out.append(star4(cx, y, 6, fill="#BFE6EA", opacity="0.8"))
    return document(w, h, out, d.items)


def airship(x, y, s):
    """A small airship seen from the side: envelope, fins and a gondola, flat shaded."""
    hull = "M-120 0 C-100 -44 80 -50 126 -8 C132 -2 132 4 126 10 C80 50 -100 44 -120 0 Z"
    fin_top = "M-96 -18 L-140 -54 L-126 -8 Z"
    fin_bot = "M-96 18 L-140 54 L-126 8 Z"
    out = [path(fin_top, fill="#1E5F74"), path(fin_bot, fill="#1E5F74"),
           path(hull, fill="#F4F7FA"),
           path("M-120 0 C-100 -20 80 -26 128 2 C80 44 -100 44 -120 0 Z", fill="#CFE3E8"),
           path("M-60 -34 C-66 -10 -66 10 -60 34 M0 -38 C-6 -12 -6 12 0 38 M60 -33 C54 -10 54 10 60 33",
                fill="none", stroke="#9CC3CC", stroke_width=3),
           path("M-40 40 L-30 58 H34 L44 40", fill="none", stroke="#1E2A38", stroke_width=3),
           rect(-34, 54, 72, 20, rx=7, fill="#2F8F9D", stroke="#1E2A38", stroke_width=3),
           circle(-18, 64, 4, fill="#FFE1B8"), circle(0, 64, 4, fill="#FFE1B8"), circle(18, 64, 4, fill="#FFE1B8"),
           path("M112 -4 C118 -2 118 6 112 8", fill="none", stroke="#9CC3CC", stroke_width=3)]
    return group(out, transform=f"translate({x} {y}) scale({s})")


def banner():
    d = Defs()
    w, h = BANNER_W, BANNER_H
    rnd = random.Random(16)
    sky = d.linear([(0, "#3BA7B3"), (0.55, "#277E93"), (1, "#1E3F5A")], x1=0, y1=0, x2=1, y2=1)
    out = [rect(0, 0, w, h, fill=sky)]
    out.append(circle(700, 70, 220, fill=d.radial([(0, "#FFE7C2", 0.5), (0.6, "#FFE7C2", 0.12), (1, "#FFE7C2", 0)],
                                                   cx="50%", cy="50%", r="50%")))
    stars = [circle(rnd.uniform(0, w), rnd.uniform(0, h * 0.6), rnd.choice((1.2, 1.6, 2.2)), fill="#FFFFFF",
                    opacity=f"{rnd.uniform(0.25, 0.6):.2f}") for _ in range(46)]
    out.append(group(stars))
    out.append(star4(742, 58, 22, fill="#FFF6D0", opacity="0.95"))
    out.append(star4(612, 40, 10, fill="#FFF6D0", opacity="0.8"))
    out.append(star4(812, 150, 8, fill="#FFF6D0", opacity="0.7"))
    out.append(airship(650, 150, 0.9))
    # Cloud banks: far ones faint, near ones bright along the bottom edge.
    far = [path(cloud(x, 250 + rnd.uniform(-16, 10), rnd.uniform(1.0, 1.5)), fill="#FFFFFF") for x in range(-40, w + 120, 150)]
    out.append(group(far, opacity="0.16"))
    near = [path(cloud(x, 292 + rnd.uniform(-6, 8), rnd.uniform(1.1, 1.6)), fill="#FFFFFF") for x in range(0, w + 140, 110)]
    out.append(group(near, opacity="0.26"))
    out.append(rect(0, h - 14, w, 14, fill="#FFFFFF", opacity="0.26"))
    return document(w, h, out, d.items)


def drawer_glyph():
    rows = "".join(C(22, y, 7, F) + P(f"M40 {y} H80") for y in (24, 48, 72))
    return icon(rows)


TARGETS = {
    "UI/gacha_card_back": (card_back, CARD_W, CARD_H),
    "UI/gacha_banner": (banner, BANNER_W, BANNER_H),
    "icons/drawer": (drawer_glyph, 96, 96),
}
