"""User ("Doctor") portraits and the generic fallback avatars."""

from portrait import (CX, Face, avatar, background, cel, circle, darker, ellipse, group, head,
                      lighter, path, rect, shine, soft_rings, sparkles, strand_path, torso_path)
from svgkit import Defs, document

FEATHER = "M-3 6 Q-5 -3 5 -8 Q4 1 -3 6 Z"


def badge(x, y, s=1.0):
    return group([circle(0, 0, 8, fill="#F2A65A", stroke="#9A5A1C", stroke_width=1.4),
                  path(FEATHER, fill="#FFFFFF", transform="scale(0.8)")],
                 transform=f"translate({x} {y}) scale({s})")


def long_coat(d, C, top=190, lining="#2F8F9D", neck=18, spread=1.0):
    """Long coat with tall turned-up collar: the Doctor's signature shape."""
    T = torso_path(shoulder=80, top=top, neck=neck, spread=spread)
    out = cel(d, T, C[0], C[1], line=C[3], dx=-8, dy=-4, light=C[2], ldx=5, ldy=6)
    out += path(f"M110 {top} L146 {top} L138 262 L118 262 Z", fill="#EEF3F6")
    out += path(f"M116 {top} L128 {top + 22} L140 {top}", fill="none", stroke="#9FB3BE", stroke_width=1.8)
    cl = f"M112 {top - 2} L96 {top - 34} L80 {top - 22} L80 {top + 22} L116 262 L122 250 Z"
    cr = f"M144 {top - 2} L160 {top - 34} L176 {top - 22} L176 {top + 22} L140 262 L134 250 Z"
    for c in (cl, cr):
        out += cel(d, c, C[0], C[1], line=C[3], dx=-3, dy=-2, lw=2)
    out += path(f"M96 {top - 34} L112 {top - 2} M160 {top - 34} L144 {top - 2}", fill="none",
                stroke=lining, stroke_width=3.4, stroke_linecap="round")
    return out


# ---------------------------------------------------------------- default user

def user_default():
    d = Defs()
    N = ("#2B3D52", "#1E2A38", "#3E5570", "#121A24")
    rim = "#BFEDEE"
    hd = strand_path([(82, 126), (76, 94), (80, 62), (100, 42), (130, 34), (160, 42), (178, 62),
                      (182, 94), (176, 126), (170, 104), (160, 84), (132, 74), (104, 86), (88, 106)],
                     [0, -3, -4, -3, -3, -4, -3, 0, 0, 2, 3, 5, 3, 0])
    face_d = Face(hw=43).outline()
    neck_d = "M112 140 L112 206 L144 206 L144 140 Z"
    body = long_coat(d, ("#3C5674", "#2C4159", "#56739A", "#15202C"), lining="#7CC6C9")
    content = (path(neck_d, fill="#27384B") +
               group([body], transform="translate(0 -10)") +
               path(face_d, fill="#34495F") +

               cel(d, hd, N[0], N[1], dx=-4, dy=-3, light=N[2], ldx=4, ldy=5) +
               path("M84 100 C84 68 100 50 124 46", fill="none", stroke=rim, stroke_width=3,
                    stroke_linecap="round", opacity="0.8") +
               badge(160, 226))
    bg = background(d, "#A9DCDD", "#2F8F9D", soft_rings("#FFFFFF", 0.16))
    return avatar(d, bg, content)


# ---------------------------------------------------------------- hooded Doctor

