"""薇琳 (Velin), drawn as one parametric model.

Every sprite frame, the avatar and the sticker heads come from `draw(doc, pose)`. A pose is
a dict of small deltas over DEFAULT (breathing, lean, head tilt, eye/mouth shapes, arm hand
targets, effects), so an animation is a list of poses, never a hand-drawn frame.

Coordinates are the 600x900 sprite canvas: she stands centred on x=300 with her boots on
y=880. The head pivots at the neck (300, 330); the upper body leans around the hips
(300, 600).
"""
import math

from svgkit import (NAVY, TEAL, TEAL_LIGHT, Doc, add, anger_vein, blade, clipped, drop, exclaim, f,
                    group, heart, length, line_attrs, lerp, mul, norm, perp, pt, puff, rot, shaded,
                    smooth_closed, smooth_open, sparkle, sub, zee)

# Character sheet colours: (base, shade, deep/line)
HAIR = ("#EEF1F7", "#C9D1E2", "#A4AFC8")
HAIR_LINE = "#7482A0"
SKIN = ("#FFEDE3", "#F7CDBD", "#E7AE9C")
SKIN_LINE = "#C98878"
COAT = ("#FBFDFE", "#D6E5EA", "#B5CBD3")
TEALS = (TEAL, "#21707C", "#175560")
GOLD = ("#EDB64E", "#C48A2B", "#FBE3A2")
SKIRT = ("#2A3B53", "#1B2739", "#3E5473")
BOOT = ("#2B3649", "#1C2533", "#44536B")
IRIS = ("#A85A1C", "#F2A65A", "#FFD98F")
LASH = "#2A2430"
BLUSH = "#F59AA3"
MOUTH_IN = "#B44C55"
TONGUE = "#F48C97"

NECK = (300, 330)
HIPS = (300, 600)
SHOULDER_L = (246, 368)
SHOULDER_R = (354, 368)
UPPER_ARM = 86
FOREARM = 78
EYE_L = (257, 242)
EYE_R = (343, 242)

DEFAULT = dict(
    breath=0.0,        # -1..1, chest rises at +1
    jump=0.0,          # px off the ground
    lean=0.0,          # deg, upper body around the hips (+ = to her left / viewer's right)
    body_dx=0.0,       # px, upper body shift
    head_tilt=0.0,     # deg around the neck
    head_dx=0.0, head_dy=0.0,
    squash=0.0,        # 0..1 head pressed down (pats)
    sway=0.0,          # -1..1 hair sway
    ahoge=0.0,         # deg, the antenna strand
    ahoge_droop=0.0,   # 0..1
    eyes="open",       # open | closed | happy | squeeze | wide | wink_l
    lid=0.0,           # 0..1 upper lid drop for open eyes (sleepy/glare)
    lid_tilt=0.0,      # px, + lowers the inner corners (cross look), - the outer (sad)
    gaze=(0.0, 0.0),   # iris offset px
    iris=1.0,          # iris scale (wide eyes shrink it)
    shine=False,       # teary extra highlights
    brow_y=0.0,        # px, - raises
    brow_tilt=0.0,     # px, + angry (inner down), - worried (inner up)
    mouth="smile",
    mouth_open=1.0,
    face_dx=0.0,       # features slide sideways to suggest a head turn
    blush=0.0,         # 0..1
    blush_hot=False,   # angry-flustered red with hatching
    tears=0,           # 0 none, 1 welling, 2 drop on the cheek, 3 stream
    tear_phase=0.0,
    sweat=0.0,         # 0..1 size of the big sweat drop
    vein=0.0,          # anger mark size
    gloom=0.0,         # disgusted shadow lines on the forehead
    arms="clasp",      # preset name or dict(l=..., r=...)
    fx=(),             # extra effects: tuples, see draw_fx
    shadow=True,
)


def pose(**kw):
    p = dict(DEFAULT)
    p.update(kw)
    return p


# --- arms -------------------------------------------------------------------------------

# Hand targets (wrist) in the upper-body frame, hand shape, elbow side, drawn over the head?
ARM_PRESETS = {
    "clasp": dict(l=((292, 520), "relax", "out", False), r=((310, 522), "relax", "out", False),
                  front="l"),
    "down": dict(l=((226, 540), "relax", "out", False), r=((374, 540), "relax", "out", False)),
    "hips": dict(l=((250, 505), "fist", "out", False), r=((350, 505), "fist", "out", False)),
    "chest": dict(l=((286, 430), "fist", "out", False), r=((316, 432), "fist", "out", False), front="r"),
    "fists_up": dict(l=((262, 398), "fist", "out", False), r=((338, 398), "fist", "out", False)),
    "startle": dict(l=((180, 346), "open", "out", False), r=((420, 346), "open", "out", False)),
    "cross": dict(l=((336, 452), "hidden", "out", False), r=((262, 440), "fist", "out", False), front="r"),
    "cross_mid": dict(l=((310, 456), "fist", "out", False), r=((290, 452), "fist", "out", False), front="r"),
    "cheer": dict(l=((166, 262), "fist", "out", False), r=((434, 262), "fist", "out", False)),
    "cheer_half": dict(l=((184, 336), "fist", "out", False), r=((416, 336), "fist", "out", False)),
    "wipe": dict(l=((250, 266), "fist", "in", True), r=((374, 538), "relax", "out", False)),
    "wipe_low": dict(l=((270, 420), "fist", "out", False), r=((374, 538), "relax", "out", False)),
    "mouth": dict(l=((280, 302), "fist", "out", True), r=((316, 440), "fist", "out", False)),
    "fend": dict(l=((286, 440), "fist", "out", False), r=((372, 392), "open", "out", False)),
    "fend_low": dict(l=((288, 470), "fist", "out", False), r=((392, 470), "relax", "out", False)),
}


def blend_arms(a, b, t):
    """In-between of two arm poses: wrist targets interpolate, hand shapes switch halfway."""
    a = ARM_PRESETS[a] if isinstance(a, str) else a
    b = ARM_PRESETS[b] if isinstance(b, str) else b
    near = a if t < 0.5 else b
    out = {"front": near.get("front", "l")}
    for side in ("l", "r"):
        ta, tb = a[side], b[side]
        n = ta if t < 0.5 else tb
        out[side] = (lerp(ta[0], tb[0], t), n[1], n[2], n[3])
    return out


