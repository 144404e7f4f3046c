"""The sprite's animations as lists of poses over the one character model.

One-shots open and close on poses close to IDLE_REST so the player can fall back to the idle
loop without a visible pop.
"""
import math

from character import blend_arms, pose

TAU = 2 * math.pi


def idle_frame(i, n=10, **kw):
    ph = TAU * i / n
    base = dict(breath=math.sin(ph), sway=0.7 * math.sin(ph + 0.9), ahoge=4 * math.sin(ph + 1.6))
    base.update(kw)
    return pose(**base)


def idle():
    frames = []
    for i in range(10):
        kw = {}
        if i == 6:
            kw = dict(lid=0.55)
        elif i == 7:
            kw = dict(eyes="closed")
        elif i == 8:
            kw = dict(lid=0.3)
        frames.append(idle_frame(i, **kw))
    return frames


def sleep():
    frames = []
    n = 6
    for i in range(n):
        ph = TAU * i / n
        fx = []
        for k in range(3):
            t = ((i / n) + k / 3) % 1.0
            op = min(1.0, t * 4, (1 - t) * 3)
            fx.append(("z", 448 + 76 * t + 8 * math.sin(t * 6), 240 - 160 * t, 26 + 26 * t, -14 + 24 * t, op))
        frames.append(pose(
            eyes="closed", mouth="o", mouth_open=0.15 + 0.15 * (1 + math.sin(ph)) / 2, blush=0.35,
            breath=1.3 * math.sin(ph), head_tilt=7 + 1.5 * math.sin(ph), head_dy=7 + 2 * math.sin(ph),
            sway=0.4 * math.sin(ph + 1), ahoge_droop=0.55, brow_y=3, arms="clasp", fx=tuple(fx)))
    return frames


def pet():
    hearts = [
        (),
        (("heart", 404, 150, 10, 12, 0.7),),
        (("heart", 408, 132, 14, 12), ("heart", 190, 170, 9, -14, 0.8)),
        (("heart", 414, 110, 17, 14), ("heart", 184, 146, 13, -14), ("sparkle", 430, 190, 8)),
        (("heart", 420, 88, 19, 16), ("heart", 178, 118, 16, -12), ("heart", 400, 190, 9, 8),
         ("sparkle", 168, 200, 9)),
        (("heart", 426, 66, 19, 18, 0.8), ("heart", 172, 92, 17, -10, 0.85), ("heart", 406, 162, 12, 10),
         ("sparkle", 440, 176, 7)),
        (("heart", 432, 48, 17, 20, 0.45), ("heart", 168, 70, 15, -8, 0.5), ("heart", 412, 138, 13, 12, 0.8)),
        (("heart", 416, 116, 12, 14, 0.45),),
    ]
    squash = [0.0, 0.7, 1.0, 0.35, 1.0, 0.4, 0.1, 0.0]
    frames = []
    for i in range(8):
        kw = dict(squash=squash[i], fx=hearts[i], breath=0.3 * math.sin(TAU * i / 8))
        if i == 0:
            kw.update(gaze=(0, -4), brow_y=-3, mouth="o", mouth_open=0.3)
        elif i == 7:
            kw.update(blush=0.35, mouth="smile", lid=0.15)
        else:
            kw.update(eyes="happy", blush=min(1.0, 0.45 + 0.2 * i) if i < 6 else 0.7,
                      mouth=["smile", "cat", "open", "cat", "open", "smile"][i - 1],
                      ahoge_droop=0.6 * squash[i], head_tilt=[0, 3, 4, 4, 3, 2][i - 1])
        # hands come up to her chest while she enjoys it
        arms_t = [0, 0.5, 1, 1, 1, 1, 0.5, 0][i]
        kw["arms"] = blend_arms("clasp", "chest", arms_t)
        frames.append(pose(**kw))
    return frames


def chest():
    hot = dict(blush=1.0, blush_hot=True)
    frames = [
        pose(gaze=(0, 5), brow_y=-2, mouth="o", mouth_open=0.2),
        pose(eyes="wide", brow_y=-10, mouth="O", jump=8, lean=-2.5, arms="startle", blush=0.6, blush_hot=True,
             fx=(("!", 430, 120, 36, 12), ("lines", 300, 230, 170, 215, 1.0)), sweat=0.5),
        pose(eyes="squeeze", mouth="wavy", jump=3, lean=-1.5, arms=blend_arms("startle", "cross", 0.55),
             fx=(("!", 434, 112, 32, 14, 0.8),), **hot),
        pose(lid=0.32, lid_tilt=7, brow_tilt=9, mouth="pout", arms="cross", head_tilt=-6, face_dx=11, gaze=(10, 0),
             vein=1.0, fx=(("puff", 470, 318, 14, 0.9),), **hot),
        pose(lid=0.32, lid_tilt=7, brow_tilt=9, mouth="pout", arms="cross", head_tilt=-7, face_dx=12, gaze=(10, 1),
             vein=1.2, breath=0.8, fx=(("puff", 492, 300, 18, 0.75), ("puff", 466, 330, 11, 0.9)), **hot),
        pose(eyes="squeeze", brow_tilt=9, mouth="pout", arms="cross", head_tilt=-6, face_dx=11, vein=1.0,
             fx=(("puff", 510, 280, 22, 0.45), ("puff", 480, 316, 14, 0.8)), **hot),
        pose(lid=0.2, lid_tilt=4, brow_tilt=5, mouth="flat", arms=blend_arms("cross", "clasp", 0.5), head_tilt=-3,
             face_dx=6, gaze=(6, 0), blush=0.7, blush_hot=True),
        pose(brow_tilt=2, mouth="flat", blush=0.35, gaze=(2, 0)),
    ]
    return frames


