"""Group-chat crests and the application icon."""

import math

from portrait import background, soft_rings, sparkles
from svgkit import Defs, uid, cel, circle, darker, document, ellipse, group, lighter, path, rect

AMBER = ("#F2A65A", "#CF7F34", "#FFD39A", "#7A4410")


def crest_ring(color="#FFFFFF", op=0.35):
    """Shared badge frame so the five group crests read as one family."""
    return group([circle(128, 128, 100, fill=color, opacity=str(op * 0.35)),
                  circle(128, 128, 100, fill="none", stroke=color, stroke_width=5),
                  circle(128, 128, 88, fill="none", stroke=color, stroke_width=2,
                         stroke_dasharray="3 7", stroke_linecap="round")], opacity=str(op))


def emblem(bg_in, bg_out, content, ring="#FFFFFF", ring_op=0.5, extra=""):
    d = Defs()
    bg = background(d, bg_in, bg_out, extra)
    body = content(d)
    return document(256, 256, [bg, crest_ring(ring, ring_op), body], d.items)


# ---------------------------------------------------------------- phoenix

WING = ("M0 0 C-16 -30 -56 -62 -92 -70 C-80 -58 -74 -48 -70 -40 C-82 -40 -92 -34 -98 -24 "
        "C-80 -22 -68 -16 -62 -8 C-72 -4 -80 4 -84 14 C-58 6 -26 8 0 16 Z")


def phoenix(d, A=AMBER, s=1.0, x=128, y=128):
    out = []
    wl = group([cel(d, WING, A[0], A[1], line=A[3], dx=4, dy=-3, light=A[2], ldx=-3, ldy=4, lw=2.6)],
               transform="translate(-8 -8)")
    out.append(wl)
    out.append(group([cel(d, WING, A[0], A[1], line=A[3], dx=4, dy=-3, light=A[2], ldx=-3, ldy=4, lw=2.6)],
                     transform="translate(8 -8) scale(-1 1)"))
    # tail feathers with eye spots
    for ang, ln in ((-24, 88), (0, 100), (24, 88)):
        t = f"rotate({ang}) "
        fe = f"M0 8 C-12 30 -14 {ln - 26} 0 {ln} C14 {ln - 26} 12 30 0 8 Z"
        out.append(group([cel(d, fe, A[0], A[1], line=A[3], dx=-3, dy=-2, lw=2.4),
                          ellipse(0, ln - 22, 6, 9, fill="#2F8F9D", stroke="#FFF3DC", stroke_width=2.2)],
                         transform=t))
    bodyd = "M0 -44 C12 -44 16 -30 14 -14 C12 4 8 18 0 26 C-8 18 -12 4 -14 -14 C-16 -30 -12 -44 0 -44 Z"
    out.append(cel(d, bodyd, A[0], A[1], line=A[3], dx=-3, dy=-2, light=A[2], ldx=2, ldy=3, lw=2.6))
    crest = "M-4 -52 C-14 -64 -10 -76 -6 -84 C-2 -74 2 -70 0 -60 C4 -72 10 -76 14 -80 C14 -68 8 -58 4 -50 Z"
    out.append(cel(d, crest, A[0], A[1], line=A[3], dx=-2, dy=-2, lw=2.2))
    out.append(circle(0, -46, 11, fill=A[0], stroke=A[3], stroke_width=2.6))
    out.append(path("M9 -48 L20 -44 L9 -40 Z", fill="#FFF3DC", stroke=A[3], stroke_width=1.8,
                    stroke_linejoin="round"))
    out.append(circle(3, -48, 2.6, fill="#1E2A38"))
    return group(out, transform=f"translate({x} {y}) scale({s})")


def crest_phoenix():
    return emblem("#8ED3D6", "#2F8F9D", lambda d: phoenix(d, y=126, s=0.98),
                  extra=sparkles("#FFFFFF", [(40, 44, 6), (218, 48, 5), (214, 212, 6), (42, 210, 4)], 0.7))


# ---------------------------------------------------------------- gear & wrench

def gear_path(cx, cy, ro, ri, n, hole, tooth=0.5):
    pts = []
    for i in range(n):
        a0 = 2 * math.pi * i / n
        w = 2 * math.pi / n
        for a, r in ((a0, ri), (a0 + w * (0.5 - tooth / 2) * 0.8, ro), (a0 + w * (0.5 + tooth / 2) * 1.1, ro),
                     (a0 + w * 0.92, ri)):
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d = "M" + " L".join(f"{x:.1f} {y:.1f}" for x, y in pts) + " Z"
    d += (f" M{cx - hole} {cy} A{hole} {hole} 0 1 0 {cx + hole} {cy} A{hole} {hole} 0 1 0 {cx - hole} {cy} Z")
    return d


