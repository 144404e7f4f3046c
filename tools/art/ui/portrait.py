"""Shared head-and-shoulders model for every character portrait.

All portraits use one 256x256 frame, one face construction, one eye model and
one light direction (upper left), so the cast reads as a single set even when
they are drawn by different functions. Characters only supply hair, clothes
and props, plus a few face parameters.
"""

import math
import random

from svgkit import (Defs, cel, circle, darker, document, ellipse, group, lighter,
                    mix, path, rect, strand_path)

CX = 128
EYE_Y = 121
NAVY = "#1E2A38"

SKINS = {
    "fair": ("#FDE7DA", "#F3C6B1", "#C98D78"),
    "warm": ("#F8DCC6", "#EAB898", "#B9805F"),
    "tan": ("#ECBD98", "#D69A74", "#9E6448"),
    "old": ("#F6D7C2", "#E4B398", "#B27F66"),
}


class Face:
    def __init__(self, hw=44, jaw_y=146, jaw_hw=34, chin_y=168, chin_hw=5,
                 skin="fair", eye="f", eye_dx=21, eye_scale=1.0, iris="#2F8F9D",
                 lash="#2A2430", brow_color=None, brow="soft", mouth="smile",
                 blush=0.35, nose="dot", ears=True, eye_y=EYE_Y, neck_w=16, eye_l=None):
        self.hw, self.jaw_y, self.jaw_hw = hw, jaw_y, jaw_hw
        self.chin_y, self.chin_hw = chin_y, chin_hw
        self.skin = SKINS[skin]
        self.eye, self.eye_dx, self.eye_scale = eye, eye_dx, eye_scale
        self.iris, self.lash = iris, lash
        self.brow_color = brow_color or lash
        self.brow, self.mouth, self.blush, self.nose = brow, mouth, blush, nose
        self.ears, self.eye_y = ears, eye_y
        self.neck_w = neck_w
        self.eye_l = eye_l or eye

    def outline(self):
        hw, jy, jhw, cy, chw = self.hw, self.jaw_y, self.jaw_hw, self.chin_y, self.chin_hw
        L, R = CX - hw, CX + hw
        return (f"M{L} 100 C{L} 62 {CX - hw * 0.5} 50 {CX} 50 "
                f"C{CX + hw * 0.5} 50 {R} 62 {R} 100 "
                f"C{R} {100 + (jy - 100) * 0.55} {CX + jhw + (hw - jhw) * 0.3} {jy - 8} {CX + jhw} {jy} "
                f"C{CX + jhw * 0.8} {jy + (cy - jy) * 0.62} {CX + chw + 9} {cy} {CX + chw} {cy} "
                f"L{CX - chw} {cy} "
                f"C{CX - chw - 9} {cy} {CX - jhw * 0.8} {jy + (cy - jy) * 0.62} {CX - jhw} {jy} "
                f"C{CX - jhw - (hw - jhw) * 0.3} {jy - 8} {L} {100 + (jy - 100) * 0.55} {L} 100 Z")


# ---------------------------------------------------------------- face parts

