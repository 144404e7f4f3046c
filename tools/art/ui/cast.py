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
    T = torso_path(shoulder=86, top=188, spread=1.1, neck=24)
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
    front_pts = [(86, 152), (78, 110), (82, 70), (102, 46), (130, 38), (158, 44), (177, 64),
                 (183, 100), (178, 142), (172, 118), (170, 96),
                 (164, 90), (156, 78), (148, 104), (140, 78), (124, 106), (118, 80), (104, 106),
                 (100, 86), (92, 112), (92, 140)]
    fb = [0, -6, -8, -7, -6, -8, -6, 0, 0, 0, 0, 2, -6, 3, -7, 3, -6, 3, -4, 0, 0]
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
    T = torso_path(shoulder=78, top=190, neck=18)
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
    seams = path("M56 222 Q70 232 72 262 M200 222 Q186 232 184 262", fill="none", stroke="#B4C6D1",
                 stroke_width=2.2, stroke_linecap="round")
    pocket = path("M150 246 L178 244", stroke="#B4C6D1", stroke_width=2.2, stroke_linecap="round")
    body = coat + seams + pocket + shirt + shirt_collar + laps + leaf + "".join(braid)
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





# ------------------------------------------------------------------ Kain

def kain():
    d = Defs()
    f = Face(hw=45, jaw_y=148, jaw_hw=39, chin_y=171, chin_hw=13, skin="warm", eye="stern",
             eye_dx=22, iris="#4A6276", lash="#161920", brow="stern", brow_color="#15181E",
             mouth="flat", blush=0, nose="line", neck_w=19)
    H = ("#2C323E", "#171B23", "#4F5A6E", "#0C0E13")
    pts = [(82, 124), (76, 94), (78, 62), (72, 50), (94, 46), (100, 30), (120, 36), (138, 24),
           (148, 34), (170, 30), (172, 46), (190, 52), (182, 70),
           (184, 100), (177, 126), (171, 122), (171, 98),
           (164, 78), (156, 102), (148, 80), (136, 100), (128, 78), (114, 102), (108, 80),
           (96, 96), (92, 84), (87, 106), (87, 122)]
    b = [0, -3, -3, 0, 0, -2, 0, -2, 0, -2, 0, 0, -3, 0, 0, 0, 1, -4, 3, -5, 3, -5, 3, -4, 2, 0, 0, 0]
    hd = strand_path(pts, b)
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    hl = shine(d, hd, cy=100, r=44, op=0.22, width=4, a0=212, a1=330)
    # scar across his left brow
    sx = CX + 22
    scar = (path(f"M{sx - 4} 92 L{sx + 5} 118", stroke="#F4E3DA", stroke_width=4.2,
                 stroke_linecap="round", fill="none") +
            path(f"M{sx - 4} 92 L{sx + 5} 118", stroke="#C9776A", stroke_width=2,
                 stroke_linecap="round", fill="none") +
            path(f"M{sx - 5} 99 l6 -2 M{sx - 2} 107 l6 -2", stroke="#C9776A", stroke_width=1.4,
                 stroke_linecap="round", fill="none"))
    # armour and scarf
    A = ("#4E5A6A", "#323B47", "#74849A", "#1B2129")
    T = torso_path(shoulder=84, top=188, neck=22, spread=1.05)
    armour = cel(d, T, A[0], A[1], line=A[3], dx=-8, dy=-4, light=A[2], ldx=5, ldy=6)
    plates = path("M40 226 Q60 210 92 210 M164 210 Q196 210 216 226 M34 246 Q56 232 90 232 "
                  "M166 232 Q200 232 222 246", fill="none", stroke=A[3], stroke_width=2.2,
                  stroke_linecap="round", opacity="0.7")
    rivets = "".join(circle(x, y, 2.2, fill=A[2], stroke=A[3], stroke_width=1)
                     for x, y in ((54, 222), (202, 222), (50, 242), (206, 242)))
    gorget = "M94 214 L92 166 Q110 160 128 172 Q146 160 164 166 L162 214 Z"
    gor = cel(d, gorget, A[0], A[1], line=A[3], dx=-4, dy=-2, light=A[2], ldx=3, ldy=3)
    gor += path("M94 184 Q128 196 162 184 M128 172 L128 190", fill="none", stroke=A[3], stroke_width=2, opacity="0.7")
    gor += circle(150, 176, 2.6, fill="#F2A65A", stroke="#8A4E18", stroke_width=1)
    S = ("#D63C33", "#A3271F", "#F06B5F", "#6E1712")
    scarf = "M80 198 Q128 216 176 198 Q184 212 178 230 Q128 250 78 230 Q72 212 80 198 Z"
    tail = "M146 222 Q168 236 156 262 L186 262 Q190 234 172 214 Z"
    knot = "M144 210 Q158 200 174 210 Q180 228 162 234 Q144 230 144 210 Z"
    sc = (cel(d, tail, S[0], S[1], line=S[3], dx=-4, dy=-2) +
          cel(d, scarf, S[0], S[1], line=S[3], dx=-6, dy=-3, light=S[2], ldx=3, ldy=4) +
          path("M90 212 Q128 228 150 220 M86 222 Q120 236 146 230", fill="none", stroke=S[1], stroke_width=2.2,
               stroke_linecap="round", opacity="0.8") +
          cel(d, knot, S[0], S[1], line=S[3], dx=-3, dy=-2))
    body = armour + plates + rivets + gor + sc
    bg = background(d, "#AEB9C6", "#5E6B7B", soft_rings("#FFFFFF", 0.12))
    return avatar(d, bg, head(f, d, front_hair=front + hl, body=body, props=scar, fringe_d=hd))