def ik(s, t, l1, l2, side):
    d = sub(t, s)
    dist = max(abs(l1 - l2) + 1, min(length(d), l1 + l2 - 0.5))
    u = norm(d)
    a = math.acos(max(-1, min(1, (l1 * l1 + dist * dist - l2 * l2) / (2 * l1 * dist))))
    cands = []
    for sg in (1, -1):
        c, s_ = math.cos(sg * a), math.sin(sg * a)
        v = (u[0] * c - u[1] * s_, u[0] * s_ + u[1] * c)
        cands.append(add(s, mul(v, l1)))
    # "out" elbows sit away from the body centre line; ties go to the lower one
    cands.sort(key=lambda e: (-abs(e[0] - 300), -e[1]))
    e = cands[0] if side == "out" else cands[1]
    w = add(s, mul(u, dist))
    return e, w


def quad_path(c, u, half_len, half_w):
    n = perp(u)
    a = add(add(c, mul(u, -half_len)), mul(n, -half_w))
    b = add(add(c, mul(u, half_len)), mul(n, -half_w))
    cc = add(add(c, mul(u, half_len)), mul(n, half_w))
    d = add(add(c, mul(u, -half_len)), mul(n, half_w))
    return f"M{pt(a)} L{pt(b)} L{pt(cc)} L{pt(d)} Z"


def draw_hand(doc, w, u, kind):
    if kind == "hidden":
        return ""
    ang = math.degrees(math.atan2(u[1], u[0]))
    c = add(w, mul(u, 11))
    tr = f"translate({f(c[0])},{f(c[1])}) rotate({f(ang)})"
    if kind == "fist":
        d = "M-12,-12 C-2,-17 12,-14 14,-2 C16,10 6,15 -4,14 C-13,13 -16,-4 -12,-12 Z"
        extra = ('<path d="M6,-9 Q11,-6 12,-1 M3,1 Q9,3 10,8" ' + line_attrs(2.2, SKIN_LINE, 0.9) + "/>")
        body = shaded(doc, d, SKIN[0], SKIN[1], (3, 3), 3.2) + extra
    elif kind == "open":
        fingers = ""
        for i, a in enumerate((-34, -12, 10, 32)):
            r = math.radians(a)
            ln = 17 if i in (1, 2) else 14
            p0 = (6 * math.cos(r), 6 * math.sin(r))
            p1 = (p0[0] + ln * math.cos(r), p0[1] + ln * math.sin(r))
            fingers += f'<path d="M{pt(p0)} L{pt(p1)}"/>'
        thumb = '<path d="M0,8 L10,20"/>'
        body = (f'<g stroke="{NAVY}" stroke-opacity="0.6" stroke-width="13" stroke-linecap="round">{fingers}{thumb}</g>'
                f'<g stroke="{SKIN[0]}" stroke-width="7.5" stroke-linecap="round">{fingers}{thumb}</g>'
                + shaded(doc, "M-10,-11 C2,-15 12,-9 12,0 C12,10 2,14 -10,11 C-15,6 -15,-6 -10,-11 Z",
                         SKIN[0], SKIN[1], (2, 3), 3.2))
    else:  # relaxed mitten with a thumb
        d = "M-11,-11 C0,-15 15,-10 17,0 C18,9 8,14 -2,13 C-12,12 -15,-4 -11,-11 Z"
        thumb = "M-4,-12 C2,-19 11,-17 11,-11 C10,-7 3,-6 -2,-7 Z"
        body = shaded(doc, d, SKIN[0], SKIN[1], (3, 3), 3.2) + shaded(doc, thumb, SKIN[0], SKIN[1], (1, 2), 2.8)
    if kind == "open":
        tr += " scale(1.2)"
    return group(body, tr)


def draw_arm(doc, shoulder, target, hand, elbow_side):
    e, w = ik(shoulder, target, UPPER_ARM, FOREARM, elbow_side)
    pts = f"{pt(shoulder)} {pt(e)} {pt(w)}"
    u = norm(sub(w, e))
    width = 30
    out = [
        f'<polyline points="{pts}" fill="none" stroke="{NAVY}" stroke-opacity="0.6" stroke-width="{width + 7}" '
        f'stroke-linecap="round" stroke-linejoin="round"/>',
        f'<polyline points="{pts}" fill="none" stroke="{COAT[1]}" stroke-width="{width}" '
        f'stroke-linecap="round" stroke-linejoin="round"/>',
        f'<polyline points="{pts}" fill="none" stroke="{COAT[0]}" stroke-width="{width - 11}" '
        f'stroke-linecap="round" stroke-linejoin="round" transform="translate(-3,-3)"/>',
        # elbow crease: a short fold line reads as a bent sleeve
        f'<path d="M{pt(add(e, mul(perp(u), -9)))} L{pt(add(e, mul(perp(u), -3)))}" {line_attrs(2.4, "#7D97A3", 0.8)}/>',
    ]
    cuff_c = add(w, mul(u, -7))
    cuff = quad_path(cuff_c, u, 8, width / 2 + 2)
    out.append(draw_hand(doc, w, u, hand))
    out.append(shaded(doc, cuff, TEALS[0], TEALS[1], (2, 2), 3.4))
    out.append(f'<path d="M{pt(add(add(cuff_c, mul(u, -3)), mul(perp(u), -width / 2)))} '
               f'L{pt(add(add(cuff_c, mul(u, -3)), mul(perp(u), width / 2)))}" {line_attrs(2.6, GOLD[0], 1)}/>')
    return "".join(out)


def arms_pose(p):
    a = p["arms"]
    arm_pose = ARM_PRESETS[a] if isinstance(a, str) else a
    return arm_pose


def draw_arms(doc, p, over_head):
    arm_pose = arms_pose(p)
    order = ["r", "l"] if arm_pose.get("front", "l") == "l" else ["l", "r"]
    out = []
    for side in order:
        target, hand, elbow, on_top = arm_pose[side]
        if on_top != over_head:
            continue
        sh = SHOULDER_L if side == "l" else SHOULDER_R
        out.append(draw_arm(doc, sh, target, hand, elbow))
    return "".join(out)


# --- body ------------------------------------------------------------------------------

def mirror_path_pts(points):
    return [(600 - x, y) for x, y in points]