def eye(cx, cy, side, kind, iris, lash, s=1.0, defs=None):
    """side=-1 for the eye on the viewer's left; +1 outer corner points right."""
    t = f"translate({cx} {cy}) scale({side * s} {s})"
    out = []
    if kind in ("wink", "happy"):
        # closed, smiling arc
        d = "M-11 1 Q0 -9 12 0" if kind == "happy" else "M-11 -1 Q1 6 12 -3"
        out.append(path(d, fill="none", stroke=lash, stroke_width=3.6,
                        stroke_linecap="round", transform=t))
        if kind == "wink":
            out.append(path("M12 -3 L16 -6", fill="none", stroke=lash,
                            stroke_width=2.4, stroke_linecap="round", transform=t))
        return "".join(out)

    # per-kind shape: width, top lid height, bottom height, iris rx/ry, lash w, flick, lid drop
    P = {
        "f": (24, 11, 9, 8.2, 10.2, 3.6, 1, 0),
        "girl": (25, 12, 10, 8.8, 11.0, 3.6, 1, 0),
        "calm": (24, 8.5, 8, 8.0, 9.6, 3.4, 1, 3.5),
        "m": (23, 8, 6.5, 6.6, 7.4, 3.0, 0, 0),
        "stern": (23, 6, 5.5, 6.2, 6.6, 3.4, 0, 1.5),
        "aloof": (23, 6.5, 6, 6.6, 7.4, 3.0, 0, 2.5),
        "old": (21, 5.5, 5, 5.6, 6.0, 2.8, 0, 1.5),
    }[kind]
    w, ht, hb, rx, ry, lw, flick, drop = P
    x0, x1 = -w / 2, w / 2
    top = f"M{x0} 1 C{x0 + w * 0.22} {-ht} {x1 - w * 0.3} {-ht - 1} {x1} {-ht * 0.45}"
    sclera = (top + f" C{x1 + 0.5} {hb * 0.35} {x1 - w * 0.25} {hb} 0 {hb} "
              f"C{x0 + w * 0.25} {hb} {x0 - 0.5} {hb * 0.4} {x0} 1 Z")
    c = defs.clip(sclera, transform=t)
    out.append(path(sclera, fill="#FFFFFF", transform=t))
    ir = []
    icx, icy = 0.8, 1.0
    ir.append(ellipse(icx, icy, rx, ry, fill=iris))
    ir.append(ellipse(icx, icy + ry * 0.35, rx * 0.72, ry * 0.55, fill=lighter(iris, 0.28)))
    ir.append(path(f"M{icx - rx - 1} {icy - ry * 0.1} Q{icx} {icy - ry * 0.55} {icx + rx + 1} {icy - ry * 0.1} "
                   f"L{icx + rx + 1} {icy - ry - 2} L{icx - rx - 1} {icy - ry - 2} Z",
                   fill=darker(iris, 0.35)))
    ir.append(ellipse(icx, icy, rx * 0.42, ry * 0.5, fill=darker(iris, 0.6)))
    ir.append(ellipse(icx, icy, rx, ry, fill="none", stroke=darker(iris, 0.45), stroke_width=1.1))
    ir.append(circle(icx - rx * 0.35, icy - ry * 0.35, max(1.6, rx * 0.34), fill="#FFFFFF"))
    ir.append(circle(icx + rx * 0.4, icy + ry * 0.45, max(0.9, rx * 0.16), fill="#FFFFFF", opacity="0.85"))
    # upper lid shadow over the white
    ir.append(path(top + f" L{x1} {-ht + 3.4} C{x1 - w * 0.3} {-ht + 2.5} {x0 + w * 0.22} {-ht + 3} {x0} 4 Z",
                   fill=lash, opacity="0.18"))
    if drop:
        ir.append(path(f"M{x0 - 2} {-ht - 4} L{x1 + 2} {-ht - 4} L{x1 + 2} {-ht * 0.45 + drop} "
                       f"C{x1 - w * 0.3} {-ht + drop + 0.5} {x0 + w * 0.22} {-ht + drop} {x0 - 2} {1 + drop * 0.4} Z",
                       fill=SKIN_LID))
    out.append(group([group(ir, transform=t)], clip_path=c))
    # lash line: lid drop lowers it
    ltop = top if not drop else (f"M{x0} {1 + drop * 0.4} C{x0 + w * 0.22} {-ht + drop} "
                                 f"{x1 - w * 0.3} {-ht + drop + 0.5} {x1} {-ht * 0.45 + drop}")
    out.append(path(ltop, fill="none", stroke=lash, stroke_width=lw, stroke_linecap="round",
                    transform=t))
    if flick:
        out.append(path(f"M{x1 - 3} {-ht * 0.7 + drop} L{x1 + 4} {-ht * 0.95 + drop} L{x1 + 0.5} {-ht * 0.15 + drop} Z",
                        fill=lash, stroke=lash, stroke_width=1, stroke_linejoin="round", transform=t))
    # lower lash hint
    out.append(path(f"M{x1 - w * 0.18} {hb - 0.5} Q{x1 - 1} {hb * 0.6} {x1 + 0.2} {hb * 0.2}",
                    fill="none", stroke=lash, stroke_width=1.3, stroke_linecap="round",
                    opacity="0.75", transform=t))
    if kind in ("f", "girl", "calm"):
        out.append(path(f"M{x0 + 3} {-ht - 3.5} Q{w * 0.05} {-ht - 7} {x1 - 1} {-ht - 2.8}", fill="none",
                        stroke=lash, stroke_width=1.1, stroke_linecap="round", opacity="0.35",
                        transform=t))
    if kind == "old":
        out.append(path(f"M{x1 + 1} {hb * 0.2} l4 -2 M{x1 + 1.5} {hb * 0.8} l4 1", fill="none",
                        stroke=SKIN_LINE, stroke_width=1.2, stroke_linecap="round", transform=t))
    return "".join(out)