def user_hood():
    d = Defs()
    f = Face(hw=43, jaw_y=144, jaw_hw=33, chin_y=166, chin_hw=5, skin="fair", eye="m",
             iris="#2F8F9D", lash="#22303C", brow="soft", brow_color="#3A3530", mouth="smile",
             blush=0.2)
    Hd = ("#3E4D60", "#2B3747", "#5A6D84", "#151D27")
    outer = ("M58 214 C50 160 56 112 68 84 C82 54 104 40 128 40 C152 40 174 54 188 84 "
             "C200 112 206 160 198 214 Z")
    opening = "M86 156 C82 106 98 70 128 68 C158 70 174 106 170 156 C168 184 88 184 86 156 Z"
    back = path(outer, fill=darker(Hd[1], 0.25))
    rim = outer + " " + opening
    # the hood's front edge stops at the collar so the coat stays visible
    rim_s = group([path(rim, fill=Hd[1], fill_rule="evenodd"),
                   group([path(rim, fill=Hd[0], fill_rule="evenodd", transform="translate(-6 -3)")],
                         clip_path=d.clip(outer)),
                   path(opening, fill="none", stroke="#7CC6C9", stroke_width=3.5),
                   path(outer, fill="none", stroke=Hd[3], stroke_width=2.4)],
                  clip_path=d.clip("M0 0 H256 V186 C200 170 56 170 0 186 Z"))
    fringe = strand_path([(92, 112), (96, 80), (120, 70), (150, 72), (166, 96), (164, 112), (154, 96),
                          (146, 110), (138, 92), (124, 108), (116, 92), (104, 110)],
                         [0, -3, -2, -3, 0, 0, 2, -2, 2, -2, 2, 0])
    H = ("#6B4F3A", "#4E3828", "#8C6B50", "#2E1E14")
    front = cel(d, fringe, H[0], H[1], line=H[3], dx=-3, dy=-3, light=H[2], ldx=3, ldy=4)
    hood_shadow = group([path(opening, fill="none", stroke="#E9B9A4", stroke_width=16, opacity="0.55")],
                        clip_path=d.clip(f.outline()))
    C = ("#3E4D60", "#2B3747", "#5A6D84", "#151D27")
    T = torso_path(shoulder=84, top=188, neck=24)
    coat = cel(d, T, C[0], C[1], line=C[3], dx=-8, dy=-4, light=C[2], ldx=5, ldy=6)
    coat += path("M128 196 L128 262", stroke=C[3], stroke_width=2.2)
    coat += "".join(rect(120, y, 16, 5, rx=2.5, fill="#F2A65A", stroke="#9A5A1C", stroke_width=1.2)
                    for y in (214, 236))
    coat += path("M70 216 Q100 204 116 198 M186 216 Q156 204 140 198", fill="none",
                 stroke="#7CC6C9", stroke_width=3, stroke_linecap="round")
    bg = background(d, "#D3EBEB", "#6FA8B0", soft_rings("#FFFFFF", 0.18))
    return avatar(d, bg, head(f, d, front_hair=front + rim_s, back_hair=back, body=coat,
                              fringe_d=fringe, extra_face=hood_shadow))


# ---------------------------------------------------------------- glasses and scarf

def user_scarf():
    d = Defs()
    f = Face(hw=44, jaw_y=146, jaw_hw=35, chin_y=168, chin_hw=7, skin="warm", eye="m",
             iris="#5A4632", lash="#2A2220", brow="soft", brow_color="#4A3426", mouth="smile",
             blush=0.15, nose="line")
    H = ("#74513A", "#553926", "#9A7254", "#301E12")
    hd = strand_path([(82, 128), (74, 98), (74, 66), (92, 42), (118, 30), (148, 30), (172, 44),
                      (186, 72), (182, 104), (176, 128), (170, 112), (168, 96),
                      (160, 86), (158, 102), (148, 82), (140, 100), (130, 80), (118, 102),
                      (110, 82), (98, 100), (94, 88), (88, 110)],
                     [0, -3, -4, -3, -3, -4, -3, 0, 0, 0, 0, 2, -3, 3, -4, 3, -4, 3, -4, 2, 0, 0])
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    hl = shine(d, hd, cy=100, r=44, op=0.3, width=4)
    C = ("#3F4A5A", "#2C3542", "#5B6980", "#161C25")
    T = torso_path(shoulder=82, top=188, neck=20)
    coat = cel(d, T, C[0], C[1], line=C[3], dx=-8, dy=-4, light=C[2], ldx=5, ldy=6)
    S = ("#F2A65A", "#D0833A", "#F9C88E", "#8A4E18")
    wrap = "M84 186 Q128 208 172 186 Q184 200 178 222 Q128 246 78 222 Q72 200 84 186 Z"
    end = "M138 220 Q150 240 146 262 L176 262 Q178 236 164 214 Z"
    sc = (cel(d, end, S[0], S[1], line=S[3], dx=-4, dy=-2) +
          path("M146 250 L176 250 M147 257 L177 257", stroke="#E5484D", stroke_width=3, opacity="0.7") +
          cel(d, wrap, S[0], S[1], line=S[3], dx=-6, dy=-3, light=S[2], ldx=3, ldy=4) +
          path("M90 200 Q128 218 166 200 M88 210 Q128 230 168 210", fill="none", stroke="#E5484D",
               stroke_width=3, opacity="0.55"))
    glasses = (rect(CX - 36, 110, 30, 22, rx=6, fill="#FFFFFF", fill_opacity="0.12", stroke="#1E2A38",
                    stroke_width=3) +
               rect(CX + 6, 110, 30, 22, rx=6, fill="#FFFFFF", fill_opacity="0.12", stroke="#1E2A38",
                    stroke_width=3) +
               path(f"M{CX - 6} 118 Q{CX} 114 {CX + 6} 118 M{CX - 36} 116 L{CX - 44} 114 M{CX + 36} 116 L{CX + 44} 114",
                    fill="none", stroke="#1E2A38", stroke_width=2.6) +
               path(f"M{CX - 30} 126 l8 -10 M{CX + 12} 126 l8 -10", stroke="#FFFFFF", stroke_width=2,
                    stroke_linecap="round", opacity="0.6"))
    bg = background(d, "#E4F0FB", "#86AEDA", sparkles("#FFFFFF", [(40, 56, 6), (214, 64, 5), (212, 180, 5)], 0.7))
    return avatar(d, bg, head(f, d, front_hair=front + hl, body=coat + sc, props=glasses, fringe_d=hd))