def draw_legs(doc):
    """Both legs; the right one is the left mirrored about x=300."""
    out = []
    for sgn in (-1, 1):
        def M(pts):
            return pts if sgn < 0 else mirror_path_pts(pts)
        off = (5, 2) if sgn < 0 else (-5, 2)
        thigh = M([(262, 590), (298, 590), (296, 716), (271, 716)])
        d = (f"M{pt(thigh[0])} L{pt(thigh[1])} C{pt(add(thigh[1], (1, 40)))} {pt(add(thigh[2], (2, -40)))} {pt(thigh[2])} "
             f"L{pt(thigh[3])} C{pt(add(thigh[3], (-3, -40)))} {pt(add(thigh[0], (2, 50)))} {pt(thigh[0])} Z")
        knee = M([(276, 690), (284, 694), (290, 690)])
        out.append(shaded(doc, d, SKIN[0], SKIN[1], off, 4,
                          extra=f'<path d="M{pt(knee[0])} Q{pt(knee[1])} {pt(knee[2])}" {line_attrs(2.2, SKIN_LINE, 0.7)}/>'))
        # knee-high boot with a rounded toe and a dark sole
        b = M([(266, 706), (299, 706), (297, 836), (302, 852), (304, 880), (252, 880), (254, 852), (268, 836)])
        bd = (f"M{pt(b[0])} L{pt(b[1])} L{pt(b[2])} C{pt(b[3])} {pt(add(b[4], (2 * -sgn * -1, -12)))} {pt(b[4])} "
              f"L{pt(b[5])} C{pt(add(b[5], (-2 * -sgn * -1, -18)))} {pt(b[6])} {pt(b[7])} Z")
        sole = M([(304, 874), (252, 874)])
        shine = M([(274, 726), (275, 830)])
        toe = M([(262, 862), (270, 856)])
        extra = (f'<path d="M{pt(shine[0])} L{pt(shine[1])}" {line_attrs(5, BOOT[2], 1)}/>'
                 f'<path d="M{pt(toe[0])} L{pt(toe[1])}" {line_attrs(4, BOOT[2], 1)}/>'
                 f'<path d="M{pt(sole[0])} L{pt(sole[1])}" {line_attrs(7, "#121924", 1)}/>')
        out.append(shaded(doc, bd, BOOT[0], BOOT[1], off, 4, extra=extra))
        # teal turn-down cuff with a gold stud
        cx = 282.5 if sgn < 0 else 317.5
        cuff = (f"M{f(cx - 20)},702 C{f(cx - 10)},694 {f(cx + 10)},694 {f(cx + 20)},702 L{f(cx + 19)},726 "
                f"C{f(cx + 9)},720 {f(cx - 9)},720 {f(cx - 19)},726 Z")
        out.append(shaded(doc, cuff, TEALS[0], TEALS[1], (2, 3), 3.4))
        out.append(f'<circle cx="{f(cx + 11 * sgn)}" cy="712" r="3.6" fill="{GOLD[0]}" stroke="{GOLD[1]}" stroke-width="1.5"/>')
    return "".join(out)


def draw_coat_back(doc):
    # coat lining seen between the tails, behind the legs
    d = "M244,500 L356,500 C372,560 386,606 398,640 Q300,666 202,640 C214,606 228,560 244,500 Z"
    return shaded(doc, d, TEALS[1], TEALS[2], (0, 6), 4)


def draw_skirt(doc):
    d = "M258,494 L342,494 C352,528 362,566 372,604 Q300,622 228,604 C238,566 248,528 258,494 Z"
    pleats = ""
    for x0, x1 in ((282, 270), (300, 300), (318, 330)):
        pleats += f'<path d="M{x0},500 L{x1},612" {line_attrs(2.6, "#101925", 0.8)}/>'
    panels = ('<path d="M300,494 L342,494 C352,528 362,566 372,604 Q336,614 300,616 Z" fill="#1F2C40" opacity="0.35"/>'
              f'<path d="M232,592 Q300,610 368,592 L372,604 Q300,622 228,604 Z" fill="{TEAL_LIGHT}" opacity="0.9"/>'
              + pleats)
    return shaded(doc, d, SKIRT[0], SKIRT[1], (-4, 5), 4, extra=panels)


def draw_coat(doc):
    out = []
    # tails: open at the front, teal trim along the edges
    for sgn in (-1, 1):
        pts = [(252, 496), (299, 496), (292, 540), (278, 600), (270, 652), (244, 662), (212, 652), (194, 636),
               (214, 590), (236, 540)]
        if sgn > 0:
            pts = mirror_path_pts(pts)
        d = (f"M{pt(pts[0])} L{pt(pts[1])} C{pt(pts[2])} {pt(pts[3])} {pt(pts[4])} "
             f"C{pt(pts[5])} {pt(pts[6])} {pt(pts[7])} C{pt(pts[8])} {pt(pts[9])} {pt(pts[0])} Z")
        trim = (f'<path d="M{pt(pts[1])} C{pt(pts[2])} {pt(pts[3])} {pt(pts[4])} C{pt(pts[5])} {pt(pts[6])} {pt(pts[7])}" '
                f'fill="none" stroke="{TEAL}" stroke-width="14"/>'
                f'<path d="M{pt(add(pts[1], (-9 * -sgn, 0)))} C{pt(add(pts[2], (-9 * -sgn, -2)))} {pt(add(pts[3], (-8 * -sgn, -4)))} {pt(add(pts[4], (-4 * -sgn, -9)))} '
                f'C{pt(add(pts[5], (0, -9)))} {pt(add(pts[6], (0, -9)))} {pt(add(pts[7], (3 * -sgn, -8)))}" '
                f'{line_attrs(2.4, "#E4B24F", 1)}/>')
        out.append(shaded(doc, d, COAT[0], COAT[1], (5 * (1 if sgn < 0 else -1), 6), 4, extra=trim))
    # fitted top
    torso = ("M280,334 C262,338 242,344 234,356 C224,370 226,392 232,410 C238,440 244,470 250,500 "
             "L350,500 C356,470 362,440 368,410 C374,392 376,370 366,356 C358,344 338,338 320,334 Z")
    folds = (f'<path d="M306,424 L306,496" {line_attrs(2.6, "#8FAAB5", 0.9)}/>'
             f'<path d="M258,470 Q262,486 262,498 M342,470 Q338,486 338,498" {line_attrs(2.2, "#9DB6C0", 0.8)}/>')
    out.append(shaded(doc, torso, COAT[0], COAT[1], (6, 5), 4, extra=folds))
    # shirt V and teal lapels
    out.append(shaded(doc, "M282,336 L318,336 L300,420 Z", "#EEF3F6", "#D2DEE4", (0, 6), 3))
    for sgn in (-1, 1):
        lp = [(282, 334), (300, 420), (287, 426), (262, 406), (236, 374), (256, 346)]
        if sgn > 0:
            lp = mirror_path_pts(lp)
        d = (f"M{pt(lp[0])} L{pt(lp[1])} L{pt(lp[2])} C{pt(lp[3])} {pt(add(lp[3], (-12 * -sgn, -14)))} {pt(lp[4])} "
             f"C{pt(add(lp[4], (6 * -sgn, -14)))} {pt(lp[5])} {pt(lp[0])} Z")
        edge = (f'<path d="M{pt(add(lp[2], (0, -6)))} C{pt(add(lp[3], (3 * -sgn, -7)))} {pt(add(lp[3], (-9 * -sgn, -20)))} '
                f'{pt(add(lp[4], (5 * -sgn, -3)))}" {line_attrs(2.4, GOLD[0], 1)}/>')
        out.append(shaded(doc, d, TEALS[0], TEALS[1], (3 * (1 if sgn < 0 else -1), 4), 3.6, extra=edge))
    # double-breasted gold buttons
    for y in (440, 468):
        for x in (284, 316):
            out.append(shaded(doc, f"M{x - 6},{y} a6,6 0 1,0 12,0 a6,6 0 1,0 -12,0 Z", GOLD[0], GOLD[1], (1.5, 1.5), 2.6,
                              extra=f'<circle cx="{x - 2}" cy="{y - 2}" r="1.8" fill="{GOLD[2]}"/>'))
    # belt and buckle
    out.append(shaded(doc, "M250,488 Q300,494 350,488 L352,506 Q300,512 248,506 Z", SKIRT[0], SKIRT[1], (0, 3), 3.4))
    out.append(shaded(doc, "M288,488 L312,488 L312,508 L288,508 Z", GOLD[0], GOLD[1], (2, 2), 3,
                      extra=f'<path d="M293,493 L307,493 L307,503 L293,503 Z" fill="none" stroke="{GOLD[1]}" stroke-width="2.4"/>'))
    # phoenix-feather emblem on her left breast
    out.append(emblem(doc, 336, 398, 1.0))
    # amber ribbon at the throat
    out.append(ribbon(doc, 300, 348))
    # gold shoulder boards are drawn with the arms (they sit on top of the sleeves)
    return "".join(out)