SKIN_LID = "#F3C6B1"
SKIN_LINE = "#C98D78"


def brows(face):
    c = face.brow_color
    y = face.eye_y - 16
    dx = face.eye_dx
    k = face.brow
    out = []
    for side in (-1, 1):
        ox = CX + side * dx
        if k == "soft":
            d = f"M{ox - side * 9} {y + 2} Q{ox} {y - 4} {ox + side * 11} {y + 1}"
            wdt = 2.6
        elif k == "thick":
            d = f"M{ox - side * 10} {y + 1} Q{ox - side * 1} {y - 6} {ox + side * 12} {y - 1}"
            wdt = 5.2
        elif k == "stern":
            d = f"M{ox - side * 10} {y + 5} L{ox + side * 2} {y + 1} Q{ox + side * 8} {y - 1} {ox + side * 12} {y}"
            wdt = 4.4
        elif k == "aloof":
            lift = -3 if side == -1 else 0
            d = f"M{ox - side * 9} {y + 2 + lift} Q{ox} {y - 3 + lift} {ox + side * 11} {y + lift}"
            wdt = 3.4
        elif k == "bushy":
            d = f"M{ox - side * 10} {y + 2} Q{ox} {y - 4} {ox + side * 12} {y + 3}"
            wdt = 5.5
        elif k == "cheeky":
            lift = -2 if side == 1 else 1
            d = f"M{ox - side * 9} {y + 2 + lift} Q{ox} {y - 4 + lift} {ox + side * 11} {y + lift}"
            wdt = 3.0
        out.append(path(d, fill="none", stroke=c, stroke_width=wdt, stroke_linecap="round"))
    return "".join(out)


def mouth(face, defs):
    k = face.mouth
    y = face.chin_y - 18
    red, dark, tongue = "#B0524A", "#7E2F2E", "#E88A84"
    if k == "smile":
        return path(f"M{CX - 7} {y - 1} Q{CX} {y + 4} {CX + 7} {y - 1}", fill="none",
                    stroke=red, stroke_width=2.4, stroke_linecap="round")
    if k == "calm":
        return path(f"M{CX - 5} {y} Q{CX} {y + 2.5} {CX + 5} {y}", fill="none",
                    stroke=red, stroke_width=2.2, stroke_linecap="round")
    if k == "flat":
        return path(f"M{CX - 7} {y + 1} Q{CX} {y - 0.5} {CX + 7} {y + 1.5}", fill="none",
                    stroke="#8E4B44", stroke_width=2.6, stroke_linecap="round")
    if k == "smirk":
        return (path(f"M{CX - 8} {y} Q{CX} {y + 4} {CX + 9} {y - 4}", fill="none",
                     stroke=red, stroke_width=2.5, stroke_linecap="round") +
                path(f"M{CX + 3} {y + 1.6} l1.6 3.4 l1.8 -4.2 Z", fill="#FFFFFF",
                     stroke=red, stroke_width=0.8, stroke_linejoin="round"))
    if k in ("grin", "open", "warm"):
        if k == "grin":
            hw, dep, top = 15, 13, -3
        elif k == "open":
            hw, dep, top = 10, 13, -2
        else:
            hw, dep, top = 11, 8, -2
        d = (f"M{CX - hw} {y + top} Q{CX} {y + top + 2} {CX + hw} {y + top} "
             f"Q{CX + hw * 0.8} {y + top + dep} {CX} {y + top + dep} Q{CX - hw * 0.8} {y + top + dep} {CX - hw} {y + top} Z")
        c = defs.clip(d)
        inner = [path(d, fill=dark)]
        if k in ("grin", "warm"):
            inner.append(rect(CX - hw, y + top - 2, 2 * hw, 6 if k == "grin" else 4.5, fill="#FFFFFF"))
        inner.append(ellipse(CX, y + top + dep + 1, hw * 0.62, dep * 0.5, fill=tongue))
        return (group(inner, clip_path=c) +
                path(d, fill="none", stroke=dark, stroke_width=2, stroke_linejoin="round"))
    raise ValueError(k)