# ---------------------------------------------------------------- lab-coat Doctor

def user_labcoat():
    d = Defs()
    f = Face(hw=43, jaw_y=143, jaw_hw=32, chin_y=165, chin_hw=4, skin="fair", eye="f",
             iris="#7A5634", lash="#2A1F1C", brow="soft", brow_color="#3E2A20", mouth="smile",
             blush=0.3)
    H = ("#4A3429", "#33231B", "#6E5244", "#1C120D")
    back = strand_path([(78, 160), (72, 100), (92, 48), (128, 38), (164, 48), (184, 100),
                        (178, 160), (166, 166), (90, 166)], [0, -4, -3, -3, -4, 0, 0, 0, 0])
    back_hair = cel(d, back, H[1], darker(H[1], 0.2), line=H[3], dx=-3, dy=-2)
    hd = strand_path([(80, 164), (74, 112), (80, 66), (102, 44), (132, 38), (160, 46), (178, 66),
                      (184, 112), (178, 164), (170, 140), (170, 104),
                      (160, 96), (150, 72), (144, 100), (128, 74), (116, 100), (106, 78), (96, 102),
                      (92, 110), (90, 144)],
                     [0, -4, -4, -3, -3, -4, -3, 0, 0, 0, 0, -2, 3, -4, 4, -4, 3, 0, 0, 0])
    front = cel(d, hd, H[0], H[1], line=H[3], dx=-5, dy=-4, light=H[2], ldx=4, ldy=5)
    hl = shine(d, hd, cy=100, r=42, op=0.3, width=4)
    clip = rect(0, 0, 0, 0)
    T = torso_path(shoulder=78, top=190, neck=18)
    coat = cel(d, T, "#FFFFFF", "#D4E1E8", line="#8EA4B2", dx=-8, dy=-4)
    shirt = path("M108 190 L148 190 L136 262 L120 262 Z", fill="#2F8F9D")
    lap_l = "M106 188 L88 196 L98 218 L92 226 L118 262 L124 250 Z"
    lap_r = "M150 188 L168 196 L158 218 L164 226 L138 262 L132 250 Z"
    laps = (cel(d, lap_l, "#FFFFFF", "#DCE6EC", line="#8EA4B2", dx=-3, dy=-2, lw=1.8) +
            cel(d, lap_r, "#FFFFFF", "#DCE6EC", line="#8EA4B2", dx=-3, dy=-2, lw=1.8))
    lanyard = path("M112 190 L126 236 M144 190 L130 236", stroke="#E5484D", stroke_width=3, fill="none")
    card = (rect(116, 232, 24, 30, rx=3, fill="#F4F7FA", stroke="#1E2A38", stroke_width=1.8) +
            circle(128, 243, 4.5, fill="#7CC6C9") + rect(121, 251, 14, 2.5, rx=1, fill="#1E2A38") +
            rect(123, 256, 10, 2, rx=1, fill="#9FB3BE"))
    pens = rect(66, 214, 4, 16, rx=2, fill="#2F8F9D") + rect(72, 216, 4, 14, rx=2, fill="#F2A65A")
    body = coat + shirt + laps + lanyard + card + pens + clip
    bg = background(d, "#F1ECFC", "#AE9FE2", sparkles("#FFFFFF", [(38, 60, 6), (216, 54, 6), (36, 180, 5)], 0.75))
    return avatar(d, bg, head(f, d, front_hair=front + hl, back_hair=back_hair, body=body, fringe_d=hd))


