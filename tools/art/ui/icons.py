"""UI glyphs: 96x96, one navy colour on transparency, round 7.5 px strokes.

The app tints them at run time, so every glyph is a single flat colour. Where
two shapes overlap, the lower one is cut back with a mask instead of drawing
a background-coloured halo, so the PNG stays transparent there.
"""

import math

from svgkit import document, uid

NAVY = "#1E2A38"
SW = 7.5
F = f'fill="{NAVY}" stroke="none"'


def P(d, extra=""):
    return f'<path d="{d}" {extra}/>'


def C(cx, cy, r, extra=""):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" {extra}/>'


def icon(base, top="", cut=""):
    """base: strokes/fills; top: drawn over base; cut: region removed from base
    (drawn black in a mask), normally top's outline grown by a gap."""
    defs = []
    body = base
    if cut:
        mid = uid("m")
        defs.append(f'<mask id="{mid}" maskUnits="userSpaceOnUse" x="0" y="0" width="96" height="96">'
                    f'<rect width="96" height="96" fill="#FFFFFF"/>'
                    f'<g fill="#000000" stroke="#000000" stroke-width="{SW + 9}" stroke-linecap="round" '
                    f'stroke-linejoin="round">{cut}</g></mask>')
        body = f'<g mask="url(#{mid})">{base}</g>'
    g = (f'<g fill="none" stroke="{NAVY}" stroke-width="{SW}" stroke-linecap="round" '
         f'stroke-linejoin="round">{body}{top}</g>')
    return document(96, 96, [g], defs)


def star5(cx, cy, r, ri=None):
    ri = ri or r * 0.45
    pts = []
    for i in range(10):
        a = -math.pi / 2 + math.pi * i / 5
        rr = r if i % 2 == 0 else ri
        pts.append(f"{cx + rr * math.cos(a):.1f} {cy + rr * math.sin(a):.1f}")
    return "M" + " L".join(pts) + " Z"


def spark(cx, cy, r):
    return (f"M{cx} {cy - r} Q{cx + r * 0.18} {cy - r * 0.18} {cx + r} {cy} Q{cx + r * 0.18} {cy + r * 0.18} "
            f"{cx} {cy + r} Q{cx - r * 0.18} {cy + r * 0.18} {cx - r} {cy} Q{cx - r * 0.18} {cy - r * 0.18} {cx} {cy - r} Z")


SPEAKER = "M14 38 L28 38 L46 22 L46 74 L28 58 L14 58 Z"
BUBBLE = "M22 18 H74 A10 10 0 0 1 84 28 V56 A10 10 0 0 1 74 66 H44 L28 80 V66 H22 A10 10 0 0 1 12 56 V28 A10 10 0 0 1 22 18 Z"


def gear(cx, cy, ro, ri, n=8):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        w = 2 * math.pi / n
        for da, r in ((-0.3, ri), (-0.17, ro), (0.17, ro), (0.3, ri)):
            pts.append(f"{cx + r * math.cos(a + da * w * 1.6):.1f} {cy + r * math.sin(a + da * w * 1.6):.1f}")
    return "M" + " L".join(pts) + " Z"


def person(cx, cy, s=1.0):
    r = 12 * s
    return (C(cx, cy, r) +
            P(f"M{cx - 24 * s} {cy + 44 * s} C{cx - 24 * s} {cy + 28 * s} {cx - 14 * s} {cy + 20 * s} {cx} {cy + 20 * s} "
              f"C{cx + 14 * s} {cy + 20 * s} {cx + 24 * s} {cy + 28 * s} {cx + 24 * s} {cy + 44 * s}"))


def heart(cx, cy, s):
    return (f"M{cx} {cy + 14 * s} C{cx - 6 * s} {cy + 9 * s} {cx - 16 * s} {cy + 2 * s} {cx - 16 * s} {cy - 6 * s} "
            f"C{cx - 16 * s} {cy - 14 * s} {cx - 6 * s} {cy - 17 * s} {cx} {cy - 8 * s} "
            f"C{cx + 6 * s} {cy - 17 * s} {cx + 16 * s} {cy - 14 * s} {cx + 16 * s} {cy - 6 * s} "
            f"C{cx + 16 * s} {cy + 2 * s} {cx + 6 * s} {cy + 9 * s} {cx} {cy + 14 * s} Z")


def clock(cx, cy, r):
    return C(cx, cy, r) + P(f"M{cx} {cy - r * 0.5} V{cy} L{cx + r * 0.4} {cy + r * 0.3}", 'stroke-width="6"')