# ------------------------------------------------------------------ Xiaoling

def xiaoling():
    d = Defs()
    f = Face(hw=44, jaw_y=141, jaw_hw=32, chin_y=161, chin_hw=3, skin="fair", eye="girl",
             eye_dx=21, iris="#2FA3B3", lash="#4A2433", brow="soft", brow_color="#C24F7A",
             mouth="open", blush=0.5, eye_y=122)
    H = ("#F592B6", "#DA6A95", "#FFC6DA", "#A8456C")
    tails = []
    for side in (-1, 1):
        x = CX + side * 50
        tail = (f"M{x} 76 C{x + side * 30} 70 {x + side * 44} 104 {x + side * 36} 140 "
                f"C{x + side * 32} 150 {x + side * 24} 158 {x + side * 26} 146 "
                f"C{x + side * 30} 118 {x + side * 16} 100 {x - side * 2} 98 Z")
        tails.append(cel(d, tail, H[0], H[1], line=H[3], dx=-side * 4 - 1, dy=-3, light=H[2],
                         ldx=side * 3, ldy=4))
        tails.append(path(f"M{x + side * 12} 84 Q{x + side * 30} 96 {x + side * 32} 124", fill="none",
                          stroke=H[2], stroke_width=2.4, stroke_linecap="round", opacity="0.9"))
    back = strand_path([(82, 130), (78, 90), (100, 48), (128, 40), (158, 48), (180, 90),
                        (176, 130), (166, 146), (90, 146)], [0, -4, -3, -3, -4, 0, 0, 0, 0])
    back_hair = "".join(tails) + cel(d, back, H[1], darker(H[1], 0.15), line=H[3], dx=-3, dy=-2)
    pts = [(84, 142), (78, 108), (84, 68), (104, 46), (130, 40), (156, 46), (174, 66), (180, 106),
           (174, 142), (170, 122), (168, 100),
           (160, 96), (154, 78), (146, 102), (138, 80), (128, 104), (120, 80), (110, 102),
           (102, 80), (96, 100), (90, 96), (88, 122)]
    b = [0, -3, -4, -3, -3, -4, -3, 0, 0, 0, 0, 2, -3, 4, -4, 4, -4, 4, -3, 3, 0, 0]
    hd = strand_path(pts, b)
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    hl = shine(d, hd, cy=100, r=40, op=0.55, width=4.5)
    ties = "".join(
        circle(CX + s * 50, 82, 6.5, fill="#2F8F9D", stroke="#1B5E68", stroke_width=1.6) +
        circle(CX + s * 50 - 2, 80, 2, fill="#9EE0E3") for s in (-1, 1))
    # headset
    band = "M80 108 C76 50 180 50 176 108"
    cup_r = "M170 108 Q186 106 188 122 Q188 140 172 140 Z"
    headset = (path(band, fill="none", stroke="#1E2A38", stroke_width=6.5, stroke_linecap="round") +
               path(band, fill="none", stroke="#7CC6C9", stroke_width=3, stroke_linecap="round") +
               path("M86 110 Q72 108 70 122 Q70 138 86 138 Z", fill="#2F8F9D", stroke="#1B5E68",
                    stroke_width=2) +
               cel(d, cup_r, "#2F8F9D", "#1F6F7A", line="#14505A", dx=-3, dy=-2, lw=2) +
               circle(181, 124, 5, fill="#F2A65A", stroke="#B06A24", stroke_width=1.4) +
               path(f"M178 134 Q172 158 {CX + 16} 160", fill="none", stroke="#1E2A38", stroke_width=3.4,
                    stroke_linecap="round") +
               ellipse(CX + 14, 160, 5.5, 4, fill="#F2A65A", stroke="#8A4E18", stroke_width=1.6))
    # uniform: teal jacket with a big white collar and amber ribbon
    T = torso_path(shoulder=76, top=190, neck=18)
    jacket = cel(d, T, "#36A2AE", "#23808C", line="#145660", dx=-8, dy=-4, light="#6CC6CD", ldx=4, ldy=5)
    coll = "M104 190 Q80 196 70 214 Q96 232 128 218 Q160 232 186 214 Q176 196 152 190 Q128 206 104 190 Z"
    collar = cel(d, coll, "#FFFFFF", "#D8E6EC", line="#7F9AAA", dx=-4, dy=-2, lw=2)
    collar += path("M78 213 Q100 226 124 216 M178 213 Q156 226 132 216", fill="none",
                   stroke="#2F8F9D", stroke_width=2.4, opacity="0.8")
    ribbon = (path("M128 214 L110 206 L112 226 Z M128 214 L146 206 L144 226 Z", fill="#F2A65A",
                   stroke="#A8621E", stroke_width=1.6, stroke_linejoin="round") +
              path("M124 214 L118 240 L128 234 L138 240 L132 214 Z", fill="#E8903F", stroke="#A8621E",
                   stroke_width=1.6, stroke_linejoin="round") +
              circle(128, 214, 5, fill="#F7BE7C", stroke="#A8621E", stroke_width=1.6))
    body = jacket + collar + ribbon
    waves = group([path("M30 60 Q40 50 30 40 M22 66 Q38 50 22 34 M226 60 Q216 50 226 40 "
                        "M234 66 Q218 50 234 34", fill="none", stroke="#FFFFFF", stroke_width=4,
                        stroke_linecap="round")], opacity="0.55")
    bg = background(d, "#FFE6EF", "#F4A3C1",
                    waves + sparkles("#FFFFFF", [(40, 180, 7), (214, 186, 6), (200, 30, 5)], 0.75))
    return avatar(d, bg, head(f, d, front_hair=front + hl + ties, back_hair=back_hair, body=body,
                              props=headset, fringe_d=hd))