def emblem(doc, x, y, s):
    feather = "M0,14 C-9,6 -10,-8 2,-16 C4,-9 10,-4 8,4 C6,9 3,12 0,14 Z"
    body = shaded(doc, feather, GOLD[0], GOLD[1], (2, 1), 2.2,
                  extra=f'<path d="M0,14 Q2,0 2,-14" {line_attrs(1.6, GOLD[1], 1)}/>'
                        f'<path d="M-3,4 L1,1 M-4,-3 L1,-5 M4,2 L1,0" {line_attrs(1.2, GOLD[2], 1)}/>')
    return group(body, f"translate({x},{y}) rotate(18) scale({s})")


def ribbon(doc, x, y):
    loop_l = "M0,0 C-10,-12 -26,-12 -26,0 C-26,12 -10,12 0,0 Z"
    tail_l = "M-3,2 L-14,28 L-6,25 L-1,31 L3,4 Z"
    body = (shaded(doc, tail_l, "#F2A65A", "#D9833A", (1, 2), 2.8)
            + group(shaded(doc, tail_l, "#F2A65A", "#D9833A", (1, 2), 2.8), "scale(-1,1)")
            + shaded(doc, loop_l, "#F5B270", "#D9833A", (2, 3), 3)
            + group(shaded(doc, loop_l, "#F5B270", "#D9833A", (2, 3), 3), "scale(-1,1)")
            + shaded(doc, "M-6,-6 L6,-6 L6,6 L-6,6 Z", "#F2A65A", "#D9833A", (1, 1), 2.8))
    return group(body, f"translate({x},{y})")


def shoulder_boards(doc):
    out = []
    for sgn in (-1, 1):
        cx = 300 + sgn * 60
        d = f"M{f(cx - 18)},352 Q{f(cx)},342 {f(cx + 18)},352 L{f(cx + 16)},362 Q{f(cx)},356 {f(cx - 16)},362 Z"
        out.append(shaded(doc, d, GOLD[0], GOLD[1], (1, 2), 2.8))
    return "".join(out)


# --- head ------------------------------------------------------------------------------

FACE_D = ("M206,204 C204,244 214,274 240,298 C262,316 282,322 300,322 C318,322 338,316 360,298 "
          "C386,274 396,244 394,204 C394,132 350,100 300,100 C250,100 206,132 206,204 Z")


def sway_x(y, sway, start=300, span=280, amount=14):
    k = max(0.0, (y - start) / span)
    return sway * amount * k * k


def draw_back_hair(doc, p):
    sw = p["sway"]

    def S(q):
        return (q[0] + sway_x(q[1], sw), q[1])
    side = [(150, 622), (140, 540), (146, 440), (158, 330), (152, 228), (170, 144), (218, 96), (300, 86),
            (382, 96), (430, 144), (448, 228), (442, 330), (454, 440), (460, 540), (450, 622)]
    side = [S(q) for q in side]
    # the ragged ends, right to left: notch, tip, notch, tip ...
    ends = [(426, 566), (410, 648), (390, 572), (372, 614), (344, 566), (300, 572), (256, 566), (228, 614),
            (210, 572), (190, 648), (174, 566)]
    ends = [S(q) for q in ends] + [side[0]]
    d = smooth_open(side, 0.55)
    prev = side[-1]
    for q in ends:
        mid = lerp(prev, q, 0.5)
        bow = 7 if mid[0] > 300 else -7
        d += f" Q{pt((mid[0] + bow, mid[1]))} {pt(q)}"
        prev = q
    d += " Z"
    inner = (f'<path d="{d}" fill="{HAIR[2]}" transform="translate(300,330) scale(0.78,0.84) translate(-300,-320)"/>'
             f'<path d="M180,380 Q170,480 186,600 M420,380 Q430,480 414,600 M206,430 Q200,500 214,580 '
             f'M394,430 Q400,500 386,580" {line_attrs(2.4, HAIR_LINE, 0.5)}/>')
    return shaded(doc, d, HAIR[0], HAIR[1], (-8, 8), 4.2, extra=inner)


BANGS = [
    # root a, root b, tip, bend
    ((192, 184), (252, 146), (212, 264), 10),
    ((348, 146), (408, 184), (390, 264), -10),
    ((214, 152), (284, 130), (240, 222), 9),
    ((316, 130), (386, 152), (362, 224), -9),
    ((280, 126), (354, 138), (328, 212), -7),
    ((238, 136), (320, 126), (290, 240), 10),
]


def bang_fills(p):
    res = []
    sq = p["squash"]
    for a, b, t, bend in BANGS:
        t2 = (t[0] + p["sway"] * 2, t[1] - sq * 4)
        res.append(blade(a, b, t2, bend))
    return res


