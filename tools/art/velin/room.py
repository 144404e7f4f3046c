"""Velin's cabin aboard the 青鸾号, 860x1800, drawn behind the sprite.

`room_svg(out=False)` is the lived-in cabin; `out=True` is the same room while she is away:
lantern off, dusk outside, her cape gone from the hook and a note left on the table.
The top 120 px and the bottom 260 px stay plain because the app's controls sit there, and
the lower middle (where she stands) is only wall, wainscot and rug.
"""
import math
import random

from svgkit import NAVY, TEAL, TEAL_LIGHT, Doc, f, group, heart, pt, smooth_closed

W, H = 860, 1800
WALL = ("#D8B48A", "#C9A077", "#B38760")
WOOD = ("#A26E45", "#8A5A36", "#6E4428")
FLOOR = ("#8C5E3A", "#7A5031", "#5E3B22")
BRASS = ("#E2B85C", "#B98A34", "#F7DFA0")
LINE_W = "#5A3A22"


def ln(color=LINE_W, w=3, op=0.7):
    return f'fill="none" stroke="{color}" stroke-width="{f(w)}" stroke-opacity="{f(op)}" stroke-linecap="round" stroke-linejoin="round"'


def outlined(d, fill, line=LINE_W, w=3, op=0.8, extra=""):
    return f'<path d="{d}" fill="{fill}" stroke="{line}" stroke-width="{f(w)}" stroke-opacity="{f(op)}" stroke-linejoin="round" {extra}/>'


def rect(x, y, w, h, r=0):
    if r:
        return (f"M{f(x + r)},{f(y)} H{f(x + w - r)} Q{f(x + w)},{f(y)} {f(x + w)},{f(y + r)} V{f(y + h - r)} "
                f"Q{f(x + w)},{f(y + h)} {f(x + w - r)},{f(y + h)} H{f(x + r)} Q{f(x)},{f(y + h)} {f(x)},{f(y + h - r)} "
                f"V{f(y + r)} Q{f(x)},{f(y)} {f(x + r)},{f(y)} Z")
    return f"M{f(x)},{f(y)} H{f(x + w)} V{f(y + h)} H{f(x)} Z"


def rect_ccw(x, y, w, h):
    """Counter-clockwise rectangle, so it unions (nonzero rule) with circle_d shapes."""
    return f"M{f(x)},{f(y)} V{f(y + h)} H{f(x + w)} V{f(y)} Z"


def circle_d(cx, cy, r):
    return f"M{f(cx - r)},{f(cy)} a{f(r)},{f(r)} 0 1,0 {f(2 * r)},0 a{f(r)},{f(r)} 0 1,0 {f(-2 * r)},0 Z"


def cloud_d(cx, cy, w, h, rng, bumps=6):
    """A puffy cloud: a flat-bottomed chain of arcs."""
    pts = []
    left, right = cx - w / 2, cx + w / 2
    d = f"M{f(left)},{f(cy)}"
    xs = [left + w * i / bumps for i in range(bumps + 1)]
    for i in range(bumps):
        x0, x1 = xs[i], xs[i + 1]
        r = (x1 - x0) / 2 * (1.0 + rng.random() * 0.7)
        lift = h * (0.35 + 0.65 * math.sin(math.pi * (i + 0.5) / bumps))
        d += f" C{f(x0)},{f(cy - lift - r * 0.4)} {f(x1)},{f(cy - lift - r * 0.4)} {f(x1)},{f(cy - (0 if i == bumps - 1 else lift * 0.3))}"
    d += f" Q{f(cx)},{f(cy + h * 0.18)} {f(left)},{f(cy)} Z"
    return d


def cloud_bank(x0, x1, y, bump, n, rng, bottom):
    """A bank of cloud: a row of round bumps on top, filled down to `bottom`."""
    d = f"M{f(x0)},{f(bottom)} L{f(x0)},{f(y)}"
    weights = [0.6 + rng.random() * 0.9 for _ in range(n)]
    total = sum(weights)
    x = x0
    for i in range(n):
        step = (x1 - x0) * weights[i] / total
        nx = x + step
        h = bump * (0.55 + 0.9 * weights[i] / max(weights))
        d += f" C{f(x + step * 0.05)},{f(y - h * 1.3)} {f(nx - step * 0.05)},{f(y - h * 1.3)} {f(nx)},{f(y + rng.random() * 6 - 3)}"
        x = nx
    d += f" L{f(x1)},{f(bottom)} Z"
    return d