def crest_gear():
    def content(d):
        g = gear_path(128, 128, 74, 60, 10, 24)
        out = [group([path(g, fill="#1E2A38", fill_rule="evenodd", stroke="#0E151E", stroke_width=3,
                           stroke_linejoin="round")], transform="rotate(9 128 128)")]
        out.append(circle(128, 128, 46, fill="none", stroke="#F2A65A", stroke_width=4, opacity="0.9"))
        W = ("#E6ECF1", "#AAB7C3", "#FFFFFF", "#4B5866")
        wrench = ("M-9 -60 L-9 48 C-9 56 9 56 9 48 L9 -60 "
                  "C20 -64 28 -76 28 -88 C28 -96 24 -102 20 -106 L12 -98 L12 -86 L0 -80 L-12 -86 L-12 -98 "
                  "L-20 -106 C-24 -102 -28 -96 -28 -88 C-28 -76 -20 -64 -9 -60 Z")
        out.append(group([cel(d, wrench, W[0], W[1], line=W[3], dx=-3, dy=-2, lw=2.8),
                          circle(0, 40, 4, fill="none", stroke=W[3], stroke_width=2.4)],
                         transform="translate(128 136) rotate(-40)"))
        return "".join(out)
    return emblem("#FFD2A4", "#E8792B", content)


# ---------------------------------------------------------------- leaf & potion

LEAF = "M0 0 C-8 -20 -2 -44 26 -58 C34 -30 26 -8 0 0 Z"


def crest_potion():
    def content(d):
        out = []
        for t, sc in (("translate(122 84) rotate(-18)", 1.25), ("translate(134 88) scale(-1 1) rotate(-28)", 1.0)):
            out.append(group([cel(d, LEAF, "#4E9A5E", "#3A7A48", line="#1F4A2A", dx=2, dy=-2, lw=2.4,
                                  light="#7CC08A", ldx=-2, ldy=2),
                              path("M2 -4 C8 -22 14 -36 22 -50", fill="none", stroke="#BDE5C2", stroke_width=2,
                                   stroke_linecap="round")],
                             transform=f"{t} scale({sc})"))
        flask = ("M114 92 L114 122 C90 132 78 152 78 172 C78 202 100 220 128 220 C156 220 178 202 178 172 "
                 "C178 152 166 132 142 122 L142 92 Z")
        liquid = "M80 168 C96 160 112 176 128 168 C144 160 160 176 176 168 C178 200 160 220 128 220 C96 220 78 200 80 168 Z"
        c = d.clip(flask)
        out.append(path(flask, fill="#EAF7F6", fill_opacity="0.9"))
        out.append(group([cel(d, liquid, "#34B3A0", "#23897A", dx=-6, dy=-3, light="#7FDCC9", ldx=3, ldy=3),
                          circle(110, 190, 6, fill="#BFF1E6", opacity="0.8"),
                          circle(140, 200, 4, fill="#BFF1E6", opacity="0.8"),
                          circle(128, 180, 3, fill="#BFF1E6", opacity="0.8"),
                          path("M92 150 C90 160 88 172 92 186", fill="none", stroke="#FFFFFF", stroke_width=6,
                               stroke_linecap="round", opacity="0.7")], clip_path=c))
        out.append(path(flask, fill="none", stroke="#1F4A52", stroke_width=4, stroke_linejoin="round"))
        out.append(rect(108, 84, 40, 12, rx=5, fill="#F2A65A", stroke="#7A4410", stroke_width=3))
        out.append(rect(116, 70, 24, 16, rx=4, fill="#C98A4A", stroke="#7A4410", stroke_width=3))
        out.append(circle(180, 100, 5, fill="#FFFFFF", opacity="0.7"))
        out.append(circle(190, 82, 3, fill="#FFFFFF", opacity="0.6"))
        return "".join(out)
    return emblem("#E1F5DD", "#6DB77C", content)


# ---------------------------------------------------------------- star chart

def star4(x, y, r, ri=None, **kw):
    ri = ri or r * 0.28
    pts = []
    for i in range(8):
        a = math.pi / 4 * i - math.pi / 2
        rr = r if i % 2 == 0 else ri
        pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
    return path("M" + " L".join(f"{px:.1f} {py:.1f}" for px, py in pts) + " Z", **kw)