def draw_face(doc, p):
    out = []
    # neck, shaded under the chin
    neck = "M283,300 L317,300 L318,346 Q300,352 282,346 Z"
    out.append(shaded(doc, neck, SKIN[0], SKIN[1], None, 3.6,
                      extra=f'<path d="{FACE_D}" fill="{SKIN[1]}" transform="translate(0,14)"/>'))
    # face with the bangs' shadow falling on the forehead
    hair_shadow = "".join(f'<path d="{fl}" fill="{SKIN[2]}" opacity="0.55" transform="translate(3,9)"/>'
                          for fl, _ in bang_fills(p))
    cheek = '<path d="M372,230 C380,262 372,286 352,302 L400,320 L404,220 Z" fill="#F7CDBD" opacity="0.8"/>'
    out.append(shaded(doc, FACE_D, SKIN[0], SKIN[1], None, 4, extra=cheek + hair_shadow))
    return "".join(out)


def eye(doc, p, c, side):
    """One eye. side = -1 for her right eye (viewer's left), +1 for her left."""
    cx, cy = c
    kind = p["eyes"]
    if kind == "wink_l":
        kind = "happy" if side > 0 else "open"
    if kind in ("closed", "happy", "squeeze"):
        if kind == "closed":   # peaceful, curving down with a lash flick
            d = f"M{f(cx - 24)},{f(cy - 2)} Q{f(cx)},{f(cy + 14)} {f(cx + 24)},{f(cy - 2)}"
            fl = f"M{f(cx + 24 * side)},{f(cy - 2)} L{f(cx + 31 * side)},{f(cy - 7)}"
            return (f'<path d="{d}" {line_attrs(5, LASH, 1)}/><path d="{fl}" {line_attrs(4, LASH, 1)}/>'
                    f'<path d="M{f(cx - 10)},{f(cy + 12)} L{f(cx - 12)},{f(cy + 17)} M{f(cx + 2)},{f(cy + 14)} L{f(cx + 2)},{f(cy + 19)}" '
                    f'{line_attrs(2.2, LASH, 0.6)}/>')
        if kind == "happy":    # ^ ^
            d = f"M{f(cx - 22)},{f(cy + 6)} Q{f(cx)},{f(cy - 20)} {f(cx + 22)},{f(cy + 6)}"
            return f'<path d="{d}" {line_attrs(5.5, LASH, 1)}/>'
        # squeeze: > <
        d = (f"M{f(cx - 20 * side)},{f(cy - 14)} L{f(cx + 16 * side)},{f(cy)} L{f(cx - 20 * side)},{f(cy + 12)}")
        return f'<path d="{d}" {line_attrs(5.5, LASH, 1)}/>'

    wide = kind == "wide"
    def X(x):
        return cx + side * x
    # sclera
    sy = 1.08 if wide else 1.0
    top = -40 * sy
    sclera = (f"M{f(X(-24))},{f(cy - 8)} C{f(X(-22))},{f(cy + top)} {f(X(22))},{f(cy + top - 2)} {f(X(26))},{f(cy - 10)} "
              f"L{f(X(24))},{f(cy + 12)} C{f(X(20))},{f(cy + 30 * sy)} {f(X(-18))},{f(cy + 30 * sy)} {f(X(-22))},{f(cy + 12)} Z")
    drop_px = p["lid"] * 26
    tilt = p["lid_tilt"]
    # region under the upper lid: lid line from inner corner to outer corner
    lid_in = (X(-30), cy - 10 + drop_px + tilt)
    lid_out = (X(32), cy - 10 + drop_px - tilt * 0.4)
    lid_mid = (X(0), cy - 54 + drop_px * 1.6 + tilt * 0.3)
    lid_clip = (f"M{pt(lid_in)} Q{pt(lid_mid)} {pt(lid_out)} L{f(X(34))},{f(cy + 40)} L{f(X(-34))},{f(cy + 40)} Z")
    gx, gy = p["gaze"]
    isc = p["iris"] * (0.78 if wide else 1.0)
    ic = (cx + gx, cy + 2 + gy)
    iris_g = doc.lgrad([(0, IRIS[0]), (0.38, IRIS[0]), (0.4, IRIS[1]), (0.74, IRIS[1]), (0.76, IRIS[2]), (1, IRIS[2])])
    rx, ry = 19 * isc, 26 * isc
    iris = (
        f'<ellipse cx="{f(ic[0])}" cy="{f(ic[1])}" rx="{f(rx)}" ry="{f(ry)}" fill="url(#{iris_g})" '
        f'stroke="#7A3E12" stroke-width="2.4"/>'
        f'<ellipse cx="{f(ic[0])}" cy="{f(ic[1] - 2 * isc)}" rx="{f(8 * isc)}" ry="{f(12 * isc)}" fill="#5A2A0C"/>'
        # upper shadow of the lid onto the eyeball
        f'<path d="M{f(cx - 34)},{f(cy - 50)} L{f(cx + 34)},{f(cy - 50)} L{f(cx + 34)},{f(cy - 16 + drop_px)} '
        f'Q{f(cx)},{f(cy - 14 + drop_px * 1.4)} {f(cx - 34)},{f(cy - 16 + drop_px)} Z" fill="{NAVY}" opacity="0.18"/>'
        f'<ellipse cx="{f(ic[0] - 7 * isc)}" cy="{f(ic[1] - 10 * isc)}" rx="{f(6.5 * isc)}" ry="{f(8 * isc)}" fill="#fff"/>'
        f'<circle cx="{f(ic[0] + 7 * isc)}" cy="{f(ic[1] + 11 * isc)}" r="{f(3.4 * isc)}" fill="#fff" opacity="0.95"/>'
    )
    if p["shine"]:
        iris += (f'<circle cx="{f(ic[0] + 9 * isc)}" cy="{f(ic[1] - 6 * isc)}" r="{f(3 * isc)}" fill="#fff"/>'
                 f'<path d="M{f(cx - 22)},{f(cy + 16)} Q{f(cx)},{f(cy + 24)} {f(cx + 22)},{f(cy + 16)} L{f(cx + 22)},{f(cy + 34)} '
                 f'L{f(cx - 22)},{f(cy + 34)} Z" fill="#CFEFFF" opacity="0.55"/>')
    ball = f'<path d="{sclera}" fill="#FFFFFF"/>' + iris
    out = [clipped(doc, lid_clip, clipped(doc, sclera, ball))]
    # upper lash: a thick band along the lid line with a flick at the outer corner
    l_in, l_mid, l_out = lid_in, lid_mid, lid_out
    l_in = (X(-25), l_in[1] + 3)
    l_out = (X(27), l_out[1])
    lash = (f"M{pt(l_in)} Q{pt(l_mid)} {pt(l_out)} L{f(X(35))},{f(l_out[1] - 6)} L{f(X(31))},{f(l_out[1] + 6)} "
            f"Q{pt((l_mid[0], l_mid[1] + 16))} {f(X(-24))},{f(l_in[1] + 6)} Z")
    out.append(f'<path d="{lash}" fill="{LASH}" stroke="{LASH}" stroke-width="1.5" stroke-linejoin="round"/>')
    # lower lash hint
    out.append(f'<path d="M{f(X(-8))},{f(cy + 28 * sy)} Q{f(X(10))},{f(cy + 28 * sy)} {f(X(21))},{f(cy + 16)}" '
               f'{line_attrs(2.6, LASH, 0.55)}/>')
    # crease above the eye
    if p["lid"] < 0.5:
        out.append(f'<path d="M{f(X(-10))},{f(cy - 40 + tilt * 0.5)} Q{f(X(8))},{f(cy - 46)} {f(X(24))},{f(cy - 37)}" '
                   f'{line_attrs(2, SKIN_LINE, 0.7)}/>')
    return "".join(out)