def sky(doc, cx, cy, r, out):
    rng = random.Random(7)
    if out:
        g = doc.lgrad([(0, "#3B4660"), (0.55, "#6E6F86"), (1, "#B98C7C")], 0, cy - r, 0, cy + r, "userSpaceOnUse")
        tones = ("#5A6078", "#6C7088", "#8A8598", "#A99CA6")
        glow = "#E9A978"
    else:
        g = doc.lgrad([(0, "#8D9BB4"), (0.5, "#C7C4CF"), (1, "#F4CFA4")], 0, cy - r, 0, cy + r, "userSpaceOnUse")
        tones = ("#9AA3B6", "#B3B6C4", "#CEC9D1", "#EDE3E1")
        glow = "#FFE2B0"
    out_ = [f'<rect x="{f(cx - r)}" y="{f(cy - r)}" width="{f(2 * r)}" height="{f(2 * r)}" fill="url(#{g})"/>']
    sun = doc.rgrad([(0, glow, 0.95), (0.4, glow, 0.5), (1, glow, 0)])
    out_.append(f'<circle cx="{f(cx + 40)}" cy="{f(cy + 40)}" r="{f(r * 0.8)}" fill="url(#{sun})"/>')
    if out:
        for i in range(14):
            sx, sy = cx - r + rng.random() * 2 * r, cy - r + rng.random() * r * 0.9
            out_.append(f'<circle cx="{f(sx)}" cy="{f(sy)}" r="{f(1.5 + rng.random() * 1.8)}" fill="#F4F7FA" opacity="{f(0.5 + rng.random() * 0.5)}"/>')
    # ash clouds as banks of overlapping puffs, far (pale, high) to near (dark, low)
    layers = [(tones[3], cy - 30, 30, 9), (tones[2], cy + 30, 40, 7), (tones[1], cy + 88, 48, 6), (tones[0], cy + 136, 56, 5)]
    for col, y, rad, n in layers:
        circles = []
        for k in range(n):
            x = cx - r - 20 + (k + rng.random() * 0.6) * (2 * r + 40) / (n - 0.4)
            rr = rad * (0.7 + rng.random() * 0.6)
            circles.append((x, y + rng.random() * 14 - 7, rr))
        shape = " ".join(circle_d(x, yy, rr) for x, yy, rr in circles) + " " + rect_ccw(cx - r - 40, y, 2 * r + 80, r + 40)
        cid = doc.clip(shape)
        out_.append(f'<path d="{shape}" fill="#fff" opacity="0.55"/>')
        out_.append(f'<g clip-path="url(#{cid})"><path d="{shape}" fill="{col}" transform="translate(5,6)"/></g>')
    for px, py, pw in ((cx - 70, cy - 98, 26), (cx + 80, cy - 66, 20)):
        shape = (circle_d(px - pw, py, pw * 0.8) + " " + circle_d(px, py - pw * 0.4, pw) + " " + circle_d(px + pw, py, pw * 0.75)
                 + " " + rect_ccw(px - pw * 1.6, py - pw * 0.2, pw * 3.3, pw * 0.75))
        out_.append(f'<path d="{shape}" fill="{tones[3]}" opacity="0.95"/>')
    if not out:
        for bx, by, s in ((cx + 40, cy - 80, 1.0), (cx + 70, cy - 96, 0.7)):
            out_.append(f'<path d="M{f(bx - 12 * s)},{f(by)} Q{f(bx - 6 * s)},{f(by - 7 * s)} {f(bx)},{f(by)} '
                        f'Q{f(bx + 6 * s)},{f(by - 7 * s)} {f(bx + 12 * s)},{f(by)}" {ln("#4E5568", 2.5, 0.8)}/>')
    return "".join(out_)