GLYPHS = {
    "speaker_on": lambda: icon(P(SPEAKER) + P("M60 36 Q68 48 60 60") + P("M70 24 Q86 48 70 72")),
    "speaker_off": lambda: icon(P(SPEAKER) + P("M62 38 L82 58 M82 38 L62 58")),
    "tab_chat": lambda: icon(P(BUBBLE) + C(34, 42, 4.5, F) + C(48, 42, 4.5, F) + C(62, 42, 4.5, F)),
    "tab_contacts": lambda: icon(person(40, 30) + P("M64 18 A11 11 0 0 1 64 40 M72 52 C80 55 86 62 86 74"),
                                 ),
    "tab_features": lambda: icon(
        '<rect x="14" y="14" width="28" height="28" rx="8"/><rect x="54" y="54" width="28" height="28" rx="8"/>'
        '<rect x="14" y="54" width="28" height="28" rx="8"/>' + P(spark(68, 28, 16), 'stroke-width="6.5"')),
    "tab_settings": lambda: icon(P(gear(48, 48, 36, 27)) + C(48, 48, 10)),
    "back": lambda: icon(P("M60 16 L28 48 L60 80")),
    "chevron_right": lambda: icon(P("M36 16 L68 48 L36 80")),
    "menu": lambda: icon(C(18, 48, 7, F) + C(48, 48, 7, F) + C(78, 48, 7, F)),
    "send": lambda: icon(P("M12 44 L84 14 L62 84 L46 54 Z") + P("M46 54 L84 14")),
    "home": lambda: icon(P("M12 46 L48 16 L84 46") + P("M22 38 V80 H74 V38") +
                         P(heart(48, 58, 0.85), f'fill="{NAVY}" stroke-width="3"')),
    "schedule": lambda: icon(
        P("M20 22 H64 A8 8 0 0 1 72 30 V42 M20 22 A8 8 0 0 0 12 30 V72 A8 8 0 0 0 20 80 H40 M12 40 H72 M28 12 V28 M56 12 V28")
        + C(27, 54, 3.5, F) + C(41, 54, 3.5, F) + C(27, 66, 3.5, F),
        top=clock(66, 66, 20), cut=C(66, 66, 20)),
    "notes": lambda: icon(P("M22 12 H60 L78 30 V84 H22 Z") + P("M58 12 V32 H78") + P("M34 50 H66 M34 66 H58")),
    "script": lambda: icon(
        P("M20 12 H56 A10 10 0 0 1 66 22 V40 A10 10 0 0 1 56 50 H36 L22 60 V50 H20 A10 10 0 0 1 10 40 V22 A10 10 0 0 1 20 12 Z"),
        top=P("M48 44 H76 A10 10 0 0 1 86 54 V68 A10 10 0 0 1 76 78 H74 V88 L62 78 H48 A10 10 0 0 1 38 68 V54 A10 10 0 0 1 48 44 Z")
        + C(54, 61, 3.5, F) + C(67, 61, 3.5, F),
        cut=P("M48 44 H76 A10 10 0 0 1 86 54 V68 A10 10 0 0 1 76 78 H74 V88 L62 78 H48 A10 10 0 0 1 38 68 V54 A10 10 0 0 1 48 44 Z")),
    "wake": lambda: icon(C(48, 52, 28) + P("M48 36 V52 L60 60", 'stroke-width="6.5"') +
                         P("M14 24 A12 12 0 0 1 30 12 M82 24 A12 12 0 0 0 66 12 M28 76 L20 86 M68 76 L76 86")),
    "play": lambda: icon(C(48, 48, 38) + P("M40 32 L66 48 L40 64 Z", f'fill="{NAVY}" stroke-width="5"')),
    "transcribe": lambda: icon(P("M14 22 H82 M14 40 H82 M14 58 H46") +
                               P("M60 74 V82 M70 62 V86 M80 70 V78 M14 76 H46")),
    "pin": lambda: icon(P("M34 12 H62 M40 12 V34 L26 52 H70 L56 34 V12 M48 52 V86")),
    "search": lambda: icon(C(42, 42, 26) + P("M62 62 L84 84", 'stroke-width="9"')),
    "clear_all": lambda: icon(P("M80 10 L56 42") +
                              P("M44 36 L64 52 L56 68 C46 80 30 86 12 86 C16 72 24 54 44 36 Z") +
                              P("M30 68 L22 80 M42 72 L36 82")),
    "add_group": lambda: icon(person(34, 32) + P("M56 22 A11 11 0 0 1 58 44 M64 56 C72 60 76 66 76 76") +
                              P("M78 12 V36 M66 24 H90")),
    "gacha": lambda: icon(P("M12 26 H84 V40 A8 8 0 0 0 84 56 V70 H12 V56 A8 8 0 0 0 12 40 Z") +
                          P(star5(48, 49, 14), f'fill="{NAVY}" stroke-width="3"')),
    "paste": lambda: icon(P("M30 18 H22 V86 H74 V18 H66") + '<rect x="32" y="10" width="32" height="16" rx="5"/>' +
                          P("M34 46 H62 M34 62 H54")),
    "eye": lambda: icon(P("M8 48 C22 22 74 22 88 48 C74 74 22 74 8 48 Z") + C(48, 48, 12) + C(48, 48, 4, F)),
    "eye_off": lambda: icon(P("M8 48 C22 22 74 22 88 48 C74 74 22 74 8 48 Z") + C(48, 48, 12),
                            top=P("M16 16 L80 80"), cut=P("M16 16 L80 80")),
    "newspaper": lambda: icon(P("M14 20 H68 V74 A8 8 0 0 0 76 82 H22 A8 8 0 0 1 14 74 Z") +
                              P("M68 36 H84 V74 A8 8 0 0 1 76 82") +
                              '<rect x="26" y="32" width="30" height="14" rx="3" fill="%s" stroke-width="4"/>' % NAVY +
                              P("M26 58 H56 M26 70 H48")),
    "diary": lambda: icon(P("M26 12 H78 V84 H26 A10 10 0 0 1 16 74 V22 A10 10 0 0 1 26 12 Z") +
                          P("M16 74 A10 10 0 0 1 26 64 H78") + P("M50 12 V38 L58 32 L66 38 V12", f'fill="{NAVY}" stroke-width="5"')),
    "feed": lambda: icon(P("M20 30 H30 L36 20 H60 L66 30 H76 A8 8 0 0 1 84 38 V74 A8 8 0 0 1 76 82 H20 A8 8 0 0 1 12 74 V38 A8 8 0 0 1 20 30 Z")
                         + C(48, 56, 14) + C(72, 42, 3.5, F)),
    "impressions": lambda: icon(P(heart(42, 54, 1.85)), top=P(spark(74, 22, 14), f'fill="{NAVY}" stroke-width="3"'),
                                cut=P(spark(74, 22, 14))),
    "identity": lambda: icon('<rect x="8" y="20" width="80" height="56" rx="10"/>' + C(32, 42, 7) +
                             P("M20 64 C22 56 27 53 32 53 C37 53 42 56 44 64") + P("M56 40 H76 M56 56 H70")),
    "model": lambda: icon('<rect x="22" y="22" width="52" height="52" rx="10"/>' +
                          P("M36 22 V10 M60 22 V10 M36 74 V86 M60 74 V86 M22 36 H10 M22 60 H10 M74 36 H86 M74 60 H86") +
                          P(spark(48, 48, 14), f'fill="{NAVY}" stroke-width="3"')),
    "auto_chat": lambda: icon(P(BUBBLE), top=clock(70, 68, 18), cut=C(70, 68, 18)),
    "contacts_list": lambda: icon(P("M22 10 H70 A8 8 0 0 1 78 18 V78 A8 8 0 0 1 70 86 H22 Z") +
                                  P("M84 26 V36 M84 52 V62") + C(48, 38, 10) +
                                  P("M30 70 C32 58 40 54 48 54 C56 54 64 58 66 70")),
    "notify": lambda: icon(P("M22 68 C28 60 30 54 30 42 C30 28 38 18 48 18 C58 18 66 28 66 42 "
                             "C66 54 68 60 74 68 Z") + P("M40 78 C42 86 54 86 56 78") + P("M48 10 V18")),
    # A card with a portrait, an arrow coming in from above.
    "import_card": lambda: icon('<rect x="16" y="30" width="52" height="58" rx="8"/>' + C(42, 52, 8) +
                                P("M30 76 C32 68 36 65 42 65 C48 65 52 68 54 76"),
                                top=P("M74 8 V40 M62 28 L74 40 L86 28"),
                                cut=P("M74 8 V40 M62 28 L74 40 L86 28")),
    # Stacked disks: the data directory and its copies.
    "data": lambda: icon(P("M18 24 C18 12 78 12 78 24 C78 36 18 36 18 24 Z") +
                         P("M18 24 V72 C18 84 78 84 78 72 V24") + P("M18 48 C18 60 78 60 78 48")),
    "thanks": lambda: icon(P("M18 46 H78 V84 H18 Z") + P("M12 32 H84 V46 H12 Z") + P("M48 32 V84") +
                           P("M48 32 C40 12 22 18 32 32 M48 32 C56 12 74 18 64 32")),
    # A round face half light, half dark: the scheme.
    "appearance": lambda: icon(C(48, 48, 34) + P("M48 14 A34 34 0 0 1 48 82 Z", f'fill="{NAVY}"')),
    # A keyboard: a rounded board with keys and a space bar.
    "keyboard": lambda: icon('<rect x="8" y="22" width="80" height="52" rx="9"/>' +
                             C(24, 38, 3.5, F) + C(38, 38, 3.5, F) + C(52, 38, 3.5, F) + C(66, 38, 3.5, F) +
                             C(24, 50, 3.5, F) + C(38, 50, 3.5, F) + C(52, 50, 3.5, F) + C(66, 50, 3.5, F) +
                             P("M30 62 H66")),
    # A smiling face with a peeled corner: a sticker.
    "sticker": lambda: icon(P("M84 50 A36 36 0 1 1 50 14 L84 48 Z") + P("M50 14 V38 A10 10 0 0 0 60 48 H84") +
                            C(36, 44, 4.5, F) + P("M32 62 C38 70 50 72 58 64")),
    # A framed landscape with a sun: a picture.
    "picture": lambda: icon('<rect x="10" y="18" width="76" height="60" rx="10"/>' + C(64, 38, 7) +
                            P("M14 70 L36 48 L54 66 L64 56 L82 72")),
}

TARGETS = {f"icons/{k}": (v, 96, 96) for k, v in GLYPHS.items()}