def brow(p, c, side):
    cx, cy = c
    dx = p["face_dx"]
    y0 = cy - 52 + p["brow_y"]
    t = p["brow_tilt"]
    inner = (cx + dx - side * 20, y0 + t)
    mid = (cx + dx + side * 2, y0 - 10 + t * 0.2)
    outer = (cx + dx + side * 24, y0 + 2 - t * 0.4)
    d = f"M{pt(inner)} Q{pt(mid)} {pt(outer)}"
    return f'<path d="{d}" {line_attrs(3.6, "#6F7896", 0.85)}/>'


def mouth(doc, p):
    x = 300 + p["face_dx"] * 1.15
    y = 294
    kind = p["mouth"]
    k = p["mouth_open"]
    la = line_attrs(3.2, "#7A3A3A", 0.95)
    if kind == "smile":
        return f'<path d="M{f(x - 9)},{f(y - 2)} Q{f(x)},{f(y + 6)} {f(x + 9)},{f(y - 2)}" {la}/>'
    if kind == "flat":
        return f'<path d="M{f(x - 7)},{f(y)} L{f(x + 7)},{f(y)}" {la}/>'
    if kind == "frown":
        return f'<path d="M{f(x - 9)},{f(y + 3)} Q{f(x)},{f(y - 4)} {f(x + 9)},{f(y + 3)}" {la}/>'
    if kind == "wavy":
        return (f'<path d="M{f(x - 13)},{f(y + 1)} Q{f(x - 9)},{f(y - 4)} {f(x - 4)},{f(y + 1)} Q{f(x)},{f(y + 5)} '
                f'{f(x + 4)},{f(y + 1)} Q{f(x + 9)},{f(y - 4)} {f(x + 13)},{f(y + 1)}" {la}/>')
    if kind == "cat":
        return (f'<path d="M{f(x - 12)},{f(y - 3)} Q{f(x - 6)},{f(y + 5)} {f(x)},{f(y - 1)} Q{f(x + 6)},{f(y + 5)} '
                f'{f(x + 12)},{f(y - 3)}" {la}/>')
    if kind == "pout":
        return (f'<path d="M{f(x - 8)},{f(y + 4)} Q{f(x - 4)},{f(y - 3)} {f(x)},{f(y + 1)} Q{f(x + 4)},{f(y - 3)} {f(x + 8)},{f(y + 4)}" {la}/>')
    if kind in ("open", "grin"):
        h = 16 * k
        w = 14 if kind == "open" else 17
        d = f"M{f(x - w)},{f(y - 4)} Q{f(x)},{f(y)} {f(x + w)},{f(y - 4)} Q{f(x + w * 0.7)},{f(y + h)} {f(x)},{f(y + h)} Q{f(x - w * 0.7)},{f(y + h)} {f(x - w)},{f(y - 4)} Z"
        tongue = f'<ellipse cx="{f(x + 1)}" cy="{f(y + h + 2)}" rx="{f(w * 0.6)}" ry="{f(h * 0.45 + 1)}" fill="{TONGUE}"/>'
        return shaded(doc, d, MOUTH_IN, MOUTH_IN, None, 3, extra=tongue, line_color="#6B2A2A", line_opacity=0.9)
    if kind in ("o", "O"):
        r = (6 if kind == "o" else 9) * (0.6 + 0.4 * k)
        d = f"M{f(x - r)},{f(y + 2)} a{f(r)},{f(r * 1.25)} 0 1,0 {f(2 * r)},0 a{f(r)},{f(r * 1.25)} 0 1,0 {f(-2 * r)},0 Z"
        return shaded(doc, d, MOUTH_IN, MOUTH_IN, None, 3,
                      extra=f'<ellipse cx="{f(x)}" cy="{f(y + 2 + r * 0.9)}" rx="{f(r * 0.7)}" ry="{f(r * 0.45)}" fill="{TONGUE}"/>',
                      line_color="#6B2A2A", line_opacity=0.9)
    if kind == "grimace":
        d = (f"M{f(x - 17)},{f(y + 2)} Q{f(x - 8)},{f(y - 6)} {f(x)},{f(y - 4)} Q{f(x + 9)},{f(y - 6)} {f(x + 17)},{f(y + 3)} "
             f"Q{f(x + 8)},{f(y + 10)} {f(x)},{f(y + 9)} Q{f(x - 9)},{f(y + 10)} {f(x - 17)},{f(y + 2)} Z")
        teeth = "".join(f'<path d="M{f(x + dx)},{f(y - 6)} L{f(x + dx)},{f(y + 11)}" {line_attrs(1.6, "#9AA3B5", 1)}/>'
                        for dx in (-8, 0, 8))
        teeth += f'<path d="M{f(x - 17)},{f(y + 2.5)} L{f(x + 17)},{f(y + 2.5)}" {line_attrs(1.6, "#9AA3B5", 1)}/>'
        return shaded(doc, d, "#FFFFFF", "#E3E8EF", None, 3, extra=teeth, line_color="#6B2A2A", line_opacity=0.9)
    return ""


def blush(p):
    b = p["blush"]
    if b <= 0:
        return ""
    dx = p["face_dx"]
    hot = p["blush_hot"]
    col = "#F27482" if hot else BLUSH
    out = []
    for cx in (252 + dx, 348 + dx):
        out.append(f'<ellipse cx="{f(cx)}" cy="280" rx="{f(22 + 6 * hot)}" ry="{f(10 + 2 * hot)}" fill="{col}" '
                   f'opacity="{f(0.55 * b + 0.1)}"/>')
        lines = "".join(f'<path d="M{f(cx + o - 3)},{f(283 - 1)} L{f(cx + o + 3)},{f(275)}"/>' for o in (-10, 0, 10))
        out.append(f'<g {line_attrs(2.2, "#E0606E", 0.8 * b)}>{lines}</g>')
    return "".join(out)


