"""Tiny SVG assembly helpers shared by every generator in this folder.

Standard library only: the art is plain text so it diffs and regenerates.
"""

import itertools
import math

_ids = itertools.count(1)


def uid(prefix="id"):
    return f"{prefix}{next(_ids)}"


def reset_ids():
    global _ids
    _ids = itertools.count(1)


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        out.append(f'{k}="{v}"')
    return " ".join(out)


def path(d, **kw):
    return f'<path d="{d}" {attrs(**kw)}/>'


def circle(cx, cy, r, **kw):
    return f'<circle cx="{cx:.2f}" cy="{cy:.2f}" r="{r:.2f}" {attrs(**kw)}/>'


def ellipse(cx, cy, rx, ry, **kw):
    return f'<ellipse cx="{cx:.2f}" cy="{cy:.2f}" rx="{rx:.2f}" ry="{ry:.2f}" {attrs(**kw)}/>'


def rect(x, y, w, h, **kw):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" {attrs(**kw)}/>'


def group(items, **kw):
    return f'<g {attrs(**kw)}>' + "".join(items) + "</g>"


def document(w, h, body, defs=(), vb=None):
    vb = vb or f"0 0 {w} {h}"
    d = "<defs>" + "".join(defs) + "</defs>" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" '
            f'xmlns:xlink="http://www.w3.org/1999/xlink" width="{w}" height="{h}" '
            f'viewBox="{vb}">' + d + "".join(body) + "</svg>\n")


class Defs:
    """Collects <defs> entries while a picture is being assembled."""

    def __init__(self):
        self.items = []

    def add(self, s):
        self.items.append(s)

    def clip(self, d, transform=None):
        cid = uid("c")
        t = f' transform="{transform}"' if transform else ""
        self.items.append(f'<clipPath id="{cid}"><path d="{d}"{t}/></clipPath>')
        return f"url(#{cid})"

    def radial(self, stops, cx="50%", cy="45%", r="65%", fx=None, fy=None):
        gid = uid("g")
        f = ""
        if fx:
            f = f' fx="{fx}" fy="{fy}"'
        s = "".join(f'<stop offset="{o}" stop-color="{c}"' +
                    (f' stop-opacity="{a}"' if a is not None else "") + "/>"
                    for o, c, a in _norm(stops))
        self.items.append(f'<radialGradient id="{gid}" cx="{cx}" cy="{cy}" r="{r}"{f}>{s}</radialGradient>')
        return f"url(#{gid})"

    def linear(self, stops, x1=0, y1=0, x2=0, y2=1, units=None):
        gid = uid("g")
        u = f' gradientUnits="{units}"' if units else ""
        s = "".join(f'<stop offset="{o}" stop-color="{c}"' +
                    (f' stop-opacity="{a}"' if a is not None else "") + "/>"
                    for o, c, a in _norm(stops))
        self.items.append(f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}"{u}>{s}</linearGradient>')
        return f"url(#{gid})"

    def blur(self, sd):
        fid = uid("f")
        self.items.append(f'<filter id="{fid}" x="-50%" y="-50%" width="200%" height="200%">'
                          f'<feGaussianBlur stdDeviation="{sd}"/></filter>')
        return f"url(#{fid})"


def _norm(stops):
    for s in stops:
        if len(s) == 2:
            yield s[0], s[1], None
        else:
            yield s


def cel(defs, d, base, shade, line=None, dx=-5, dy=-4, lw=2.4, line_op=0.9,
        light=None, ldx=6, ldy=6):
    """Cel-shaded fill: shadow tone underneath, base tone shifted toward the
    light and clipped to the shape, so a crescent of shadow stays on the far
    side. An optional light tone shows as a thin rim on the lit side."""
    c = defs.clip(d)
    out = [path(d, fill=shade)]
    if light:
        c2 = defs.clip(d, transform=f"translate({dx} {dy})")
        out.append(group([group([path(d, fill=light),
                                 path(d, fill=base, transform=f"translate({ldx} {ldy})")],
                                clip_path=c2)], clip_path=c))
    else:
        out.append(group([path(d, fill=base, transform=f"translate({dx} {dy})")], clip_path=c))
    if line:
        out.append(path(d, fill="none", stroke=line, stroke_width=lw,
                        stroke_linejoin="round", stroke_opacity=line_op))
    return "".join(out)


def mix(c1, c2, t):
    a = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c2[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02X}" for x, y in zip(a, b))


def darker(c, t=0.35):
    return mix(c, "#000000", t)


def lighter(c, t=0.35):
    return mix(c, "#FFFFFF", t)


def strand_path(points, bends, closed=True):
    """Join points with quadratic curves; bends[i] pushes the control point of
    segment i sideways (in px) so hair strands curve instead of zig-zagging."""
    d = [f"M{points[0][0]:.1f} {points[0][1]:.1f}"]
    n = len(points)
    segs = n if closed else n - 1
    for i in range(segs):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        b = bends[i] if i < len(bends) else 0
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        L = math.hypot(x1 - x0, y1 - y0) or 1
        nx, ny = -(y1 - y0) / L, (x1 - x0) / L
        d.append(f"Q{mx + nx * b:.1f} {my + ny * b:.1f} {x1:.1f} {y1:.1f}")
    if closed:
        d.append("Z")
    return " ".join(d)
