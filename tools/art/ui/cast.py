"""Crew portraits of the sky-ship, built on the shared model in portrait.py."""

import math

from portrait import (CX, Face, avatar, background, cel, circle, darker, ellipse, group,
                      head, lighter, mix, path, rect, shine, soft_rings, sparkles,
                      strand_path, stubble, torso_path)
from svgkit import Defs

OUT = []


def lens(defs, x, y, r, frame=("#C9923F", "#9A6A26", "#6E4716"), glass="#7CC6C9"):
    ring = (f"M{x - r} {y} A{r} {r} 0 1 1 {x + r} {y} A{r} {r} 0 1 1 {x - r} {y} Z "
            f"M{x - r + 4} {y} A{r - 4} {r - 4} 0 1 0 {x + r - 4} {y} A{r - 4} {r - 4} 0 1 0 {x - r + 4} {y} Z")
    g = defs.radial([(0, lighter(glass, 0.45)), (0.7, glass), (1, darker(glass, 0.25))],
                    cx="40%", cy="35%", r="70%")
    return (circle(x, y, r - 3.5, fill=g) +
            path(f"M{x - r * 0.45} {y - r * 0.2} Q{x - r * 0.35} {y - r * 0.5} {x - r * 0.05} {y - r * 0.55}",
                 fill="none", stroke="#FFFFFF", stroke_width=2.4, stroke_linecap="round", opacity="0.8") +
            path(ring, fill=frame[0], fill_rule="evenodd", stroke=frame[2], stroke_width=1.6) +
            path(f"M{x - r + 2} {y + 3} A{r - 2} {r - 2} 0 0 0 {x + r - 2} {y + 3}", fill="none",
                 stroke=frame[1], stroke_width=2.2, opacity="0.8"))


def shoulder_badge(x, y, s=1.0):
    """Crew insignia: navy disc with a teal feather."""
    return group([circle(0, 0, 9, fill="#1E2A38", stroke="#F2A65A", stroke_width=1.6),
                  path("M-3 5 Q-4 -3 4 -6 Q3 1 -3 5 Z", fill="#7CC6C9"),
                  path("M-3 5 L2 -3", stroke="#1E2A38", stroke_width=0.9, fill="none")],
                 transform=f"translate({x} {y}) scale({s})")


# ------------------------------------------------------------------ Moluo