def draw_face_features(doc, p):
    dx = p["face_dx"]
    out = [blush(p)]
    out.append(eye(doc, p, (EYE_L[0] + dx, EYE_L[1]), -1))
    out.append(eye(doc, p, (EYE_R[0] + dx, EYE_R[1]), 1))
    # nose: a tiny tick
    nx = 300 + dx * 1.1
    out.append(f'<path d="M{f(nx)},{f(266)} L{f(nx + 2)},{f(271)}" {line_attrs(2.4, SKIN_LINE, 0.9)}/>')
    out.append(mouth(doc, p))
    # tears
    t = p["tears"]
    if t >= 1:
        for cx in (EYE_L[0] + dx - 12, EYE_R[0] + dx + 12):
            out.append(drop(cx, EYE_L[1] + 26, 7, opacity=0.95))
    if t >= 2:
        ph = p["tear_phase"]
        for cx in (EYE_L[0] + dx - 16, EYE_R[0] + dx + 16):
            out.append(drop(cx, EYE_L[1] + 44 + ph * 26, 11))
    if t >= 3:
        for cx in (EYE_L[0] + dx - 14, EYE_R[0] + dx + 14):
            out.append(f'<path d="M{f(cx)},{f(EYE_L[1] + 24)} Q{f(cx - 3)},{f(EYE_L[1] + 52)} {f(cx + 1)},{f(EYE_L[1] + 74)}" '
                       f'fill="none" stroke="#9FDBF2" stroke-width="7" stroke-linecap="round" opacity="0.85"/>')
    return "".join(out)


def draw_front_hair(doc, p):
    out = []
    sw = p["sway"]
    sq = p["squash"]
    # side locks falling over the shoulders
    locks = [((192, 196), (234, 192), (204, 440), -12), ((212, 210), (238, 200), (228, 356), -6),
             ((366, 192), (408, 196), (396, 440), 12), ((362, 200), (388, 210), (372, 356), 6)]
    for a, b, t, bend in locks:
        t2 = (t[0] + sway_x(t[1], sw, 200, 260, 16), t[1])
        fill, edge = blade(a, b, t2, bend)
        strand = f'<path d="M{pt(lerp(a, b, 0.5))} Q{pt(add(lerp(lerp(a, b, .5), t2, .5), (bend * 0.4, 0)))} {pt(lerp(lerp(a, b, .5), t2, .85))}" {line_attrs(2.2, HAIR_LINE, 0.5)}/>'
        out.append(shaded(doc, fill, HAIR[0], HAIR[1], (-5 if t[0] > 300 else 5, 5), 4, line_d=edge, extra=strand))
    # the cap over the skull
    cap = ("M188,256 C176,146 226,70 300,70 C374,70 424,146 412,256 C404,214 388,186 364,170 "
           "Q300,150 236,170 C212,186 196,214 188,256 Z")
    # glossy "angel ring" as a zigzag band
    ring = []
    for i in range(13):
        tt = i / 12
        x = 214 + tt * 172
        yy = 126 - math.sin(tt * math.pi) * 26 + sq * 3
        ring.append((x, yy - 6))
    ring_low = []
    for i in range(13):
        tt = i / 12
        x = 214 + tt * 172
        yy = 126 - math.sin(tt * math.pi) * 26 + sq * 3 + (10 if i % 2 else 3)
        ring_low.append((x, yy))
    ring_d = "M" + " L".join(pt(q) for q in ring) + " L" + " L".join(pt(q) for q in reversed(ring_low)) + " Z"
    strands = (f'<path d="M260,96 Q236,130 232,168 M300,84 Q292,120 288,150 M340,96 Q362,130 368,168" '
               f'{line_attrs(2.2, HAIR_LINE, 0.45)}/>')
    out.append(shaded(doc, cap, HAIR[0], HAIR[1], (-8, 10), 4.2,
                      extra=strands + f'<path d="{ring_d}" fill="#FFFFFF" opacity="0.95"/>',
                      line_d="M188,256 C176,146 226,70 300,70 C374,70 424,146 412,256"))
    # bangs
    for (fill, edge), (a, b, t, bend) in zip(bang_fills(p), BANGS):
        strand = f'<path d="M{pt(lerp(a, b, 0.5))} Q{pt(add(lerp(lerp(a, b, .5), t, .5), (bend * 0.5, 0)))} {pt(lerp(lerp(a, b, .5), t, .8))}" {line_attrs(2, HAIR_LINE, 0.45)}/>'
        out.append(shaded(doc, fill, HAIR[0], HAIR[1], (-4 if t[0] > 300 else 4, 7), 4, line_d=edge, extra=strand))
    # ahoge
    droop = p["ahoge_droop"]
    ang = p["ahoge"] + droop * 70
    tip = (336, 26 + sq * 6)
    fill, edge = blade((292, 76), (306, 74), tip, -16 + droop * 4)
    out.append(group(shaded(doc, fill, HAIR[0], HAIR[1], (-3, 3), 3.6, line_d=edge), f"rotate({f(ang)} 300 76)"))
    out.append(hairpin(doc))
    return "".join(out)


def hairpin(doc):
    vane = "M0,0 C-16,-14 -20,-46 -2,-78 C4,-60 18,-40 14,-18 C12,-8 6,-2 0,0 Z"
    notches = f'<path d="M-14,-30 L-6,-34 M-16,-46 L-7,-48 M12,-26 L5,-30 M12,-40 L5,-44" {line_attrs(2.2, "#1D5E68", 0.9)}/>'
    quill = f'<path d="M0,4 Q-1,-36 -2,-74" {line_attrs(2.4, "#FFFFFF", 0.9)}/>'
    big = group(shaded(doc, vane, TEAL, "#226D78", (3, 3), 3.4, extra=f'<path d="M-2,-78 C4,-60 18,-40 14,-18 C8,-30 2,-50 -2,-78 Z" fill="{TEAL_LIGHT}"/>' + notches) + quill,
                "rotate(-38) scale(0.78)")
    small = group(shaded(doc, vane, TEAL_LIGHT, "#4FA6AC", (2, 2), 3.2) + quill, "rotate(-72) scale(0.58)")
    clasp = shaded(doc, "M-8,0 a8,8 0 1,0 16,0 a8,8 0 1,0 -16,0 Z", GOLD[0], GOLD[1], (2, 2), 2.8,
                   extra='<circle cx="-2.5" cy="-2.5" r="2.4" fill="#FBE3A2"/>')
    bead = f'<circle cx="10" cy="12" r="4" fill="{AMBER_BEAD}" stroke="#B5651D" stroke-width="1.6"/>'
    return group(small + big + clasp + bead, "translate(214,162)")