# ------------------------------------------------------------------ Sinan

def sinan():
    d = Defs()
    f = Face(hw=44, jaw_y=147, jaw_hw=36, chin_y=169, chin_hw=8, skin="fair", eye="aloof",
             eye_dx=21, iris="#C29A3E", lash="#1C2238", brow="aloof", brow_color="#26304F",
             mouth="flat", blush=0.1, nose="line", neck_w=16)
    H = ("#34467A", "#222F57", "#5A73B4", "#121A36")
    back = strand_path([(80, 130), (74, 88), (96, 44), (128, 36), (162, 44), (184, 88),
                        (178, 132), (168, 160), (88, 160)], [0, -4, -3, -3, -4, 0, 0, 0, 0])
    tail = "M170 150 C196 168 196 210 186 262 L210 262 C216 214 206 170 180 146 Z"
    back_hair = (cel(d, back, H[1], darker(H[1], 0.2), line=H[3], dx=-3, dy=-2))
    pts = [(84, 176), (76, 120), (80, 72), (100, 46), (132, 38), (160, 46), (178, 68),
           (182, 110), (176, 172), (170, 140), (168, 106),
           (162, 88), (150, 60), (148, 82), (134, 64), (126, 90), (116, 70), (104, 104),
           (100, 92), (92, 128), (90, 168)]
    b = [0, -4, -4, -3, -3, -4, -3, 0, 2, 0, 0, -2, 4, -3, 5, -3, 6, -2, 0, 0, 0]
    hd = strand_path(pts, b)
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    hl = shine(d, hd, cy=100, r=42, op=0.35, width=4)
    # mantle with star-chart trim
    M = ("#2D3250", "#1D2136", "#454C74", "#10131F")
    T = torso_path(shoulder=82, top=188, neck=20)
    mantle = cel(d, T, M[0], M[1], line=M[3], dx=-8, dy=-4, light=M[2], ldx=5, ldy=6)
    inner = path("M108 190 L148 190 L140 262 L116 262 Z", fill="#E9E4D4")
    inner += path("M120 190 L128 212 L136 190", fill="none", stroke="#B8AF96", stroke_width=1.6)
    col_l = "M110 184 L96 150 L82 160 L80 210 L112 262 L120 250 Z"
    col_r = "M146 184 L160 150 L174 160 L176 210 L144 262 L136 250 Z"
    cols = (cel(d, col_l, M[0], M[1], line=M[3], dx=-3, dy=-2, lw=2) +
            cel(d, col_r, M[0], M[1], line=M[3], dx=-3, dy=-2, lw=2))
    gold = "#D9B861"
    trim = path("M110 184 L96 150 L82 160 L80 210 L112 262 M146 184 L160 150 L174 160 L176 210 L144 262",
                fill="none", stroke=gold, stroke_width=2.6, stroke_linejoin="round")
    stars = "".join(circle(x, y, r, fill="#FFF3C4") for x, y, r in
                    ((88, 176, 1.8), (86, 196, 1.4), (96, 226, 1.8), (168, 176, 1.8), (170, 200, 1.4),
                     (160, 230, 1.8), (52, 230, 1.6), (66, 246, 1.2), (206, 232, 1.6), (190, 250, 1.2)))
    lines = path("M88 176 L86 196 L96 226 M168 176 L170 200 L160 230 M52 230 L66 246 M206 232 L190 250",
                 fill="none", stroke="#FFF3C4", stroke_width=0.9, opacity="0.6")
    clasp = (circle(128, 216, 7, fill=gold, stroke="#8E7330", stroke_width=1.6) +
             path("M128 210 L129.6 214.4 L134 216 L129.6 217.6 L128 222 L126.4 217.6 L122 216 L126.4 214.4 Z",
                  fill="#FFF6D0"))
    body = mantle + inner + cols + trim + stars + lines + clasp
    tail_hair = (cel(d, tail, H[0], H[1], line=H[3], dx=-4, dy=-2, light=H[2], ldx=3, ldy=4) +
                 rect(176, 152, 14, 8, rx=3, fill=gold, stroke="#8E7330", stroke_width=1.4,
                      transform="rotate(30 183 156)"))
    # monocle on his right eye, chain down to the mantle
    mx, my = CX - 21, 121
    mono = (circle(mx, my, 13.5, fill="#FFFFFF", fill_opacity="0.15", stroke=gold, stroke_width=3) +
            circle(mx, my, 13.5, fill="none", stroke="#8E7330", stroke_width=1, opacity="0.8") +
            path(f"M{mx - 6} {my - 6} l5 -4", stroke="#FFFFFF", stroke_width=2, stroke_linecap="round",
                 opacity="0.8") +
            path(f"M{mx - 10} {my + 10} Q{mx - 18} 170 {mx - 14} 196", fill="none", stroke=gold,
                 stroke_width=1.6, stroke_dasharray="2.5 1.5"))
    consts = group([path("M26 40 L52 58 L44 86 M204 36 L226 64 L214 92 M30 200 L50 186",
                         fill="none", stroke="#FFFFFF", stroke_width=1.4),
                    circle(26, 40, 2.6, fill="#FFFFFF"), circle(52, 58, 2, fill="#FFFFFF"),
                    circle(44, 86, 2.6, fill="#FFFFFF"), circle(204, 36, 2.2, fill="#FFFFFF"),
                    circle(226, 64, 2.8, fill="#FFFFFF"), circle(214, 92, 2, fill="#FFFFFF"),
                    circle(30, 200, 2, fill="#FFFFFF"), circle(50, 186, 2.6, fill="#FFFFFF")],
                   opacity="0.45")
    bg = background(d, "#A7ADF0", "#5359B0", consts)
    return avatar(d, bg, head(f, d, front_hair=front + hl, back_hair=back_hair,
                              body=body + tail_hair, props=mono, fringe_d=hd))