def nose(face):
    y = face.eye_y + 16
    if face.nose == "dot":
        return path(f"M{CX + 1} {y - 1} l-2 4 l3 0.5", fill="none", stroke=face.skin[2],
                    stroke_width=1.8, stroke_linecap="round", stroke_linejoin="round")
    if face.nose == "line":
        return path(f"M{CX + 3} {y - 9} L{CX + 5} {y + 1} Q{CX + 2} {y + 4} {CX - 2} {y + 2}",
                    fill="none", stroke=face.skin[2], stroke_width=2, stroke_linecap="round",
                    stroke_linejoin="round")
    if face.nose == "big":
        return (path(f"M{CX + 3} {y - 10} Q{CX + 9} {y} {CX + 6} {y + 3} Q{CX} {y + 6} {CX - 6} {y + 3}",
                     fill="none", stroke=face.skin[2], stroke_width=2.2, stroke_linecap="round"))


def blush(face):
    if not face.blush:
        return ""
    y = face.eye_y + 15
    return "".join(ellipse(CX + s * (face.eye_dx + 4), y, 8, 4, fill="#F08C86",
                           opacity=str(face.blush)) for s in (-1, 1))


def ears(face, defs):
    if not face.ears:
        return ""
    s0, s1, sl = face.skin
    out = []
    for side in (-1, 1):
        x = CX + side * (face.hw - 1)
        d = (f"M{x} 108 C{x + side * 12} 102 {x + side * 13} 128 {x + side * 1} 134 Z")
        out.append(cel(defs, d, s0, s1, line=sl, dx=-side * 2, dy=-1, lw=2))
        out.append(path(f"M{x + side * 3} 113 Q{x + side * 8} 118 {x + side * 3} 127", fill="none",
                        stroke=sl, stroke_width=1.4, stroke_linecap="round", opacity="0.7"))
    return "".join(out)


def neck(face, defs, w=16, bottom=206):
    s0, s1, sl = face.skin
    d = f"M{CX - w} 140 L{CX - w} {bottom} L{CX + w} {bottom} L{CX + w} 140 Z"
    jaw_shadow = group([path(face.outline(), fill=s1, transform="translate(0 10)")],
                       clip_path=defs.clip(d))
    return (path(d, fill=s0) + path(f"M{CX + w - 5} 140 L{CX + w - 5} {bottom} L{CX + w} {bottom} L{CX + w} 140 Z",
                                     fill=s1) + jaw_shadow +
            path(f"M{CX - w} 140 L{CX - w} {bottom} M{CX + w} 140 L{CX + w} {bottom}", stroke=sl,
                 stroke_width=2, fill="none"))


def torso_path(shoulder=84, top=192, spread=1.0, neck=22):
    """Shoulders sloping from the neck base; spread widens big characters."""
    sh = shoulder * spread
    return (f"M{CX - sh - 34} 262 C{CX - sh - 30} 236 {CX - sh - 8} {top + 20} {CX - sh + 14} {top + 13} "
            f"Q{CX - neck - 22} {top + 3} {CX - neck} {top} L{CX + neck} {top} "
            f"Q{CX + neck + 22} {top + 3} {CX + sh - 14} {top + 13} "
            f"C{CX + sh + 8} {top + 20} {CX + sh + 30} 236 {CX + sh + 34} 262 Z")


def hair_shadow_on_face(face, defs, hair_d, dx=2, dy=6, opacity=1.0):
    """The fringe casts a cel shadow onto the forehead."""
    return group([path(hair_d, fill=face.skin[1], transform=f"translate({dx} {dy})",
                       opacity=str(opacity))], clip_path=defs.clip(face.outline()))