# ---------------------------------------------------------------- cap and goggles

def user_aviator():
    d = Defs()
    f = Face(hw=44, jaw_y=145, jaw_hw=34, chin_y=167, chin_hw=6, skin="warm", eye="m",
             iris="#2F8F9D", lash="#2A2220", brow="thick", brow_color="#8A6534", mouth="open",
             blush=0.3, eye_dx=21)
    H = ("#D2A462", "#AE8042", "#EAC689", "#6E4C1E")
    hd = strand_path([(88, 118), (94, 92), (104, 96), (110, 84), (122, 98), (130, 86), (142, 98),
                      (150, 86), (160, 98), (166, 92), (170, 118), (178, 96), (170, 78), (86, 78), (78, 96)],
                     [0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0])
    fr = cel(d, hd, H[0], H[1], line=H[3], dx=-3, dy=-3, light=H[2], ldx=3, ldy=4)
    L = ("#8E5B3A", "#6A3F25", "#B27B52", "#3E2210")
    capd = "M78 104 C72 56 100 34 128 34 C158 34 186 56 180 104 Q130 82 78 104 Z"
    flap_l = "M80 100 Q74 130 80 152 Q92 156 98 146 L96 108 Z"
    flap_r = "M178 100 Q184 130 178 152 Q166 156 160 146 L162 108 Z"
    cap = (cel(d, flap_l, L[0], L[1], line=L[3], dx=-3, dy=-2, lw=2) +
           cel(d, flap_r, L[0], L[1], line=L[3], dx=-3, dy=-2, lw=2) +
           cel(d, capd, L[0], L[1], line=L[3], dx=-6, dy=-4, light=L[2], ldx=4, ldy=5) +
           path("M128 36 L128 88", stroke=L[3], stroke_width=1.8, opacity="0.6") +
           path("M82 150 Q88 160 96 148", fill="none", stroke="#F5E9D2", stroke_width=3))
    from cast import lens
    gog = (path("M78 78 Q128 58 180 78 L180 88 Q128 68 78 88 Z", fill="#3A2A22") +
           lens(d, 108, 72, 14, glass="#7CC6C9") + lens(d, 148, 72, 14, glass="#7CC6C9") +
           rect(121, 66, 14, 7, rx=3, fill="#6E4716"))
    J = ("#6F7F4E", "#55633A", "#8E9E68", "#2E3620")
    T = torso_path(shoulder=82, top=188, neck=20)
    jacket = cel(d, T, J[0], J[1], line=J[3], dx=-8, dy=-4, light=J[2], ldx=5, ldy=6)
    shirt = path("M108 190 L148 190 L138 262 L118 262 Z", fill="#F4F7FA")
    kerch = path("M104 186 Q128 204 152 186 L140 222 L128 212 L116 222 Z", fill="#E5484D",
                 stroke="#8A2226", stroke_width=1.6, stroke_linejoin="round")
    body = jacket + shirt + kerch + badge(76, 226)
    clouds = group([path("M20 200 q10 -16 28 -8 q12 -14 28 2 q14 2 10 14 Z M180 60 q8 -12 22 -6 q10 -10 22 2 q10 2 8 10 Z",
                         fill="#FFFFFF")], opacity="0.5")
    bg = background(d, "#FFE9C9", "#F2A65A", clouds)
    return avatar(d, bg, head(f, d, front_hair=fr + cap, body=body, props=gog, fringe_d=capd))


# ---------------------------------------------------------------- mechanical owl

