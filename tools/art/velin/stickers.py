"""Velin's chat stickers (256x256, transparent) and her avatar (256x256).

Both reuse the character model: the avatar is a head-and-shoulders crop of the sprite, the
stickers use the super-deformed body from `character.draw_chibi`. Each sticker is die-cut:
a white rim is grown around the whole figure with a morphology filter.
"""
from character import EYE_L, draw, draw_chibi, pose
from svgkit import NAVY, TEAL, TEAL_LIGHT, Doc, drop, f, group, heart, line_attrs, puff, sparkle

CJK_FONT = "Noto Sans CJK SC"


def die_cut(doc, radius=9):
    fid = doc.uid("cut")
    doc.defs.append(
        f'<filter id="{fid}" x="-10%" y="-10%" width="120%" height="120%">'
        f'<feMorphology in="SourceAlpha" operator="dilate" radius="{radius}" result="fat"/>'
        f'<feFlood flood-color="#FFFFFF"/><feComposite in2="fat" operator="in" result="rim"/>'
        f'<feMorphology in="SourceAlpha" operator="dilate" radius="{radius + 2}" result="fat2"/>'
        f'<feFlood flood-color="{NAVY}" flood-opacity="0.18"/><feComposite in2="fat2" operator="in" result="shadow"/>'
        f'<feOffset in="shadow" dx="0" dy="4" result="shadow2"/>'
        f'<feMerge><feMergeNode in="shadow2"/><feMergeNode in="rim"/><feMergeNode in="SourceGraphic"/></feMerge>'
        f'</filter>')
    return fid


def caption(text, x, y, size, fill, edge):
    common = (f'x="{f(x)}" y="{f(y)}" font-family="{CJK_FONT}" font-weight="bold" font-size="{f(size)}" '
              f'text-anchor="middle"')
    return (f'<text {common} fill="#fff" stroke="#fff" stroke-width="{f(size * 0.34)}" stroke-linejoin="round">{text}</text>'
            f'<text {common} fill="{fill}" stroke="{edge}" stroke-width="{f(size * 0.06)}" stroke-linejoin="round">{text}</text>')


def teacup(x, y, s=1.0):
    cup = "M-30,-20 L30,-20 C28,8 18,20 0,20 C-18,20 -28,8 -30,-20 Z"
    body = (f'<path d="M-40,18 Q0,30 40,18 L36,12 L-36,12 Z" fill="#F4F7FA" stroke="{NAVY}" stroke-opacity="0.6" stroke-width="4"/>'
            f'<path d="M26,-12 q22,0 16,20 q-4,10 -18,8" fill="none" stroke="{NAVY}" stroke-opacity="0.6" stroke-width="6"/>'
            f'<path d="{cup}" fill="#FFFFFF" stroke="{NAVY}" stroke-opacity="0.6" stroke-width="4.5" stroke-linejoin="round"/>'
            f'<path d="M-27,-10 Q0,-4 27,-10" fill="none" stroke="{TEAL}" stroke-width="6"/>'
            f'<path d="M-24,-20 Q0,-12 24,-20" fill="none" stroke="#C98A50" stroke-width="5" stroke-linecap="round"/>'
            f'<path d="M-10,-34 q-10,-16 0,-30 q10,-14 0,-28 M10,-32 q-8,-14 0,-26" {line_attrs(5, "#9AA8B8", 0.8)}/>')
    return group(body, f"translate({f(x)},{f(y)}) scale({f(s)})")