def moluo():
    d = Defs()
    f = Face(hw=48, jaw_y=150, jaw_hw=40, chin_y=172, chin_hw=14, skin="tan", eye="m",
             eye_dx=22, iris="#6B4424", lash="#3A2218", brow="thick", brow_color="#5E2614",
             mouth="grin", blush=0.12, nose="big", neck_w=22)
    H = ("#A3472A", "#7A2F1A", "#C9683F", "#5A200F")
    hair_pts = [(80, 130), (76, 98), (82, 66), (88, 48), (100, 50), (108, 34), (120, 42),
                (134, 28), (142, 40), (158, 32), (162, 46), (178, 52), (178, 70), (182, 100),
                (176, 130), (170, 128), (170, 104),
                (160, 90), (152, 98), (146, 86), (136, 96), (128, 86), (116, 96), (110, 86),
                (100, 96), (94, 88), (86, 104), (86, 128)]
    bends = [0, -4, -3, 0, 0, -2, 0, -2, 0, -2, 0, -3, -4, -3, 0, 0, 2, 2, 2, 2, 2, 2, 2,
             2, 2, 2, 0, 0]
    hd = strand_path(hair_pts, bends)
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    # goggles on the forehead
    strap = "M78 96 Q128 74 180 96 L180 106 Q128 84 78 106 Z"
    gog = (path(strap, fill="#4A3428", stroke="#2E1E16", stroke_width=1.6) +
           rect(120, 84, 16, 8, rx=3, fill="#6E4716") +
           lens(d, 108, 90, 14) + lens(d, 148, 90, 14))
    # jacket
    T = torso_path(shoulder=88, top=194, spread=1.12)
    jacket = cel(d, T, "#EE7F2F", "#C65D1C", line="#8A3C12", dx=-8, dy=-4, light="#F8A35E",
                 ldx=5, ldy=6)
    shirt = path("M102 196 L154 196 L140 262 L116 262 Z", fill="#4B5563")
    crew = path("M106 196 Q128 214 150 196", fill="none", stroke="#3A4250", stroke_width=5)
    collar_l = "M106 192 L84 202 L104 242 L118 214 Z"
    collar_r = "M150 192 L172 202 L152 242 L138 214 Z"
    collars = (cel(d, collar_l, "#F49448", "#D06A24", line="#8A3C12", dx=-3, dy=-2) +
               cel(d, collar_r, "#F49448", "#D06A24", line="#8A3C12", dx=-3, dy=-2))
    seams = path("M58 230 Q62 244 60 262 M198 230 Q194 244 196 262", fill="none",
                 stroke="#B0531A", stroke_width=2, stroke_linecap="round")
    pocket = (path("M164 228 L190 226 L192 250 L166 252 Z", fill="#D86A24", stroke="#8A3C12",
                   stroke_width=1.8, stroke_linejoin="round") +
              rect(170, 218, 4, 14, rx=1.5, fill="#9AA3AD") + rect(178, 220, 3, 12, rx=1.5, fill="#F2A65A"))
    body = jacket + shirt + crew + seams + pocket + collars + shoulder_badge(72, 222)
    extra = stubble(f, d, color="#6B3A26", op=0.2)
    # cheek creases from the grin
    extra += path(f"M{CX - 24} 144 Q{CX - 22} 152 {CX - 17} 155 M{CX + 24} 144 Q{CX + 22} 152 {CX + 17} 155",
                  fill="none", stroke="#9E6448", stroke_width=1.6, stroke_linecap="round", opacity="0.7")
    hl = shine(d, hd, cy=100, r=44, op=0.35, width=4, a0=215, a1=325)
    bg = background(d, "#FFD9AE", "#F29A4A", soft_rings("#FFFFFF", 0.16))
    return avatar(d, bg, head(f, d, front_hair=front + hl, body=body, props=gog, fringe_d=hd,
                              extra_face=extra))


# ------------------------------------------------------------------ Isera