def user_owl():
    d = Defs()
    B = ("#D29A4A", "#A8742C", "#EBC27F", "#5E3E12")
    body_d = "M56 262 C40 200 54 120 128 112 C202 120 216 200 200 262 Z"
    head_d = "M58 118 C54 70 88 46 128 46 C168 46 202 70 198 118 C196 156 168 176 128 176 C88 176 60 156 58 118 Z"
    ear_l = "M70 78 L60 30 L98 56 Z"
    ear_r = "M186 78 L196 30 L158 56 Z"
    wing_l = "M58 176 C34 196 34 240 50 262 L86 262 C80 228 78 200 74 176 Z"
    wing_r = "M198 176 C222 196 222 240 206 262 L170 262 C176 228 178 200 182 176 Z"
    out = []
    for e in (ear_l, ear_r):
        out.append(cel(d, e, B[0], B[1], line=B[3], dx=-3, dy=-2))
    out.append(cel(d, body_d, B[0], B[1], line=B[3], dx=-8, dy=-4, light=B[2], ldx=5, ldy=5))
    chest = "M92 262 C86 214 100 188 128 186 C156 188 170 214 164 262 Z"
    out.append(cel(d, chest, "#7CC6C9", "#4FA4AA", line="#1F5F66", dx=-4, dy=-3))
    for y in (206, 222, 238, 254):
        out.append(path(f"M{104 - (y - 206) * 0.1} {y} q8 6 16 0 q8 6 16 0 q8 6 16 0", fill="none",
                        stroke="#1F5F66", stroke_width=2, opacity="0.6", stroke_linecap="round"))
    for w in (wing_l, wing_r):
        out.append(cel(d, w, "#2F8F9D", "#1F6F7A", line="#14505A", dx=-4, dy=-2, lw=2))
    out.append(path("M44 212 L70 204 M44 232 L74 226 M212 212 L186 204 M212 232 L182 226", stroke="#14505A",
                    stroke_width=2, fill="none", opacity="0.7"))
    out.append(cel(d, head_d, B[0], B[1], line=B[3], dx=-7, dy=-4, light=B[2], ldx=5, ldy=5))
    mask = "M128 84 C110 64 72 70 72 112 C72 146 110 150 128 130 C146 150 184 146 184 112 C184 70 146 64 128 84 Z"
    out.append(path(mask, fill="#F4E6C8", stroke=B[3], stroke_width=2))
    g = d.radial([(0, "#FFE6B0"), (0.35, "#F2A65A"), (1, "#B0621C")], cx="45%", cy="42%", r="60%")
    for x in (102, 154):
        out.append(circle(x, 110, 22, fill="#1E2A38", stroke="#5E3E12", stroke_width=2))
        out.append(circle(x, 110, 16, fill=g))
        out.append(circle(x, 110, 7, fill="#1E2A38"))
        out.append(circle(x - 6, 103, 4.5, fill="#FFFFFF"))
        out.append(circle(x + 5, 116, 2, fill="#FFFFFF", opacity="0.8"))
        for a in range(0, 360, 45):
            import math
            rx, ry = x + 19 * math.cos(math.radians(a)), 110 + 19 * math.sin(math.radians(a))
            out.append(circle(rx, ry, 1.4, fill="#C9923F"))
    out.append(path("M120 132 L136 132 L128 148 Z", fill="#F2A65A", stroke="#8A4E18", stroke_width=1.8,
                    stroke_linejoin="round"))
    out.append(ellipse(80, 140, 7, 4, fill="#F08C86", opacity="0.45"))
    out.append(ellipse(176, 140, 7, 4, fill="#F08C86", opacity="0.45"))
    out.append(path("M128 46 L128 30", stroke=B[3], stroke_width=3, stroke_linecap="round"))
    out.append(circle(128, 26, 5, fill="#E5484D", stroke="#8A2226", stroke_width=1.6))
    out.append(circle(126.5, 24.5, 1.6, fill="#FFFFFF"))
    out.append(group([circle(0, 0, 9, fill="#C9923F", stroke="#5E3E12", stroke_width=1.6),
                      circle(0, 0, 3.5, fill="#5E3E12")] +
                     [rect(-2, -13, 4, 5, fill="#C9923F", stroke="#5E3E12", stroke_width=1,
                           transform=f"rotate({a})") for a in range(0, 360, 60)],
                     transform="translate(128 214)"))
    stars = sparkles("#FFFFFF", [(30, 40, 6), (226, 40, 7), (22, 150, 4), (236, 146, 5), (60, 20, 3)], 0.8)
    bg = background(d, "#4A6388", "#1E2A38", stars)
    return avatar(d, bg, "".join(out), frame="translate(128 140) scale(1.05) translate(-128 -140)")


# ---------------------------------------------------------------- fallbacks