def porthole(doc, cx, cy, out):
    r_out, r_in = 176, 140
    glass = circle_d(cx, cy, r_in)
    parts = []
    # soft light on the wall around the window
    if not out:
        halo = doc.rgrad([(0, "#FFF3DC", 0.55), (1, "#FFF3DC", 0)])
        parts.append(f'<circle cx="{cx}" cy="{cy}" r="{r_out + 120}" fill="url(#{halo})"/>')
    parts.append(outlined(circle_d(cx, cy, r_out + 14), WOOD[1], w=3))
    ring = circle_d(cx, cy, r_out) + " " + circle_d(cx, cy, r_in)
    parts.append(f'<path d="{ring}" fill="{BRASS[0]}" fill-rule="evenodd" stroke="{BRASS[1]}" stroke-width="4"/>')
    # brass shading: darker lower-right crescent
    parts.append(f'<path d="{circle_d(cx + 8, cy + 8, r_out - 2)} {circle_d(cx, cy, r_out)}" fill="{BRASS[1]}" '
                 f'fill-rule="evenodd" opacity="0.6" clip-path="url(#{doc.clip(ring)})"/>')
    parts.append(f'<path d="M{f(cx - r_out * 0.8)},{f(cy - r_out * 0.45)} A{r_out - 18},{r_out - 18} 0 0,1 {f(cx - r_out * 0.1)},{f(cy - r_out + 18)}" '
                 f'{ln(BRASS[2], 7, 0.9)}/>')
    for i in range(12):
        a = math.radians(i * 30 + 15)
        bx, by = cx + (r_out + r_in) / 2 * math.cos(a), cy + (r_out + r_in) / 2 * math.sin(a)
        parts.append(f'<circle cx="{f(bx)}" cy="{f(by)}" r="6" fill="{BRASS[1]}" stroke="#8A6424" stroke-width="2"/>'
                     f'<circle cx="{f(bx - 1.5)}" cy="{f(by - 1.5)}" r="2.2" fill="{BRASS[2]}"/>')
    parts.append(f'<g clip-path="url(#{doc.clip(glass)})">{sky(doc, cx, cy, r_in, out)}'
                 # glass reflections
                 f'<path d="M{f(cx - 100)},{f(cy - 40)} L{f(cx - 40)},{f(cy - 110)} L{f(cx - 16)},{f(cy - 100)} L{f(cx - 84)},{f(cy - 20)} Z" fill="#fff" opacity="0.22"/>'
                 f'<path d="M{f(cx - 70)},{f(cy + 4)} L{f(cx + 2)},{f(cy - 78)} L{f(cx + 12)},{f(cy - 70)} L{f(cx - 60)},{f(cy + 14)} Z" fill="#fff" opacity="0.16"/>'
                 f'</g>')
    parts.append(f'<path d="{glass}" {ln("#8A6424", 4, 0.9)}/>')
    # hinge and latch
    parts.append(outlined(rect(cx + r_out - 8, cy - 24, 30, 48, 8), BRASS[1], "#8A6424", 3))
    parts.append(outlined(rect(cx - r_out - 20, cy - 14, 26, 28, 6), BRASS[0], "#8A6424", 3))
    return "".join(parts)