# ------------------------------------------------------------------ Feisha

def feisha():
    d = Defs()
    f = Face(hw=43, jaw_y=143, jaw_hw=32, chin_y=165, chin_hw=4, skin="warm", eye="wink",
             eye_l="f", eye_dx=21, iris="#D8733A", lash="#241E24", brow="cheeky",
             brow_color="#1E1A20", mouth="smirk", blush=0.38)
    H = ("#2E2A35", "#1A171E", "#55506A", "#0E0C12")
    R = ("#DE3F42", "#A8262B", "#F57C76", "#6A1216")
    back = strand_path([(82, 128), (78, 86), (100, 46), (128, 38), (158, 46), (182, 86),
                        (178, 130), (168, 150), (90, 150)], [0, -4, -3, -3, -4, 0, 0, 0, 0])
    back_hair = cel(d, back, H[1], darker(H[1], 0.2), line=H[3], dx=-3, dy=-2)
    pts = [(82, 150), (76, 110), (80, 70), (98, 46), (126, 36), (158, 42), (178, 62),
           (184, 104), (178, 148), (171, 126), (169, 102),
           (160, 94), (156, 74), (144, 100), (138, 76), (126, 104), (120, 80), (106, 104),
           (102, 86), (92, 110), (90, 136)]
    b = [0, -4, -4, -3, -3, -4, -3, 0, 0, 0, 0, 2, -5, 4, -6, 4, -6, 4, -4, 0, 0]
    hd = strand_path(pts, b)
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    streak = strand_path([(132, 40), (150, 44), (158, 74), (144, 100), (140, 72)], [-3, -4, 4, -5, 2])
    front += group([cel(d, streak, R[0], R[1], line=R[3], dx=-3, dy=-3, light=R[2], ldx=2, ldy=3,
                        lw=1.8)], clip_path=d.clip(hd))
    hl = shine(d, hd, cy=100, r=42, op=0.28, width=4)
    # aviator jacket with a fur collar, goggles resting on it
    J = ("#95603C", "#6C4026", "#B9825A", "#3E2210")
    T = torso_path(shoulder=80, top=190, neck=18)
    jacket = cel(d, T, J[0], J[1], line=J[3], dx=-8, dy=-4, light=J[2], ldx=5, ldy=6)
    shirt = path("M106 192 L150 192 L140 262 L116 262 Z", fill="#2A3340")
    zip_ = path("M136 214 L142 262", stroke="#C9A15A", stroke_width=2.4, fill="none",
                stroke_dasharray="3 2")
    fur = ("M98 186 Q86 180 72 190 Q64 196 64 206 Q70 218 82 222 Q92 234 106 230 Q112 244 120 250 "
           "L128 226 L136 250 Q144 244 150 230 Q164 234 174 222 Q186 218 192 206 Q192 196 184 190 "
           "Q170 180 158 186 Q128 206 98 186 Z")
    furc = cel(d, fur, "#F5E9D2", "#D8C4A0", line="#9C8560", dx=-4, dy=-3, lw=2)
    furc += path("M80 200 q4 4 8 2 M96 214 q4 4 8 1 M168 200 q-4 4 -8 2 M160 214 q-4 4 -8 1",
                 fill="none", stroke="#C4AE86", stroke_width=1.6, stroke_linecap="round")
    patch = group([path("M-12 -8 L12 -8 L12 8 L-12 8 Z", fill="#4A5A3C", stroke="#2B3522",
                        stroke_width=1.4),
                   path("M-7 2 L0 -4 L7 2", fill="none", stroke="#F2A65A", stroke_width=2,
                        stroke_linecap="round", stroke_linejoin="round")],
                  transform="translate(56 236) rotate(-12)")
    strap = path("M96 198 Q128 214 160 198", fill="none", stroke="#3A2A22", stroke_width=5)
    gog = (strap + rect(121, 196, 14, 7, rx=3, fill="#5E4530") +
           lens(d, 110, 200, 12.5, glass="#F2A65A") + lens(d, 146, 200, 12.5, glass="#F2A65A"))
    body = jacket + shirt + zip_ + patch + furc + gog
    dunes = group([path("M0 206 Q60 188 128 204 T256 196 L256 256 L0 256 Z", fill="#FFFFFF"),
                   path("M0 60 Q40 50 80 58 M170 40 Q210 30 250 40", fill="none", stroke="#FFFFFF",
                        stroke_width=3, stroke_linecap="round")], opacity="0.22")
    bg = background(d, "#FBEFD4", "#E0BF84", dunes)
    return avatar(d, bg, head(f, d, front_hair=front + hl, back_hair=back_hair, body=body,
                              fringe_d=hd))