def isera():
    d = Defs()
    f = Face(hw=43, jaw_y=143, jaw_hw=32, chin_y=165, chin_hw=4, skin="fair", eye="calm",
             iris="#3E8E5A", lash="#2C3A2C", brow="soft", brow_color="#3F6E45", mouth="calm",
             blush=0.3)
    H = ("#5FA36C", "#3F7A4C", "#93CC9C", "#2B5636")
    back = strand_path([(80, 120), (76, 80), (96, 46), (128, 38), (162, 46), (182, 80),
                        (178, 124), (166, 150), (90, 150)], [0, -4, -3, -3, -4, 0, 0, 0, 0])
    back_hair = cel(d, back, H[1], darker(H[1], 0.2), line=H[3], dx=-3, dy=-2)
    front_pts = [(86, 152), (78, 110), (84, 68), (104, 46), (130, 40), (158, 46), (176, 66),
                 (182, 100), (178, 142), (172, 118), (170, 96),
                 (164, 90), (156, 78), (148, 104), (140, 78), (124, 106), (118, 80), (104, 106),
                 (100, 86), (92, 112), (92, 140)]
    fb = [0, -3, -4, -3, -3, -4, -3, 0, 0, 0, 0, 2, -6, 3, -7, 3, -6, 3, -4, 0, 0]
    fd = strand_path(front_pts, fb)
    front = cel(d, fd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    hl = shine(d, fd, cy=100, r=40, op=0.5, width=4.5)
    # braid over her right shoulder (viewer's left)
    braid = []
    pts = [(94, 150), (90, 170), (85, 190), (80, 210), (76, 230), (72, 250), (70, 270)]
    for i, (x, y) in enumerate(pts):
        side = -1 if i % 2 else 1
        lobe = (f"M{x - 13} {y - 6} Q{x + side * 2} {y - 16} {x + 13} {y - 6} "
                f"Q{x + 14} {y + 8} {x - side * 2} {y + 14} Q{x - 15} {y + 6} {x - 13} {y - 6} Z")
        braid.append(cel(d, lobe, H[0], H[1], line=H[3], dx=-4, dy=-3, lw=2))
        braid.append(path(f"M{x - 8} {y - 4} Q{x} {y + 2} {x + 8} {y - 3}", fill="none",
                          stroke=H[2], stroke_width=2, stroke_linecap="round", opacity="0.8"))
    # coat
    T = torso_path(shoulder=80, top=198)
    coat = cel(d, T, "#FFFFFF", "#D4E1E8", line="#8EA4B2", dx=-8, dy=-4)
    shirt = path("M108 198 L148 198 L136 262 L120 262 Z", fill="#BFE2C4")
    shirt_collar = (path("M110 196 L128 214 L120 222 L104 204 Z", fill="#DDF1DF", stroke="#7FAE88",
                         stroke_width=1.5, stroke_linejoin="round") +
                    path("M146 196 L128 214 L136 222 L152 204 Z", fill="#DDF1DF", stroke="#7FAE88",
                         stroke_width=1.5, stroke_linejoin="round"))
    lap_l = "M106 196 L88 204 L98 226 L92 234 L118 262 L124 250 Z"
    lap_r = "M150 196 L168 204 L158 226 L164 234 L138 262 L132 250 Z"
    laps = (cel(d, lap_l, "#FFFFFF", "#DCE6EC", line="#8EA4B2", dx=-3, dy=-2, lw=1.8) +
            cel(d, lap_r, "#FFFFFF", "#DCE6EC", line="#8EA4B2", dx=-3, dy=-2, lw=1.8))
    leaf = group([path("M0 10 Q-9 0 0 -12 Q9 0 0 10 Z", fill="#4E9A5E", stroke="#2B5636",
                       stroke_width=1.4),
                  path("M0 8 L0 -8 M0 0 L-3 -3 M0 4 L3 1", stroke="#BDE5C2", stroke_width=1.2,
                       fill="none", stroke_linecap="round")],
                 transform="translate(156 230) rotate(25)")
    body = coat + shirt + shirt_collar + laps + leaf + "".join(braid)
    glasses = (circle(CX - 21, 121, 15, fill="#FFFFFF", fill_opacity="0.12", stroke="#8A6A3A",
                      stroke_width=2.4) +
               circle(CX + 21, 121, 15, fill="#FFFFFF", fill_opacity="0.12", stroke="#8A6A3A",
                      stroke_width=2.4) +
               path(f"M{CX - 6} 119 Q{CX} 115 {CX + 6} 119", fill="none", stroke="#8A6A3A",
                    stroke_width=2.2) +
               path(f"M{CX - 36} 118 L{CX - 43} 116 M{CX + 36} 118 L{CX + 43} 116", stroke="#8A6A3A",
                    stroke_width=2.2, fill="none") +
               path(f"M{CX + 10} 114 l6 -6 M{CX - 32} 114 l6 -6", stroke="#FFFFFF", stroke_width=2,
                    stroke_linecap="round", opacity="0.7"))
    bg = background(d, "#EAF7E8", "#A5D7AE",
                    sparkles("#FFFFFF", [(40, 60, 7), (214, 70, 5), (206, 170, 6), (48, 178, 4)], 0.7))
    return avatar(d, bg, head(f, d, front_hair=front + hl, back_hair=back_hair, body=body,
                              props=glasses, fringe_d=fd))


CAST = {
    "avatar_2": moluo,
    "avatar_3": isera,
}