STICKERS = {
    "担心": dict(
        pose=dict(eyes="open", shine=True, brow_tilt=-10, brow_y=2, mouth="wavy", sweat=1.0, head_tilt=6, gaze=(0, 2),
                  arms=dict(l=((288, 436), "fist", "out", True), r=((314, 438), "fist", "out", True), front="r"),
                  ahoge_droop=0.5),
        text=("担心", "#4F7FA8", "#2E4F70"),
        fx=lambda h: [("drop", 170, 300, 12, "#9FDBF2", -20)],
    ),
    "害羞": dict(
        pose=dict(eyes="open", lid=0.35, gaze=(-7, 6), face_dx=-6, head_tilt=-6, blush=1.0, mouth="wavy",
                  brow_tilt=-5, arms=dict(l=((296, 430), "fist", "out", True), r=((306, 428), "fist", "out", True), front="r")),
        text=("害羞", "#E8697D", "#A83E52"),
        fx=lambda h: [("heart", 440, 150, 16, 18), ("heart", 462, 208, 10, 24, 0.85),
                      ("lines", None)],
    ),
    "辛苦了": dict(
        pose=dict(eyes="happy", mouth="cat", blush=0.55, head_tilt=5,
                  arms=dict(l=((270, 440), "fist", "out", True), r=((330, 440), "fist", "out", True), front="r")),
        text=("辛苦了", "#E08A2E", "#9A5A16"),
        fx=lambda h: [("cup", (h["l"][0] + h["r"][0]) / 2, h["l"][1] + 6, 0.9), ("sparkle", 150, 170, 16),
                      ("sparkle", 452, 240, 12, "#BFE6E8")],
    ),
    "开心": dict(
        pose=dict(eyes="happy", mouth="open", blush=0.7, jump=14, sway=-0.6, ahoge=-8,
                  arms=dict(l=((170, 268), "fist", "out", False), r=((430, 268), "fist", "out", False))),
        text=("开心", "#2F8F9D", "#1B5F69"),
        fx=lambda h: [("sparkle", 136, 130, 20), ("sparkle", 470, 110, 16, "#BFE6E8"), ("sparkle", 466, 330, 11),
                      ("sparkle", 126, 330, 10, "#BFE6E8")],
    ),
    "爱你": dict(
        pose=dict(eyes="wink_l", mouth="open", mouth_open=0.7, blush=0.8, head_tilt=-5,
                  arms=dict(l=((282, 436), "fist", "out", True), r=((318, 436), "fist", "out", True), front="r")),
        text=("爱你", "#E8485E", "#9C2338"),
        fx=lambda h: [("bigheart", (h["l"][0] + h["r"][0]) / 2, h["l"][1] - 6), ("heart", 140, 150, 18, -16),
                      ("heart", 466, 130, 15, 16), ("heart", 474, 230, 9, 20, 0.85)],
    ),
}


def sticker_svg(word):
    entry = STICKERS[word]
    # square viewBox around the chibi in model coordinates; the caption sits over her boots
    doc = Doc(256, 256, (50, 14, 500, 500))
    cut = die_cut(doc)
    p = pose(**entry["pose"])
    figure, hands = draw_chibi(doc, p)
    props = []
    for item in entry["fx"](hands):
        kind = item[0]
        if kind == "cup":
            props.append(teacup(item[1], item[2], item[3]))
        elif kind == "bigheart":
            props.append(heart(item[1], item[2], 44, color="#F25C72"))
        elif kind == "heart":
            props.append(heart(item[1], item[2], item[3], rot_deg=item[4] if len(item) > 4 else 0,
                               opacity=item[5] if len(item) > 5 else 1.0))
        elif kind == "sparkle":
            props.append(sparkle(*item[1:]))
        elif kind == "drop":
            props.append(drop(item[1], item[2], item[3], item[4], item[5]))
        elif kind == "lines":   # shy squiggles beside her head
            props.append(f'<path d="M452,262 q10,-8 0,-16 q-10,-8 0,-16 M476,276 q10,-8 0,-16 q-10,-8 0,-16" '
                         f'{line_attrs(5, "#E8697D", 0.9)}/>')
    text, fill, edge = entry["text"]
    size = 92 if len(text) <= 2 else 80
    art = group(figure + "".join(props), extra=f' filter="url(#{cut})"')
    return doc.render(art + caption(text, 300, 496, size, fill, edge))


def sticker_svgs():
    return [(w, sticker_svg(w)) for w in STICKERS]


def avatar_svg():
    """Head and shoulders on a soft teal disc, face centred for the app's circular crop."""
    vb = (130, 96, 340, 340)
    doc = Doc(256, 256, vb)
    g = doc.rgrad([(0, "#CFEDEE"), (0.62, TEAL_LIGHT), (1, TEAL)], 0.5, 0.42, 0.7)
    bg = f'<rect x="{vb[0]}" y="{vb[1]}" width="{vb[2]}" height="{vb[3]}" fill="url(#{g})"/>'
    # faint sparkles in the background keep it from looking flat
    deco = (sparkle(170, 150, 14, "#FFFFFF", 0.8) + sparkle(430, 190, 10, "#FFFFFF", 0.7) +
            sparkle(440, 390, 8, "#FFE6A8", 0.8) + sparkle(160, 380, 7, "#FFFFFF", 0.6))
    p = pose(blush=0.3, head_tilt=4, mouth="cat", gaze=(1, 0), shadow=False, arms="down", breath=0.2)
    return doc.render(bg + deco + draw(doc, p))
