"""Tiny SVG building kit shared by the character, room and sticker generators.

Everything is plain strings: the generators stay dependency-free (stdlib only) and the
output is ordinary SVG 1.1 that rsvg-convert renders.
"""
import math

# App palette and the shared line colour.
NAVY = "#1E2A38"
TEAL = "#2F8F9D"
TEAL_LIGHT = "#7CC6C9"
AMBER = "#F2A65A"
PAPER = "#F4F7FA"
NIGHT = "#141B26"
LINE_OPACITY = 0.6


def f(v):
    """Compact number formatting keeps the SVGs small and diff-friendly."""
    s = f"{v:.1f}"
    if s.endswith(".0"):
        s = s[:-2]
    return "0" if s == "-0" else s


def pt(p):
    return f"{f(p[0])},{f(p[1])}"


class Doc:
    """One SVG document: collects <defs> and hands out unique ids."""

    def __init__(self, width, height, viewbox=None):
        self.width = width
        self.height = height
        self.viewbox = viewbox or (0, 0, width, height)
        self.defs = []
        self.n = 0

    def uid(self, prefix="i"):
        self.n += 1
        return f"{prefix}{self.n}"

    def clip(self, d, transform=None):
        cid = self.uid("c")
        t = f' transform="{transform}"' if transform else ""
        self.defs.append(f'<clipPath id="{cid}"><path d="{d}"{t}/></clipPath>')
        return cid

    def lgrad(self, stops, x1=0, y1=0, x2=0, y2=1, units=None):
        gid = self.uid("g")
        u = f' gradientUnits="{units}"' if units else ""
        st = "".join(
            f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a is not None else "") + "/>"
            for o, c, a in [(s + (None,))[:3] for s in stops]
        )
        self.defs.append(
            f'<linearGradient id="{gid}" x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}"{u}>{st}</linearGradient>'
        )
        return gid

    def rgrad(self, stops, cx=0.5, cy=0.5, r=0.5, units=None, fx=None, fy=None):
        gid = self.uid("g")
        u = f' gradientUnits="{units}"' if units else ""
        foc = ""
        if fx is not None:
            foc = f' fx="{f(fx)}" fy="{f(fy)}"'
        st = "".join(
            f'<stop offset="{o}" stop-color="{c}"' + (f' stop-opacity="{a}"' if a is not None else "") + "/>"
            for o, c, a in [(s + (None,))[:3] for s in stops]
        )
        self.defs.append(
            f'<radialGradient id="{gid}" cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}"{foc}{u}>{st}</radialGradient>'
        )
        return gid

    def blur(self, std):
        fid = self.uid("b")
        self.defs.append(
            f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
            f'<feGaussianBlur stdDeviation="{f(std)}"/></filter>'
        )
        return fid

    def render(self, body):
        vb = " ".join(f(v) for v in self.viewbox)
        return (
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" height="{self.height}" '
            f'viewBox="{vb}"><defs>{"".join(self.defs)}</defs>{body}</svg>\n'
        )


def line_attrs(sw=4.0, color=NAVY, opacity=LINE_OPACITY):
    return (
        f'fill="none" stroke="{color}" stroke-opacity="{opacity}" stroke-width="{f(sw)}" '
        f'stroke-linejoin="round" stroke-linecap="round"'
    )


def shaded(doc, d, base, shade, off=(6, 5), sw=4.0, line=True, extra="", line_d=None, line_color=NAVY,
           line_opacity=LINE_OPACITY):
    """A cel-shaded shape: the shade colour shows along the lower-right edge.

    The base colour is the same outline shifted up-left and clipped to the shape, so the
    shadow band follows the silhouette without hand-drawing one per part. `extra` is more
    markup drawn inside the clip (highlights, folds). `line_d` lets a caller stroke only part
    of the outline (open hair locks) instead of the whole closed shape.
    """
    cid = doc.clip(d)
    out = [f'<path d="{d}" fill="{shade}"/>', f'<g clip-path="url(#{cid})">']
    if off is not None:
        out.append(f'<path d="{d}" fill="{base}" transform="translate({f(-off[0])},{f(-off[1])})"/>')
    out.append(extra)
    out.append("</g>")
    if line:
        out.append(f'<path d="{line_d or d}" {line_attrs(sw, line_color, line_opacity)}/>')
    return "".join(out)


def clipped(doc, d, inner):
    cid = doc.clip(d)
    return f'<g clip-path="url(#{cid})">{inner}</g>'