def wall(doc, out):
    parts = []
    # vertical planks
    g = doc.lgrad([(0, "#E2C19A"), (1, WALL[0])], 0, 120, 0, 1100, "userSpaceOnUse")
    parts.append(f'<rect x="0" y="0" width="{W}" height="{H}" fill="url(#{g})"/>')
    rng = random.Random(3)
    x = 0
    while x < W:
        w = 86
        tone = rng.choice((0, 0, 1))
        if tone:
            parts.append(f'<rect x="{x}" y="120" width="{w}" height="980" fill="{WALL[1]}" opacity="0.35"/>')
        parts.append(f'<path d="M{x},120 V1100" {ln(WALL[2], 3, 0.6)}/>')
        # wood grain: a couple of soft strokes per plank, none in the middle where she stands
        for k in range(2):
            gx = x + 20 + rng.random() * 46
            gy = 180 + rng.random() * 700
            if not (250 < gx < 610 and gy > 620):
                parts.append(f'<path d="M{f(gx)},{f(gy)} q{f(rng.random() * 6 - 3)},60 0,{f(90 + rng.random() * 80)}" {ln(WALL[2], 2, 0.35)}/>')
        for ny in (150, 1070):
            parts.append(f'<circle cx="{x + 12}" cy="{ny}" r="3" fill="{WALL[2]}"/><circle cx="{x + w - 12}" cy="{ny}" r="3" fill="{WALL[2]}"/>')
        x += w
    # hull ribs curving in at the sides
    for sgn in (-1, 1):
        x0 = 430 + sgn * 400
        d = (f"M{f(x0 - sgn * 30)},110 C{f(x0 - sgn * 6)},400 {f(x0)},800 {f(x0 - sgn * 6)},1120 "
             f"L{f(x0 + sgn * 60)},1120 L{f(x0 + sgn * 60)},110 Z")
        parts.append(outlined(d, WOOD[0], w=3) +
                     f'<path d="M{f(x0 - sgn * 16)},140 C{f(x0 + sgn * 6)},420 {f(x0 + sgn * 10)},800 {f(x0 + sgn * 6)},1110" {ln(WOOD[2], 3, 0.45)}/>')
    # wainscot
    parts.append(outlined(rect(-4, 1100, W + 8, 390), WOOD[0], w=3))
    parts.append(outlined(rect(-4, 1092, W + 8, 24, 4), WOOD[1], w=3))
    for i in range(5):
        px = 20 + i * 168
        parts.append(outlined(rect(px, 1150, 148, 290, 10), WOOD[1], WOOD[2], 3, 0.7) +
                     f'<path d="M{px + 10},{1160} H{px + 138}" {ln("#C08A5C", 3, 0.8)}/>')
    # ceiling beam, kept plain
    parts.append(outlined(rect(-4, -4, W + 8, 124), "#6E4428", w=3))
    parts.append(outlined(rect(-4, 104, W + 8, 34, 6), "#84552F", w=3))
    for bx in range(60, W, 160):
        parts.append(f'<circle cx="{bx}" cy="121" r="5" fill="{BRASS[1]}"/>')
    return "".join(parts)


def floor(doc):
    parts = [outlined(rect(-4, 1488, W + 8, H - 1488 + 4), FLOOR[0], w=3)]
    # planks converging a little towards the middle for depth
    for i in range(-6, 7):
        x_top = 430 + i * 80
        x_bot = 430 + i * 150
        parts.append(f'<path d="M{x_top},1490 L{x_bot},{H}" {ln(FLOOR[2], 3, 0.5)}/>')
    for y in (1560, 1660):
        parts.append(f'<path d="M0,{y} H{W}" {ln(FLOOR[2], 2, 0.25)}/>')
    shade = doc.lgrad([(0, "#3A2414", 0.5), (1, "#3A2414", 0)], 0, 1488, 0, 1560, "userSpaceOnUse")
    parts.append(f'<rect x="0" y="1488" width="{W}" height="80" fill="url(#{shade})"/>')
    # round rug under where she stands
    parts.append(outlined("M80,1600 C80,1540 780,1540 780,1600 C780,1660 80,1660 80,1600 Z", "#21707C", "#164F58", 4, 0.9))
    parts.append(f'<path d="M120,1600 C120,1556 740,1556 740,1600 C740,1644 120,1644 120,1600 Z" fill="none" stroke="{BRASS[0]}" stroke-width="6"/>')
    parts.append(f'<path d="M190,1600 C190,1572 670,1572 670,1600 C670,1628 190,1628 190,1600 Z" fill="{TEAL}" stroke="{TEAL_LIGHT}" stroke-width="4" stroke-dasharray="14 10"/>')
    return "".join(parts)


def chart(doc):
    paper = "M0,0 L220,8 L214,196 L-6,190 Z"
    lines = ""
    rng = random.Random(11)
    coast = "M20,150 C40,110 30,90 60,70 C90,50 100,80 130,60 C160,40 170,70 196,50"
    isl = "M120,130 C130,112 160,116 164,132 C160,150 130,152 120,130 Z"
    for i in range(1, 5):
        lines += f'<path d="M{i * 44},4 L{i * 44 - 4},192" {ln("#B8A27A", 1.6, 0.6)}/>'
    for j in range(1, 4):
        lines += f'<path d="M0,{j * 48} L218,{j * 48 + 6}" {ln("#B8A27A", 1.6, 0.6)}/>'
    rose = (f'<g transform="translate(60,140)"><circle r="22" fill="none" stroke="#8E5A33" stroke-width="2"/>'
            f'<path d="M0,-28 L5,-5 L28,0 L5,5 L0,28 L-5,5 L-28,0 L-5,-5 Z" fill="{TEAL}" stroke="#1D5E68" stroke-width="1.5"/></g>')
    route = f'<path d="M40,40 Q110,100 180,150" fill="none" stroke="#C0504D" stroke-width="3" stroke-dasharray="8 6"/>'
    body = (outlined(paper, "#F3E6C6", "#8E6A40", 3) + lines +
            f'<path d="{coast}" {ln("#6E8E7E", 3, 0.9)}/>' + outlined(isl, "#C9D8B8", "#6E8E7E", 2.5) + rose + route +
            f'<circle cx="110" cy="4" r="7" fill="#D9534F" stroke="#8E2C2A" stroke-width="2"/>')
    return group(body, "translate(34,190) rotate(-3)")