# ------------------------------------------------------------------ Old Tang

def laotang():
    d = Defs()
    f = Face(hw=46, jaw_y=148, jaw_hw=38, chin_y=170, chin_hw=12, skin="old", eye="happy",
             eye_dx=22, iris="#5B4A42", lash="#5B463C", brow="bushy", brow_color="#B7BCC3",
             mouth="warm", blush=0.42, nose="big", neck_w=20)
    G = ("#D9DDE2", "#A9B0B9", "#F4F6F8", "#6F7782")
    # grey hair at the sides, under the cap
    side_l = strand_path([(82, 132), (76, 100), (86, 76), (100, 74), (92, 96), (92, 128)], [0, -3, 0, 0, 2, 0])
    side_r = strand_path([(174, 132), (180, 100), (170, 76), (156, 74), (164, 96), (164, 128)], [0, 3, 0, 0, -2, 0])
    tufts = strand_path([(96, 80), (112, 70), (132, 68), (150, 70), (162, 80), (150, 86), (142, 78),
                         (132, 88), (122, 78), (110, 88), (104, 80)], [-2, -2, -2, -2, 0, 2, 0, 2, 0, 2, 0])
    hair = "".join(cel(d, p_, G[0], G[1], line=G[3], dx=-3, dy=-3, lw=2) for p_ in (side_l, side_r, tufts))
    # captain's cap, tipped back
    crown = "M82 76 C80 40 104 26 130 26 C160 26 184 42 178 74 Q130 60 82 76 Z"
    bandd = "M82 76 Q130 60 178 74 L176 86 Q130 72 84 88 Z"
    visor = "M90 84 Q130 70 170 82 Q168 94 130 90 Q100 92 90 84 Z"
    C = ("#2E3F5E", "#1E2B44", "#4A5E86", "#0F1726")
    cap = (cel(d, crown, "#FFFFFF", "#D8E0E8", line="#7D8A99", dx=-6, dy=-3, lw=2.2) +
           cel(d, bandd, C[0], C[1], line=C[3], dx=-3, dy=-2, lw=2) +
           path("M84 84 Q130 69 177 80", fill="none", stroke="#E0B85A", stroke_width=2.2) +
           group([circle(0, 0, 8, fill="#E0B85A", stroke="#8E6B24", stroke_width=1.4),
                  path("M-4 2 Q0 -6 4 2 Q0 0 -4 2 Z", fill="#FFF3C4")],
                 transform="translate(130 74)"))
    visor_s = cel(d, visor, "#22262E", "#111317", line="#0A0B0E", dx=-3, dy=-2, lw=1.6)
    visor_s += path("M100 84 Q130 76 160 82", fill="none", stroke="#6A7280", stroke_width=1.6, opacity="0.8")
    # beard and moustache around a warm smile
    my = f.chin_y - 18
    beard = (f"M{CX - 46} 118 C{CX - 46} 150 {CX - 36} 182 {CX} 192 C{CX + 36} 182 {CX + 46} 150 {CX + 46} 118 "
             f"L{CX + 40} 120 C{CX + 36} 140 {CX + 26} 142 {CX + 18} 144 C{CX + 14} {my + 14} {CX - 14} {my + 14} "
             f"{CX - 18} 144 C{CX - 26} 142 {CX - 36} 140 {CX - 40} 120 Z")
    mous = (f"M{CX} {my - 8} C{CX - 8} {my - 12} {CX - 20} {my - 10} {CX - 24} {my - 2} "
            f"C{CX - 16} {my - 4} {CX - 8} {my - 2} {CX} {my - 4} C{CX + 8} {my - 2} {CX + 16} {my - 4} "
            f"{CX + 24} {my - 2} C{CX + 20} {my - 10} {CX + 8} {my - 12} {CX} {my - 8} Z")
    bd = cel(d, beard, G[0], G[1], line=G[3], dx=-5, dy=-4, light=G[2], ldx=3, ldy=3, lw=2.2)
    bd += path(f"M{CX - 30} 160 q4 6 2 12 M{CX + 30} 160 q-4 6 -2 12 M{CX - 8} 180 q2 4 0 8 M{CX + 10} 178 q2 4 0 8",
               fill="none", stroke=G[1], stroke_width=1.6, stroke_linecap="round")
    bd += cel(d, mous, G[0], G[1], line=G[3], dx=-3, dy=-2, light=G[2], ldx=2, ldy=2, lw=2)
    wrinkles = path(f"M{CX - 34} 112 q-4 3 -2 8 M{CX + 34} 112 q4 3 2 8 M{CX - 12} 96 q12 -3 24 0",
                    fill="none", stroke="#B27F66", stroke_width=1.5, stroke_linecap="round", opacity="0.6")
    # shirt and apron
    T = torso_path(shoulder=84, top=188, neck=22, spread=1.05)
    shirt = cel(d, T, "#5E86A8", "#46698A", line="#2A4258", dx=-8, dy=-4, light="#86A9C6", ldx=5, ldy=6)
    neckerchief = path("M104 188 Q128 206 152 188 L146 204 Q128 216 110 204 Z", fill="#D9534A",
                       stroke="#8A2A24", stroke_width=1.6)
    apron = "M86 214 Q128 226 170 214 L178 262 L78 262 Z"
    ap = cel(d, apron, "#FFFBF2", "#E6DCC6", line="#A89A7C", dx=-6, dy=-3, lw=2)
    ap += path("M88 214 L108 190 M168 214 L148 190", stroke="#E6DCC6", stroke_width=6, fill="none",
               stroke_linecap="round")
    ap += path("M112 236 L144 236 L142 256 L114 256 Z", fill="#F3EADA", stroke="#A89A7C", stroke_width=1.6)
    ap = ap.replace('<path d="M112 236', '<path d="M112 236', 1)
    ladle = (path("M122 240 L118 214", stroke="#8E7D5C", stroke_width=3.4, stroke_linecap="round", fill="none") +
             ellipse(117, 212, 4, 3, fill="#B8AF96", stroke="#8E7D5C", stroke_width=1.4) +
             path("M134 240 L138 218", stroke="#B06A3A", stroke_width=3.4, stroke_linecap="round", fill="none"))
    ap = ap.replace('<path d="M112 236', ladle + '<path d="M112 236', 1)
    body = shirt + neckerchief + ap
    steam = group([path("M36 150 q-8 -12 0 -24 q8 -12 0 -24 M220 150 q8 -12 0 -24 q-8 -12 0 -24",
                        fill="none", stroke="#FFFFFF", stroke_width=5, stroke_linecap="round")],
                  opacity="0.5")
    bg = background(d, "#FFF8EA", "#EED8A8", steam)
    cap_t = group([visor_s + cap], transform="translate(0 -10) rotate(-5 130 70)")
    return avatar(d, bg, head(f, d, front_hair=hair + cap_t, body=body, props_under=bd,
                              extra_face=wrinkles))


CAST = {
    "avatar_2": moluo,
    "avatar_3": isera,
    "avatar_4": kain,
    "avatar_5": xiaoling,
    "avatar_6": sinan,
    "avatar_7": feisha,
    "avatar_8": laotang,
}