def shine(defs, clip_d, cy=102, r=40, color="#FFFFFF", width=5, op=0.45, dash="12 7",
          a0=205, a1=335, sy=1.0):
    """Anime hair highlight: a dashed arc across the crown, clipped to the hair."""
    pts = []
    for i in range(25):
        a = math.radians(a0 + (a1 - a0) * i / 24)
        pts.append((CX + r * math.cos(a), cy + r * sy * math.sin(a)))
    d = "M" + " L".join(f"{x:.1f} {y:.1f}" for x, y in pts)
    return group([path(d, fill="none", stroke=color, stroke_width=width, stroke_linecap="round",
                       stroke_dasharray=dash, opacity=str(op))], clip_path=defs.clip(clip_d))


def background(defs, c_in, c_out, motif=None):
    g = defs.radial([(0, c_in), (1, c_out)], cx="50%", cy="42%", r="70%")
    out = [rect(0, 0, 256, 256, fill=g)]
    if motif:
        out.append(motif)
    return "".join(out)


def soft_rings(color, op=0.18):
    return group([circle(128, 118, 104, fill="none", stroke=color, stroke_width=10),
                  circle(128, 118, 82, fill="none", stroke=color, stroke_width=4)],
                 opacity=str(op))


def sparkles(color, pts, op=0.5):
    out = []
    for x, y, s in pts:
        out.append(path(f"M{x} {y - s} Q{x} {y} {x + s} {y} Q{x} {y} {x} {y + s} Q{x} {y} {x - s} {y} "
                        f"Q{x} {y} {x} {y - s} Z", fill=color))
    return group(out, opacity=str(op))


def stubble(face, defs, color="#6B4A3A", op=0.16, seed=3):
    """Shaded jaw plus a scatter of short marks."""
    c = defs.clip(face.outline())
    jaw = (f"M{CX - face.hw} 132 C{CX - face.hw + 10} 150 {CX - 20} 142 {CX} 146 "
           f"C{CX + 20} 142 {CX + face.hw - 10} 150 {CX + face.hw} 132 L{CX + face.hw} 200 L{CX - face.hw} 200 Z")
    rnd = random.Random(seed)
    dots = []
    for _ in range(36):
        x = CX + rnd.uniform(-face.jaw_hw + 2, face.jaw_hw - 2)
        y = rnd.uniform(146, face.chin_y - 2)
        if abs(x - CX) < 14 and abs(y - (face.chin_y - 18)) < 9:
            continue
        dots.append(circle(x, y, 0.8, fill=color))
    return group([path(jaw, fill=color, opacity=str(op)), group(dots, opacity="0.45")], clip_path=c)


def head(face, defs, front_hair="", back_hair="", body="", props_under="", props="",
         fringe_d=None, extra_face="", body_dy=-10):
    s0, s1, sl = face.skin
    global SKIN_LID, SKIN_LINE
    SKIN_LID, SKIN_LINE = s1, sl
    fo = face.outline()
    out = [back_hair, neck(face, defs, w=face.neck_w),
           group([body], transform=f"translate(0 {body_dy})"), ears(face, defs)]
    out.append(cel(defs, fo, s0, s1, line=sl, dx=-6, dy=-3, lw=2.4))
    out.append(blush(face))
    if fringe_d:
        out.append(hair_shadow_on_face(face, defs, fringe_d))
    out.append(extra_face)
    out.append(eye(CX - face.eye_dx, face.eye_y, -1, face.eye_l,
                   face.iris, face.lash, face.eye_scale, defs))
    out.append(eye(CX + face.eye_dx, face.eye_y, 1, face.eye, face.iris, face.lash, face.eye_scale, defs))
    out.append(nose(face))
    out.append(mouth(face, defs))
    out.append(props_under)
    out.append(brows(face))
    out.append(front_hair)
    out.append(props)
    return "".join(out)


FRAME = "translate(128 112) scale(1.2) translate(-128 -112)"


def avatar(defs, bg, content, frame=FRAME):
    """Everything but the background is enlarged so faces read at 40 px."""
    return document(256, 256, [bg, group([content], transform=frame)], defs.items)