def shelf(doc, x, y, w, items):
    parts = [outlined(rect(x, y, w, 18, 3), WOOD[0], w=3)]
    for bx in (x + 26, x + w - 40):
        parts.append(outlined(f"M{bx},{y + 18} L{bx + 14},{y + 18} L{bx + 14},{y + 56} Z", WOOD[1], w=2.5))
    return "".join(items) + "".join(parts)


def books(x, y, book_list):
    out = []
    cx = x
    for w, h, col, tilt in book_list:
        d = rect(cx, y - h, w, h, 3)
        band = f'<path d="M{cx + 3},{y - h + 14} H{cx + w - 3} M{cx + 3},{y - 16} H{cx + w - 3}" {ln(BRASS[0], 3, 0.9)}/>'
        b = outlined(d, col, "#3A2A22", 3) + band
        if tilt:
            b = group(b, f"rotate({tilt} {cx + w} {y})")
        out.append(b)
        cx += w + (6 if tilt else 1)
    return "".join(out)


def jar(x, y):
    body = outlined(f"M{x},{y} C{x - 4},{y - 40} {x + 4},{y - 66} {x + 10},{y - 70} L{x + 46},{y - 70} C{x + 52},{y - 66} {x + 60},{y - 40} {x + 56},{y} Z",
                    "#CFE9E8", "#5E8E90", 3, 0.9, 'fill-opacity="0.85"')
    lid = outlined(rect(x + 6, y - 82, 44, 14, 4), BRASS[0], "#8A6424", 2.5)
    stars = "".join(f'<path d="M{x + sx},{y - sy - 5} L{x + sx + 1.5},{y - sy - 1.5} L{x + sx + 5},{y - sy} L{x + sx + 1.5},{y - sy + 1.5} '
                    f'L{x + sx},{y - sy + 5} L{x + sx - 1.5},{y - sy + 1.5} L{x + sx - 5},{y - sy} L{x + sx - 1.5},{y - sy - 1.5} Z" fill="#FFD27A"/>'
                    for sx, sy in ((16, 20), (30, 36), (40, 16), (24, 50)))
    return body + stars + lid


def globe(x, y):
    return (outlined(f"M{x - 30},{y} L{x + 30},{y} L{x + 20},{y - 10} L{x - 20},{y - 10} Z", WOOD[1], w=2.5) +
            f'<path d="M{x},{y - 10} V{y - 22}" {ln(BRASS[1], 5, 1)}/>' +
            outlined(circle_d(x, y - 62, 40), "#7CC6C9", "#2C6F78", 3) +
            f'<path d="M{x - 20},{y - 86} C{x},{y - 80} {x - 6},{y - 60} {x + 14},{y - 56} C{x + 30},{y - 52} {x + 22},{y - 36} {x + 10},{y - 30} '
            f'M{x - 34},{y - 60} C{x - 24},{y - 56} {x - 22},{y - 44} {x - 14},{y - 38}" {ln("#5E9E6A", 6, 0.9)}/>' +
            f'<path d="M{x - 46},{y - 40} A48,48 0 0,0 {x + 46},{y - 84}" {ln(BRASS[1], 4, 1)}/>')


def telescope(x, y):
    tube = f"M{x},{y} L{x + 120},{y - 34} L{x + 124},{y - 20} L{x + 4},{y + 14} Z"
    return group(outlined(tube, BRASS[0], "#8A6424", 3) +
                 f'<path d="M{x + 40},{y - 10} L{x + 44},{y + 3} M{x + 80},{y - 22} L{x + 84},{y - 9}" {ln("#8A6424", 4, 0.9)}/>' +
                 outlined(rect(x + 50, y + 2, 10, 34, 3), WOOD[1], w=2.5), "")