def crew_badge():
    d = Defs()
    bg = background(d, "#E8F1F4", "#A8C3CC", soft_rings("#FFFFFF", 0.35))
    sil = "#6F8E9A"
    shield = "M128 28 L196 52 L196 124 C196 174 164 208 128 226 C92 208 60 174 60 124 L60 52 Z"
    person = (circle(128, 98, 26, fill="#F4F7FA") +
              path("M82 186 C84 150 104 134 128 134 C152 134 172 150 174 186 C160 200 146 208 128 214 "
                   "C110 208 96 200 82 186 Z", fill="#F4F7FA"))
    content = (path(shield, fill=sil, transform="translate(0 6)", opacity="0.35") +
               path(shield, fill=sil, stroke="#4F6D7A", stroke_width=4, stroke_linejoin="round") +
               path("M128 40 L184 60 L184 124 C184 166 158 196 128 212 C98 196 72 166 72 124 L72 60 Z",
                    fill="none", stroke="#A8C3CC", stroke_width=2.5, stroke_linejoin="round") +
               group([person], clip_path=d.clip(shield)) +
               group([path(FEATHER, fill="#7CC6C9")], transform="translate(128 186) scale(1.3)"))
    return document(256, 256, [bg, content], d.items)


def group_fallback():
    d = Defs()
    bg = background(d, "#A9DCDD", "#2F8F9D", soft_rings("#FFFFFF", 0.16))

    def person(x, y, s, fill, line):
        return group([circle(0, -34, 22, fill=fill, stroke=line, stroke_width=3),
                      path("M-40 34 C-40 -2 -20 -8 0 -8 C20 -8 40 -2 40 34 Z", fill=fill, stroke=line,
                           stroke_width=3, stroke_linejoin="round")],
                     transform=f"translate({x} {y}) scale({s})")
    content = (person(76, 150, 0.9, "#CFEDEE", "#2A7480") + person(180, 150, 0.9, "#CFEDEE", "#2A7480") +
               person(128, 170, 1.15, "#F4F7FA", "#1E5F69") +
               group([path(FEATHER, fill="#F2A65A")], transform="translate(128 192) scale(1.2)"))
    return document(256, 256, [bg, group([content], transform="translate(0 6)")], d.items)


def system_bell():
    d = Defs()
    bg = background(d, "#35506E", "#1E2A38", soft_rings("#7CC6C9", 0.2))
    A = ("#F2A65A", "#CF7F34", "#FFD39A", "#7A4410")
    wing = ("M0 0 C-14 -20 -44 -26 -70 -14 C-56 -12 -48 -6 -44 0 C-58 -2 -68 4 -74 12 "
            "C-60 8 -50 12 -44 16 C-54 20 -60 28 -62 36 C-44 26 -22 24 0 20 Z")
    wings = (group([path(wing, fill="#7CC6C9", stroke="#2F8F9D", stroke_width=2.4, stroke_linejoin="round")],
                   transform="translate(102 118)") +
             group([path(wing, fill="#7CC6C9", stroke="#2F8F9D", stroke_width=2.4, stroke_linejoin="round")],
                   transform="translate(154 118) scale(-1 1)"))
    bell = "M128 60 C100 60 92 84 92 112 C92 142 86 158 74 170 L182 170 C170 158 164 142 164 112 C164 84 156 60 128 60 Z"
    content = (wings + circle(128, 54, 9, fill="none", stroke=A[3], stroke_width=5) +
               cel(d, bell, A[0], A[1], line=A[3], dx=-7, dy=-3, light=A[2], ldx=4, ldy=4, lw=3) +
               rect(68, 166, 120, 14, rx=7, fill=A[1], stroke=A[3], stroke_width=3) +
               circle(128, 192, 11, fill=A[0], stroke=A[3], stroke_width=3) +
               path("M104 100 C106 84 114 76 126 74", fill="none", stroke="#FFF3DC", stroke_width=5,
                    stroke_linecap="round", opacity="0.8") +
               group([path(FEATHER, fill="#1E2A38")], transform="translate(128 128) scale(1.6)"))
    return document(256, 256, [bg, group([content], transform="translate(0 4)")], d.items)


TARGETS = {
    "avatars/avatar_user": (user_default, 256, 256),
    "avatars/avatar_user_1": (user_hood, 256, 256),
    "avatars/avatar_user_2": (user_scarf, 256, 256),
    "avatars/avatar_user_3": (user_labcoat, 256, 256),
    "avatars/avatar_user_4": (user_aviator, 256, 256),
    "avatars/avatar_user_5": (user_owl, 256, 256),
    "avatars/avatar_default": (crew_badge, 256, 256),
    "avatars/default": (crew_badge, 256, 256),
    "avatars/avatar_group": (group_fallback, 256, 256),
    "avatars/avatar_system": (system_bell, 256, 256),
}