def group(inner, transform=None, opacity=None, extra=""):
    a = ""
    if transform:
        a += f' transform="{transform}"'
    if opacity is not None and opacity < 0.999:
        a += f' opacity="{f(opacity) if opacity >= 0.1 else round(opacity, 3)}"'
    return f"<g{a}{extra}>{inner}</g>"


# --- geometry helpers -------------------------------------------------------------------

def add(a, b):
    return (a[0] + b[0], a[1] + b[1])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def mul(a, k):
    return (a[0] * k, a[1] * k)


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def length(a):
    return math.hypot(a[0], a[1])


def norm(a):
    l = length(a) or 1.0
    return (a[0] / l, a[1] / l)


def perp(a):
    return (-a[1], a[0])


def rot(p, deg, c=(0, 0)):
    r = math.radians(deg)
    x, y = p[0] - c[0], p[1] - c[1]
    return (c[0] + x * math.cos(r) - y * math.sin(r), c[1] + x * math.sin(r) + y * math.cos(r))


def blade(root_a, root_b, tip, bend=0.0, bend_b=None):
    """A pointed lock of hair from a root edge (a..b) to a tip.

    Returns (closed fill path, open outline path). The open outline leaves the root edge
    unstroked so locks blend into the hair mass they grow from.
    """
    if bend_b is None:
        bend_b = bend
    mid_root = lerp(root_a, root_b, 0.5)
    n = perp(norm(sub(tip, mid_root)))
    ca = add(lerp(root_a, tip, 0.5), mul(n, bend))
    cb = add(lerp(root_b, tip, 0.5), mul(n, bend_b))
    fill = f"M{pt(root_a)} Q{pt(ca)} {pt(tip)} Q{pt(cb)} {pt(root_b)} Z"
    edge = f"M{pt(root_a)} Q{pt(ca)} {pt(tip)} Q{pt(cb)} {pt(root_b)}"
    return fill, edge


def smooth_closed(points, tension=0.5):
    """Closed Catmull-Rom spline through points, as cubic Béziers."""
    n = len(points)
    d = f"M{pt(points[0])}"
    for i in range(n):
        p0, p1, p2, p3 = points[i - 1], points[i], points[(i + 1) % n], points[(i + 2) % n]
        c1 = add(p1, mul(sub(p2, p0), tension / 3))
        c2 = sub(p2, mul(sub(p3, p1), tension / 3))
        d += f" C{pt(c1)} {pt(c2)} {pt(p2)}"
    return d + " Z"


def smooth_open(points, tension=0.5):
    n = len(points)
    d = f"M{pt(points[0])}"
    for i in range(n - 1):
        p0 = points[i - 1] if i > 0 else points[i]
        p1, p2 = points[i], points[i + 1]
        p3 = points[i + 2] if i + 2 < n else points[i + 1]
        c1 = add(p1, mul(sub(p2, p0), tension / 3))
        c2 = sub(p2, mul(sub(p3, p1), tension / 3))
        d += f" C{pt(c1)} {pt(c2)} {pt(p2)}"
    return d


# --- small reusable effect shapes (unit-sized, placed with transforms) --------------------

HEART_D = "M0,-0.35 C-0.25,-0.85 -1.05,-0.75 -1,-0.1 C-0.95,0.35 -0.4,0.6 0,0.95 C0.4,0.6 0.95,0.35 1,-0.1 C1.05,-0.75 0.25,-0.85 0,-0.35 Z"
SPARKLE_D = "M0,-1 C0.1,-0.25 0.25,-0.1 1,0 C0.25,0.1 0.1,0.25 0,1 C-0.1,0.25 -0.25,0.1 -1,0 C-0.25,-0.1 -0.1,-0.25 0,-1 Z"
DROP_D = "M0,-1 C0.35,-0.45 0.62,-0.05 0.62,0.3 C0.62,0.68 0.33,0.95 0,0.95 C-0.33,0.95 -0.62,0.68 -0.62,0.3 C-0.62,-0.05 -0.35,-0.45 0,-1 Z"
Z_D = "M-0.5,-0.5 H0.5 V-0.3 L-0.18,0.3 H0.5 V0.5 H-0.5 V0.3 L0.18,-0.3 H-0.5 Z"


