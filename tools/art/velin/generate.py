"""Regenerates every PNG of Velin's art from the generator sources.

    python3 generate.py [--only sprite,room,avatar,emoji] [--keep-svg DIR]

SVGs are written to a scratch folder, rendered with rsvg-convert and, when pngquant is
available, quantised so each frame stays small. Paths are relative to the repository root.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)

import anims  # noqa: E402
import character  # noqa: E402


def render(jobs, scratch, quantise=True):
    """jobs: list of (svg text, output path relative to ROOT, colours for pngquant)."""
    have_pngquant = shutil.which("pngquant") is not None

    def one(job):
        svg, rel, colours = job
        src = os.path.join(scratch, rel.replace("/", "__") + ".svg")
        with open(src, "w", encoding="utf-8") as fh:
            fh.write(svg)
        out = os.path.join(ROOT, rel)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run(["rsvg-convert", "-o", out, src], check=True)
        if quantise and have_pngquant:
            subprocess.run(["pngquant", "--force", "--skip-if-larger", "--strip", "--speed", "1",
                            "--quality", "70-100", str(colours), "--output", out, out], check=False)
        return rel, os.path.getsize(out)

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        return list(pool.map(one, jobs))


def sprite_jobs():
    jobs = []
    manifest = {"animations": {}}
    for name, (make, fps, loop) in anims.ANIMATIONS.items():
        folder = f"assets/velin/{name}"
        old = os.path.join(ROOT, folder)
        if os.path.isdir(old):   # a shorter animation must not leave stale frames behind
            for fn in os.listdir(old):
                if fn.endswith(".png"):
                    os.remove(os.path.join(old, fn))
        frames = []
        for i, p in enumerate(make()):
            rel = f"{folder}/{i:02d}.png"
            jobs.append((character.sprite_svg(p), rel, 256))
            frames.append(rel)
        manifest["animations"][name] = {"frames": frames, "fps": fps, "loop": loop}
    return jobs, manifest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="sprite,room,avatar,emoji")
    ap.add_argument("--keep-svg", default=None, help="write the SVGs here instead of a temp folder")
    args = ap.parse_args()
    parts = set(args.only.split(","))
    scratch = args.keep_svg or tempfile.mkdtemp(prefix="velin-art-")
    os.makedirs(scratch, exist_ok=True)
    jobs = []
    if "sprite" in parts:
        sj, manifest = sprite_jobs()
        jobs += sj
        os.makedirs(os.path.join(ROOT, "assets/velin"), exist_ok=True)
        with open(os.path.join(ROOT, "assets/velin/sprite.json"), "w", encoding="utf-8") as fh:
            json.dump(manifest, fh, indent=2, ensure_ascii=False)
            fh.write("\n")
    if "room" in parts:
        import room
        jobs.append((room.room_svg(out=False), "assets/UI/velin_room.png", 256))
        jobs.append((room.room_svg(out=True), "assets/UI/velin_out.png", 256))
    if "avatar" in parts:
        import stickers
        jobs.append((stickers.avatar_svg(), "assets/avatars/avatar_1.png", 256))
    if "emoji" in parts:
        import stickers
        for word, svg in stickers.sticker_svgs():
            jobs.append((svg, f"assets/emojis/{word}.png", 256))
    results = render(jobs, scratch)
    big = [(r, s) for r, s in results if s > 120 * 1024 and r.startswith("assets/velin/")]
    total = sum(s for _, s in results)
    print(f"rendered {len(results)} images, {total // 1024} KiB in all")
    for r, s in big:
        print(f"warning: {r} is {s // 1024} KiB")
    if not args.keep_svg:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