def crest_stars():
    def content(d):
        gold, gd = "#E7C56A", "#8E7330"
        out = [circle(128, 128, 72, fill="#2C3270", stroke=gold, stroke_width=5),
               circle(128, 128, 58, fill="none", stroke=gold, stroke_width=2, opacity="0.8")]
        ticks = []
        for i in range(36):
            a = math.radians(i * 10)
            r0 = 64 if i % 3 else 60
            ticks.append(f"M{128 + r0 * math.cos(a):.1f} {128 + r0 * math.sin(a):.1f} "
                         f"L{128 + 70 * math.cos(a):.1f} {128 + 70 * math.sin(a):.1f}")
        out.append(path(" ".join(ticks), stroke=gold, stroke_width=2, fill="none"))
        out.append(ellipse(128, 128, 58, 22, fill="none", stroke=gold, stroke_width=1.6, opacity="0.6",
                           transform="rotate(-25 128 128)"))
        pts = [(96, 104), (112, 92), (136, 100), (150, 86), (160, 112), (140, 150), (104, 152)]
        out.append(path("M" + " L".join(f"{x} {y}" for x, y in pts[:5]) + " M136 100 L140 150 L104 152",
                        fill="none", stroke="#FFFFFF", stroke_width=1.6, opacity="0.7"))
        for x, y in pts:
            out.append(circle(x, y, 3.2, fill="#FFF6D0"))
        out.append(star4(128, 128, 30, fill="#FFF6D0", stroke=gd, stroke_width=2, stroke_linejoin="round"))
        out.append(star4(128, 128, 20, 5, fill=gold, transform="rotate(45 128 128)"))
        out.append(circle(128, 128, 4, fill="#2C3270"))
        return "".join(out)
    return emblem("#9EA4EE", "#3A3F8F", content,
                  extra=sparkles("#FFFFFF", [(36, 40, 5), (222, 40, 6), (222, 218, 5), (34, 216, 6)], 0.7))


# ---------------------------------------------------------------- cooking pot

def crest_pot():
    def content(d):
        P = ("#D9824A", "#B0622E", "#F2A878", "#5E2E10")
        out = []
        out.append(path("M102 92 q-10 -14 0 -28 q10 -14 0 -28 M128 88 q-10 -14 0 -28 q10 -14 0 -28 "
                        "M154 92 q-10 -14 0 -28 q10 -14 0 -28", fill="none", stroke="#FFFFFF",
                        stroke_width=7, stroke_linecap="round", opacity="0.85"))
        lid = "M70 124 C74 104 100 94 128 94 C156 94 182 104 186 124 Z"
        out.append(cel(d, lid, P[0], P[1], line=P[3], dx=-5, dy=-2, light=P[2], ldx=3, ldy=3, lw=3))
        out.append(rect(116, 84, 24, 12, rx=6, fill="#1E2A38", stroke="#0E151E", stroke_width=2.4))
        body = "M62 126 L194 126 L188 186 C186 206 168 214 150 214 L106 214 C88 214 70 206 68 186 Z"
        out.append(path("M62 140 C44 138 40 156 58 160 M194 140 C212 138 216 156 198 160", fill="none",
                        stroke="#1E2A38", stroke_width=8, stroke_linecap="round"))
        out.append(cel(d, body, P[0], P[1], line=P[3], dx=-8, dy=-3, light=P[2], ldx=4, ldy=4, lw=3))
        out.append(rect(58, 120, 140, 12, rx=6, fill="#1E2A38", stroke="#0E151E", stroke_width=2.4))
        out.append(path("M86 150 Q128 160 170 150", fill="none", stroke="#FFE1C4", stroke_width=4,
                        stroke_linecap="round", opacity="0.8"))
        out.append(group([path("M0 0 C-4 -6 -10 -6 -10 0 C-10 6 0 12 0 14 C0 12 10 6 10 0 C10 -6 4 -6 0 0 Z",
                               fill="#E5484D")], transform="translate(128 174) scale(1.1)"))
        return "".join(out)
    return emblem("#FFF4DE", "#EFC27E", content)


# ---------------------------------------------------------------- app icon