def bottle(x, y, col):
    return outlined(f"M{x},{y} L{x},{y - 50} C{x},{y - 62} {x + 10},{y - 64} {x + 10},{y - 74} L{x + 10},{y - 86} L{x + 22},{y - 86} "
                    f"L{x + 22},{y - 74} C{x + 22},{y - 64} {x + 32},{y - 62} {x + 32},{y - 50} L{x + 32},{y} Z", col, "#3B4F5E", 3, 0.85) + \
        outlined(rect(x + 8, y - 94, 16, 10, 2), "#A0704A", w=2)


def lantern(doc, x, y, lit):
    parts = []
    if lit:
        glow = doc.rgrad([(0, "#FFD89A", 0.75), (0.45, "#FFC670", 0.25), (1, "#FFC670", 0)])
        parts.append(f'<circle cx="{x}" cy="{y + 60}" r="250" fill="url(#{glow})"/>')
    parts.append(f'<path d="M{x},120 V{y - 10}" {ln("#5A4630", 4, 1)} stroke-dasharray="8 5"/>')
    parts.append(outlined(f"M{x - 26},{y} L{x + 26},{y} L{x + 16},{y - 18} L{x - 16},{y - 18} Z", "#3E4A5A", "#1E2A38", 3))
    glass = rect(x - 34, y, 68, 96, 12)
    parts.append(outlined(glass, "#FFE3A3" if lit else "#8C8A84", "#1E2A38", 3))
    if lit:
        parts.append(f'<path d="M{x},{y + 70} C{x - 14},{y + 54} {x - 4},{y + 40} {x},{y + 26} C{x + 6},{y + 42} {x + 14},{y + 54} {x},{y + 70} Z" fill="#F2A65A"/>'
                     f'<path d="M{x},{y + 66} C{x - 6},{y + 56} {x - 2},{y + 48} {x},{y + 40} C{x + 3},{y + 50} {x + 6},{y + 56} {x},{y + 66} Z" fill="#FFF4D6"/>')
    for bx in (x - 12, x + 12):
        parts.append(f'<path d="M{bx},{y + 2} V{y + 94}" {ln("#3E4A5A", 4, 1)}/>')
    parts.append(outlined(rect(x - 38, y + 92, 76, 14, 4), "#3E4A5A", "#1E2A38", 3))
    return "".join(parts)


def plant(doc):
    parts = []
    leaves = [(-60, 210, -58), (50, 200, 40), (-20, 250, -14), (20, 240, 12), (-90, 150, -80), (80, 150, 74), (0, 180, 0)]
    base_x, base_y = 120, 1330
    for dx, ln_, ang in leaves:
        leaf = "M0,0 C-34,-40 -30,-110 0,-150 C30,-110 34,-40 0,0 Z"
        s = ln_ / 150
        vein = f'<path d="M0,-6 Q2,-70 0,-140" {ln("#2E5E3A", 2.5, 0.8)}/>'
        shade = f'<path d="M0,0 C30,-40 34,-110 0,-150 C16,-110 14,-40 0,0 Z" fill="#4E8A56"/>'
        parts.append(group(outlined(leaf, "#6FAF6B", "#2E5E3A", 3) + shade + vein,
                           f"translate({base_x + dx * 0.3},{base_y - 40}) rotate({ang}) scale({f(s)})"))
    pot = "M50,1310 L190,1310 L176,1470 Q120,1484 64,1470 Z"
    parts.append(outlined(pot, "#E07A4F", "#8E3F22", 3.5))
    parts.append(f'<path d="M176,1310 L166,1470 Q150,1476 134,1478 L150,1310 Z" fill="#C4623B" opacity="0.8"/>')
    parts.append(outlined(rect(40, 1296, 160, 26, 6), "#EE8B5E", "#8E3F22", 3.5))
    parts.append(f'<path d="M70,1380 H170" {ln("#FBE3A2", 5, 0.9)}/>')
    return "".join(parts)