def happy():
    sp = lambda t, op=1.0: (("sparkle", 150, 250 - 30 * t, 12 + 8 * t, "#FFD27A", op),
                           ("sparkle", 456, 210 - 40 * t, 10 + 9 * t, "#FFE6A8", op),
                           ("sparkle", 430, 360 - 20 * t, 7 + 5 * t, "#BFE6E8", op))
    frames = [
        pose(mouth="smile", brow_y=-2),
        pose(eyes="happy", mouth="open", blush=0.5, arms=blend_arms("clasp", "fists_up", 0.7), squash=0.3, fx=sp(0, 0.6)),
        pose(eyes="happy", mouth="open", blush=0.7, jump=20, arms="cheer", sway=-0.6, ahoge=-6, fx=sp(0.4)),
        pose(eyes="happy", mouth="grin", blush=0.8, jump=32, arms="cheer", sway=-1.0, ahoge=-10,
             fx=sp(0.8) + (("sparkle", 300, 40, 12, "#FFD27A"),)),
        pose(eyes="happy", mouth="open", blush=0.7, jump=12, arms="cheer_half", sway=0.5, ahoge=6, fx=sp(1.0, 0.7)),
        pose(eyes="happy", mouth="open", mouth_open=0.7, blush=0.6, arms="fists_up", squash=0.4, sway=0.8, ahoge=4,
             fx=sp(1.2, 0.35)),
        pose(mouth="cat", blush=0.35, arms=blend_arms("fists_up", "clasp", 0.7), sway=0.2),
    ]
    return frames


def sad():
    base = dict(brow_tilt=-8, brow_y=2, shine=True, ahoge_droop=0.8, head_dy=4, head_tilt=3)
    frames = [
        pose(brow_tilt=-3, mouth="flat"),
        pose(mouth="frown", tears=1, ahoge_droop=0.5, **{k: v for k, v in base.items() if k != "ahoge_droop"}),
        pose(mouth="wavy", tears=2, tear_phase=0.0, breath=-0.6, **base),
        pose(mouth="wavy", tears=2, tear_phase=0.7, breath=-1, arms=blend_arms("clasp", "wipe", 0.6), **base),
        pose(eyes="squeeze", mouth="frown", tears=1, arms="wipe", breath=-0.8, **base),
        pose(mouth="frown", tears=1, arms="wipe_low", breath=-0.4, **base),
        pose(brow_tilt=-4, mouth="flat", shine=True, ahoge_droop=0.3, head_dy=1,
             arms=blend_arms("wipe_low", "clasp", 0.6)),
    ]
    return frames


def surprised():
    frames = [
        pose(),
        pose(eyes="wide", brow_y=-11, mouth="O", jump=16, arms=blend_arms("clasp", "startle", 0.8), ahoge=-12,
             fx=(("!", 440, 110, 42, 10), ("lines", 300, 230, 172, 220, 1.0))),
        pose(eyes="wide", brow_y=-10, mouth="O", jump=6, arms="startle", ahoge=8,
             fx=(("!", 438, 116, 38, 12), ("lines", 300, 230, 176, 214, 0.6))),
        pose(eyes="wide", brow_y=-8, mouth="o", arms="chest", sweat=0.6, fx=(("!", 436, 122, 30, 14, 0.7),)),
        pose(brow_y=-5, mouth="o", mouth_open=0.6, arms=blend_arms("chest", "clasp", 0.5), sweat=0.45, blush=0.3),
        pose(brow_y=-2, mouth="smile", blush=0.2),
    ]
    return frames


def disgusted():
    look = dict(face_dx=-14, gaze=(-9, 2), lid=0.42, lid_tilt=4, brow_tilt=8)
    frames = [
        pose(),
        pose(lean=-1.5, head_tilt=-4, face_dx=-7, gaze=(-6, 0), lid=0.25, brow_tilt=5, mouth="wavy",
             arms=blend_arms("clasp", "fend_low", 0.6)),
        pose(lean=-3.5, head_tilt=-8, mouth="grimace", gloom=0.8, arms="fend", sweat=0.6, **look),
        pose(lean=-3.5, head_tilt=-8, mouth="grimace", gloom=1.0, arms="fend", sweat=0.8, body_dx=2, **look),
        pose(lean=-3.5, head_tilt=-9, mouth="grimace", gloom=1.0, arms="fend", sweat=0.8, body_dx=-2, **look),
        pose(lean=-1.5, head_tilt=-4, face_dx=-6, gaze=(-4, 0), lid=0.2, brow_tilt=4, mouth="wavy", gloom=0.4,
             arms="fend_low"),
        pose(brow_tilt=2, mouth="flat", arms=blend_arms("fend_low", "clasp", 0.7)),
    ]
    return frames


ANIMATIONS = {
    # name: (frames, fps, loop)
    "idle": (idle, 6, True),
    "sleep": (sleep, 3, True),
    "pet": (pet, 8, False),
    "chest": (chest, 8, False),
    "happy": (happy, 8, False),
    "sad": (sad, 6, False),
    "surprised": (surprised, 8, False),
    "disgusted": (disgusted, 7, False),
}