AMBER_BEAD = "#F2A65A"


def draw_head_fx(doc, p):
    out = []
    if p["sweat"] > 0:
        out.append(drop(414, 170, 16 * p["sweat"] + 4, rot_deg=-12))
    if p["vein"] > 0:
        out.append(anger_vein(392, 98, 16 * p["vein"]))
    if p["gloom"] > 0:
        g = p["gloom"]
        lines = "".join(f'<path d="M{x},{112 + (x % 3) * 4} L{x},{172 - (x % 2) * 10}"/>' for x in range(232, 372, 16))
        out.append(f'<g stroke="#5B5F8C" stroke-width="3" stroke-linecap="round" opacity="{f(0.55 * g)}">{lines}</g>')
    return "".join(out)


def draw_fx(doc, p):
    out = []
    for item in p["fx"]:
        kind = item[0]
        args = item[1:]
        if kind == "heart":      # x, y, size[, rotation[, opacity]]
            out.append(heart(*args[:3], rot_deg=args[3] if len(args) > 3 else 0,
                             opacity=args[4] if len(args) > 4 else 1.0))
        elif kind == "sparkle":  # x, y, size[, colour[, opacity]]
            out.append(sparkle(*args))
        elif kind == "z":        # x, y, size[, rotation[, opacity]]
            out.append(zee(*args))
        elif kind == "!":        # x, y, size[, rotation[, opacity]]
            out.append(exclaim(*args[:3], rot_deg=args[3] if len(args) > 3 else 0,
                               opacity=args[4] if len(args) > 4 else 1.0))
        elif kind == "puff":
            out.append(puff(*args))
        elif kind == "drop":
            out.append(drop(*args))
        elif kind == "lines":   # surprise/shock radiating strokes around the head
            cx, cy, r0, r1, op = args
            ls = ""
            for a in (-150, -120, -60, -30, -172, -8):
                ra = math.radians(a)
                ls += (f'<path d="M{f(cx + r0 * math.cos(ra))},{f(cy + r0 * math.sin(ra))} '
                       f'L{f(cx + r1 * math.cos(ra))},{f(cy + r1 * math.sin(ra))}"/>')
            out.append(f'<g {line_attrs(5, NAVY, 0.7 * op)}>{ls}</g>')
    return "".join(out)


BODY_DROP = 30
LEG_SCALE = (880 - 590 - BODY_DROP) / (880 - 590)


def draw(doc, p, include_legs=True):
    """The whole character as SVG markup in sprite coordinates."""
    jump = p["jump"]
    breath_dy = -p["breath"] * 2.5
    upper_t = f"translate({f(p['body_dx'])},{f(breath_dy + BODY_DROP)}) rotate({f(p['lean'])} {HIPS[0]} {HIPS[1]})"
    sq = p["squash"]
    head_t = (f"translate({f(p['head_dx'])},{f(p['head_dy'] + sq * 5 - p['breath'] * 0.8)}) "
              f"rotate({f(p['head_tilt'])} {NECK[0]} {NECK[1]})")
    if sq:
        head_t += f" translate(300,330) scale({f(1 + sq * 0.02)},{f(1 - sq * 0.03)}) translate(-300,-330)"

    out = []
    if p["shadow"]:
        k = max(0.55, 1 - jump / 90)
        out.append(f'<ellipse cx="300" cy="880" rx="{f(104 * k)}" ry="{f(13 * k)}" fill="{NAVY}" opacity="{f(0.16 * k)}"/>')
    body = []
    body.append(group(group(draw_back_hair(doc, p), head_t) + draw_coat_back(doc), upper_t))
    if include_legs:
        body.append(group(draw_legs(doc), f"translate(0,880) scale(1,{LEG_SCALE:.4f}) translate(0,-880)"))
    chest_scale = 1 + p["breath"] * 0.006
    torso = group(draw_skirt(doc) + draw_coat(doc), f"translate(300,600) scale(1,{f(chest_scale)}) translate(-300,-600)")
    upper = [torso]
    upper.append(draw_arms(doc, p, over_head=False))
    upper.append(shoulder_boards(doc))
    head = [draw_face(doc, p), draw_face_features(doc, p), draw_front_hair(doc, p)]
    # brows read through the bangs, as is usual for this style
    head.append(brow(p, EYE_L, -1) + brow(p, EYE_R, 1))
    head.append(draw_head_fx(doc, p))
    upper.append(group("".join(head), head_t))
    upper.append(draw_arms(doc, p, over_head=True))
    body.append(group("".join(upper), upper_t))
    out.append(group("".join(body), f"translate(0,{f(-jump)})"))
    out.append(draw_fx(doc, p))
    return "".join(out)


def _chibi_point(q, s):
    return (300 + (q[0] - 300) * s, 330 + (q[1] - 330) * s)


def draw_chibi(doc, p, body_scale=0.56, leg_scale=0.62):
    """Super-deformed variant for stickers: the same head over a body about half size.

    Returns (markup, hand positions in canvas coordinates) so props can be put in her hands.
    """
    sq = p["squash"]
    head_t = (f"translate({f(p['head_dx'])},{f(p['head_dy'] + sq * 5)}) rotate({f(p['head_tilt'])} {NECK[0]} {NECK[1]})")
    body_t = f"translate(300,330) scale({body_scale}) translate(-300,-330) translate(0,{f(-p['jump'])})"
    legs = group(draw_legs(doc), f"translate(0,590) scale(1,{leg_scale}) translate(0,-590)")
    # shorter back hair so it does not swallow the small body
    back = group(draw_back_hair(doc, p), "translate(300,100) scale(0.92,0.62) translate(-300,-100)")
    out = [group(back, head_t),
           group(group(draw_coat_back(doc), f"translate(0,600) scale(1,{leg_scale}) translate(0,-600)") + legs +
                 draw_skirt(doc) + draw_coat(doc) + draw_arms(doc, p, over_head=False) + shoulder_boards(doc), body_t)]
    head = [draw_face(doc, p), draw_face_features(doc, p), draw_front_hair(doc, p),
            brow(p, EYE_L, -1) + brow(p, EYE_R, 1), draw_head_fx(doc, p)]
    out.append(group("".join(head), head_t))
    out.append(group(draw_arms(doc, p, over_head=True), body_t))
    arm_pose = arms_pose(p)
    hands = {side: _chibi_point(arm_pose[side][0], body_scale) for side in ("l", "r")}
    return "".join(out), hands


def sprite_svg(p, width=600, height=900, viewbox=None, background=""):
    doc = Doc(width, height, viewbox or (0, 0, 600, 900))
    body = draw(doc, p)
    return doc.render(background + body)