def hook_and_cape(doc, out):
    x, y = 770, 770
    parts = [outlined(rect(x - 20, y - 40, 40, 70, 8), WOOD[1], w=3),
             f'<path d="M{x},{y} q0,26 -18,30" {ln(BRASS[1], 7, 1)}/>',
             f'<circle cx="{x}" cy="{y - 20}" r="5" fill="{BRASS[0]}"/>']
    if not out:
        cape = (f"M{x - 6},{y + 14} C{x - 50},{y + 40} {x - 70},{y + 200} {x - 60},{y + 300} "
                f"L{x + 40},{y + 300} C{x + 50},{y + 200} {x + 30},{y + 40} {x + 6},{y + 14} Z")
        parts.append(outlined(cape, TEAL, "#164F58", 3.5))
        parts.append(f'<path d="M{x + 6},{y + 14} C{x + 30},{y + 40} {x + 50},{y + 200} {x + 40},{y + 300} L{x + 4},{y + 300} '
                     f'C{x + 14},{y + 200} {x + 10},{y + 60} {x + 6},{y + 14} Z" fill="#21707C"/>')
        parts.append(f'<path d="M{x - 56},{y + 286} H{x + 38}" {ln("#EDB64E", 6, 1)}/>')
        parts.append(f'<path d="M{x - 30},{y + 80} Q{x - 34},{y + 180} {x - 28},{y + 280} M{x - 4},{y + 70} Q{x - 6},{y + 180} {x - 2},{y + 282}" {ln("#164F58", 3, 0.5)}/>')
        # gold feather emblem, same as on her coat
        parts.append(group(f'<path d="M0,14 C-9,6 -10,-8 2,-16 C4,-9 10,-4 8,4 C6,9 3,12 0,14 Z" fill="#EDB64E" stroke="#C48A2B" stroke-width="2"/>',
                           f"translate({x - 14},{y + 120}) rotate(18) scale(1.3)"))
    else:
        # faint outline on the wall where the cape usually hangs
        parts.append(f'<path d="M{x - 50},{y + 60} C{x - 64},{y + 200} {x - 58},{y + 280} {x - 56},{y + 300}" {ln(WALL[2], 3, 0.25)} stroke-dasharray="6 8"/>')
    return "".join(parts)


def side_table(doc, out):
    x, y = 640, 1300
    parts = [outlined(f"M{x},{y} L{x + 210},{y} L{x + 210},{y + 24} L{x},{y + 24} Z", WOOD[0], w=3),
             outlined(rect(x + 20, y + 24, 18, 166, 4), WOOD[1], w=3),
             outlined(rect(x + 172, y + 24, 18, 166, 4), WOOD[1], w=3),
             outlined(rect(x + 30, y + 130, 150, 12, 3), WOOD[1], w=2.5)]
    if not out:
        # teacup with steam and a book
        parts.append(outlined(rect(x + 110, y - 22, 90, 22, 3), "#7D5BA6", "#3A2A4A", 3))
        parts.append(outlined(rect(x + 116, y - 40, 78, 18, 3), "#E9E1CF", "#6E5A3A", 3))
        cup = f"M{x + 30},{y - 46} L{x + 82},{y - 46} C{x + 80},{y - 14} {x + 72},{y - 4} {x + 56},{y - 4} C{x + 40},{y - 4} {x + 32},{y - 14} {x + 30},{y - 46} Z"
        parts.append(outlined(f"M{x + 18},{y} Q{x + 56},{y + 6} {x + 94},{y} L{x + 90},{y - 6} L{x + 22},{y - 6} Z", "#F4F7FA", "#5A6A7A", 2.5))
        parts.append(outlined(cup, "#F4F7FA", "#5A6A7A", 3))
        parts.append(f'<path d="M{x + 80},{y - 38} q18,2 12,18 q-4,8 -14,6" {ln("#5A6A7A", 4, 0.9)}/>')
        parts.append(f'<path d="M{x + 36},{y - 36} Q{x + 56},{y - 30} {x + 78},{y - 36}" {ln(TEAL, 5, 1)}/>')
        parts.append(f'<path d="M{x + 48},{y - 60} q-10,-16 0,-30 q10,-14 0,-28 M{x + 64},{y - 58} q-8,-14 0,-26" {ln("#FFFFFF", 4, 0.8)}/>')
    else:
        # folded note with a quill and a tiny drawn heart
        note = f"M{x + 40},{y - 4} L{x + 60},{y - 56} L{x + 160},{y - 44} L{x + 150},{y - 2} Z"
        parts.append(outlined(note, "#FFF8E6", "#8E7A5A", 3))
        parts.append(f'<path d="M{x + 64},{y - 40} L{x + 140},{y - 30} M{x + 60},{y - 28} L{x + 128},{y - 20} M{x + 56},{y - 16} L{x + 104},{y - 10}" {ln("#6E7E96", 3, 0.8)}/>')
        parts.append(heart(x + 136, y - 14, 6, rot_deg=10))
        quill = f"M{x + 170},{y - 6} C{x + 180},{y - 60} {x + 200},{y - 100} {x + 214},{y - 120} C{x + 214},{y - 80} {x + 196},{y - 40} {x + 170},{y - 6} Z"
        parts.append(outlined(quill, TEAL_LIGHT, "#2C6F78", 2.5))
        parts.append(f'<path d="M{x + 170},{y - 6} L{x + 212},{y - 116}" {ln("#FFFFFF", 2, 0.9)}/>')
        parts.append(outlined(rect(x + 186, y - 24, 24, 24, 5), "#2A3548", "#141B26", 2.5))
    return "".join(parts)