def app_icon():
    d = Defs()
    bgg = d.linear([(0, "#46B3BC"), (0.55, "#2F8F9D"), (1, "#1F6A78")], x1=0, y1=0, x2=1, y2=1)
    sq = rect(8, 8, 240, 240, rx=56, fill=bgg)
    glow = circle(132, 118, 92, fill=d.radial([(0, "#BFF2FF", 0.55), (1, "#BFF2FF", 0)]))
    rim = rect(10, 10, 236, 236, rx=54, fill="none", stroke="#FFFFFF", stroke_width=2.5, opacity="0.25")
    az = d.linear([(0, "#F2FCFF"), (0.45, "#8ADCF4"), (1, "#3294D6")], x1=0, y1=0, x2=0, y2=1)
    az2 = d.linear([(0, "#CFF3FF"), (1, "#2A7FC4")], x1=0, y1=0, x2=0, y2=1)
    # vane in local coords, shaft along -y; then tilted into the square
    left = ("M0 -100 C-20 -86 -36 -58 -40 -26 L-30 -30 C-36 -10 -40 12 -36 34 L-26 28 C-26 48 -16 66 -2 80 L0 80 Z")
    right = ("M0 -100 C22 -84 38 -56 40 -22 L30 -24 C38 -2 38 20 32 40 L24 32 C20 52 12 66 2 80 L0 80 Z")
    barbs = " ".join(f"M0 {y} Q{s * 14} {y - 6} {s * 30} {y - 16}" for y in range(-70, 70, 16) for s in (-1, 1))
    eye = (ellipse(0, -58, 9, 14, fill="#F2A65A", stroke="#FFF3DC", stroke_width=2.6) +
           ellipse(0, -56, 4, 7, fill="#1F6A78"))
    # two slits in the vane, cut with a mask so the square shows through
    mid = uid("m")
    d.add(f'<mask id="{mid}" maskUnits="userSpaceOnUse" x="-80" y="-140" width="160" height="280">'
          '<rect x="-80" y="-140" width="160" height="280" fill="#FFFFFF"/>'
          '<path d="M-46 12 L-10 -4 M50 -22 L12 -32 M-42 52 L-8 42 M44 28 L14 20" stroke="#000000" stroke-width="6" '
          'stroke-linecap="round"/></mask>')
    vane = group([path(left, fill=az, stroke="#1E5A8A", stroke_width=3, stroke_linejoin="round"),
                  path(right, fill=az2, stroke="#1E5A8A", stroke_width=3, stroke_linejoin="round"),
                  group([path(barbs, fill="none", stroke="#FFFFFF", stroke_width=2, opacity="0.5")],
                        clip_path=d.clip(left + " " + right))],
                 mask=f"url(#{mid})")
    feather = group([vane,
                     eye,
                     path("M0 -96 L0 112", stroke="#F2A65A", stroke_width=6, stroke_linecap="round"),
                     path("M0 -96 L0 112", stroke="#FFE1B8", stroke_width=2, stroke_linecap="round")],
                    transform="translate(130 126) rotate(35) scale(1.08)")
    embers = group([circle(58, 70, 5, fill="#F2A65A"), circle(72, 52, 3, fill="#FFD39A"),
                    circle(200, 196, 4, fill="#F2A65A"), circle(184, 214, 2.6, fill="#FFD39A")], opacity="0.9")
    return document(256, 256, [sq, glow, rim, embers, feather], d.items)


def app_icon_small():
    """The same feather for 16 to 32 px: one vane shape, strokes of a pixel or more, no barbs."""
    d = Defs()
    bgg = d.linear([(0, "#46B3BC"), (0.55, "#2F8F9D"), (1, "#1F6A78")], x1=0, y1=0, x2=1, y2=1)
    sq = rect(8, 8, 240, 240, rx=56, fill=bgg)
    az = d.linear([(0, "#F2FCFF"), (0.5, "#9AE2F6"), (1, "#4BA6DE")], x1=0, y1=0, x2=0, y2=1)
    vane = ("M0 -104 C-34 -82 -50 -30 -44 18 C-40 50 -22 74 0 88 "
            "C22 74 40 50 44 18 C50 -30 34 -82 0 -104 Z")
    feather = group([path(vane, fill=az, stroke="#17507C", stroke_width=12, stroke_linejoin="round"),
                     path("M0 -92 L0 118", stroke="#F2A65A", stroke_width=16, stroke_linecap="round")],
                    transform="translate(128 124) rotate(35)")
    return document(256, 256, [sq, feather], d.items)


TARGETS = {
    "avatars/group_avatar_1": (crest_phoenix, 256, 256),
    "avatars/group_avatar_2": (crest_gear, 256, 256),
    "avatars/group_avatar_3": (crest_potion, 256, 256),
    "avatars/group_avatar_4": (crest_stars, 256, 256),
    "avatars/group_avatar_5": (crest_pot, 256, 256),
    "icons/app_icon": (app_icon, 256, 256),
    # Sources of the installed icon theme only (packaging/icons), not app assets.
    "packaging/app_icon_small": (app_icon_small, 256, 256),
}