def heart(x, y, s, color="#F27D8E", rot_deg=0, opacity=1.0):
    body = (
        f'<path d="{HEART_D}" fill="{color}" stroke="{NAVY}" stroke-opacity="0.55" '
        f'stroke-width="{f(3.2 / s)}" stroke-linejoin="round"/>'
        f'<ellipse cx="-0.45" cy="-0.3" rx="0.2" ry="0.13" fill="#fff" opacity="0.85" transform="rotate(-35 -0.45 -0.3)"/>'
    )
    return group(body, f"translate({f(x)},{f(y)}) rotate({f(rot_deg)}) scale({f(s)})", opacity)


def sparkle(x, y, s, color="#FFD27A", opacity=1.0, rot_deg=0):
    body = (
        f'<path d="{SPARKLE_D}" fill="{color}" stroke="#C98A2E" stroke-opacity="0.7" '
        f'stroke-width="{f(2.2 / s) if s >= 2.2 else 1}" stroke-linejoin="round"/>'
    )
    return group(body, f"translate({f(x)},{f(y)}) rotate({f(rot_deg)}) scale({f(s)})", opacity)


def drop(x, y, s, color="#9FDBF2", rot_deg=0, opacity=1.0):
    body = (
        f'<path d="{DROP_D}" fill="{color}" stroke="#3C7FA8" stroke-opacity="0.75" '
        f'stroke-width="{f(3.0 / s)}" stroke-linejoin="round"/>'
        f'<ellipse cx="-0.22" cy="0.25" rx="0.13" ry="0.24" fill="#fff" opacity="0.9"/>'
    )
    return group(body, f"translate({f(x)},{f(y)}) rotate({f(rot_deg)}) scale({f(s)})", opacity)


def zee(x, y, s, rot_deg=0, opacity=1.0, color="#9ED6D9"):
    body = (
        f'<path d="{Z_D}" fill="{color}" stroke="{NAVY}" stroke-opacity="0.6" '
        f'stroke-width="{f(3.0 / s)}" stroke-linejoin="round"/>'
    )
    return group(body, f"translate({f(x)},{f(y)}) rotate({f(rot_deg)}) scale({f(s)})", opacity)


def exclaim(x, y, s, rot_deg=0, color="#FF6B5B", opacity=1.0):
    """A bold comic '!' (bar + dot) with a white rim so it reads on any background."""
    bar = "M-0.2,-1 L0.2,-1 L0.11,0.35 L-0.11,0.35 Z"
    dot = "M0,0.58 m-0.16,0 a0.16,0.16 0 1,0 0.32,0 a0.16,0.16 0 1,0 -0.32,0"
    rim = f'stroke="#fff" stroke-width="{f(14 / s)}" stroke-linejoin="round"'
    ln = f'stroke="{NAVY}" stroke-opacity="0.75" stroke-width="{f(3.5 / s)}" stroke-linejoin="round"'
    body = (
        f'<path d="{bar}" fill="#fff" {rim}/><path d="{dot}" fill="#fff" {rim}/>'
        f'<path d="{bar}" fill="{color}" {ln}/><path d="{dot}" fill="{color}" {ln}/>'
    )
    return group(body, f"translate({f(x)},{f(y)}) rotate({f(rot_deg)}) scale({f(s)})", opacity)


def anger_vein(x, y, s, opacity=1.0, color="#E8484E"):
    """The comic 'popping vein' cross: four bracket strokes around a centre."""
    arcs = []
    for a in (0, 90, 180, 270):
        arcs.append(f'<path d="M0.22,-0.95 Q0.2,-0.22 0.95,-0.22" transform="rotate({a})"/>')
    inner = "".join(arcs)
    body = (
        f'<g fill="none" stroke="#fff" stroke-width="{f(12 / s)}" stroke-linecap="round">{inner}</g>'
        f'<g fill="none" stroke="{color}" stroke-width="{f(6 / s)}" stroke-linecap="round">{inner}</g>'
    )
    return group(body, f"translate({f(x)},{f(y)}) scale({f(s)})", opacity)


def puff(x, y, s, opacity=1.0):
    """A little steam puff (comic huff)."""
    d = "M-1,0.3 C-1.25,-0.2 -0.75,-0.65 -0.35,-0.45 C-0.2,-0.9 0.45,-0.95 0.55,-0.45 C1.05,-0.5 1.2,0.15 0.8,0.4 C0.6,0.75 -0.7,0.75 -1,0.3 Z"
    body = (
        f'<path d="{d}" fill="#fff" stroke="{NAVY}" stroke-opacity="0.45" stroke-width="{f(3 / s)}" '
        f'stroke-linejoin="round"/>'
    )
    return group(body, f"translate({f(x)},{f(y)}) scale({f(s)})", opacity)