def room_svg(out=False):
    doc = Doc(W, H)
    parts = [wall(doc, out), chart(doc), porthole(doc, 430, 440, out)]
    # left shelves: books, a jar of star-shaped candies, a globe
    parts.append(shelf(doc, -4, 760, 250, [
        books(14, 760, [(26, 96, "#C0504D", 0), (22, 110, "#2F8F9D", 0), (30, 88, "#E8B04A", 0),
                        (20, 104, "#5A6FA8", 0), (26, 92, "#7D5BA6", -12)]),
        jar(160, 760)]))
    parts.append(shelf(doc, -4, 1000, 240, [globe(70, 1000), bottle(150, 1000, "#9FD3C7"), bottle(188, 1000, "#F2A65A")]))
    # right side: brass barometer and a shelf with a telescope
    bx, by = 770, 430
    parts.append(outlined(circle_d(bx, by, 56), BRASS[0], "#8A6424", 3.5) + outlined(circle_d(bx, by, 44), "#F8F1DE", "#8A6424", 2.5) +
                 "".join(f'<path d="M{f(bx + 36 * math.cos(math.radians(a)))},{f(by + 36 * math.sin(math.radians(a)))} '
                         f'L{f(bx + 42 * math.cos(math.radians(a)))},{f(by + 42 * math.sin(math.radians(a)))}" {ln("#5A4630", 2.5, 0.9)}/>'
                         for a in range(150, 391, 30)) +
                 f'<path d="M{bx},{by} L{bx + 22},{by - 24}" {ln("#C0504D", 4, 1)}/><circle cx="{bx}" cy="{by}" r="5" fill="#5A4630"/>')
    parts.append(shelf(doc, 620, 610, 244, [telescope(640, 596), bottle(800, 610, "#BFE6E8")]))
    parts.append(lantern(doc, 700, 250, not out))
    parts.append(hook_and_cape(doc, out))
    parts.append(floor(doc))
    parts.append(plant(doc))
    parts.append(side_table(doc, out))
    # warm vignette pulls the eye to the middle
    vig = doc.rgrad([(0.55, "#2A1A0E", 0), (1, "#2A1A0E", 0.35)], 0.5, 0.45, 0.75)
    parts.append(f'<rect width="{W}" height="{H}" fill="url(#{vig})"/>')
    if out:
        dim = doc.lgrad([(0, "#141B26", 0.55), (1, "#141B26", 0.45)])
        parts.append(f'<rect width="{W}" height="{H}" fill="url(#{dim})"/>')
        # moonlight falls from the porthole across the empty floor
        beam = doc.lgrad([(0, "#C9D6F0", 0.2), (1, "#C9D6F0", 0)], 0, 630, 0, 1640, "userSpaceOnUse")
        parts.append(f'<path d="M350,632 Q430,640 510,632 L760,1640 L260,1640 Z" fill="url(#{beam})"/>')
        parts.append('<ellipse cx="500" cy="1600" rx="220" ry="34" fill="#C9D6F0" opacity="0.12"/>')
        # the moonlit porthole still glows a little through the dim
        moon = doc.rgrad([(0, "#9FB3D9", 0.35), (1, "#9FB3D9", 0)])
        parts.append(f'<circle cx="430" cy="440" r="320" fill="url(#{moon})"/>')
    return doc.render("".join(parts))
