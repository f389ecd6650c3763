#!/usr/bin/python3
"""Checks the committed clips, sounds and icons: every clip is VP9 with alpha in WebM with the size,
frame count and keyframes of the generator's manifest; the sounds are 44.1 kHz 16-bit stereo PCM with
silence until their onset; all assets together stay under their size budget."""
import argparse
import concurrent.futures
import json
import os
import struct
import subprocess
import sys

BUDGET = 25 * 1000 * 1000
MASK_SLACK = 8  # cells; lossy alpha moves a few borderline cells, a changed drawing many more
SOUNDS = {  # file: (seconds, onset)
    "bark.wav": (0.348, 0.046),
    "meow.wav": (0.650, 0.019),
    "pelican.wav": (0.836, 0.066),
    "jumping.wav": (0.255, 0.020),
    "landing.wav": (0.116, 0.007),
}
ICONS = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256, "icon.png": 512}


def probe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,r_frame_rate:stream_tags=alpha_mode:format=format_name",
         "-of", "json", path], check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    packets = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
         "-of", "json", path], check=True, capture_output=True, text=True).stdout
    flags = [p.get("flags", "") for p in json.loads(packets)["packets"]]
    return info, flags


COLS, ROWS, GRID = 96, 54, 648


SOLID = bytes(1 if a >= 128 else 0 for a in range(256))


def decode_frame(path, frame, width, height):
    """Decodes one frame (a keyframe) with the VP9 decoder that keeps alpha. Returns its alpha range
    and its mask by the generator's rule: a cell is set when at least half of its pixels have
    alpha >= 128, pixel x belonging to cell x * 96 // width (rows likewise)."""
    alpha = subprocess.run(
        ["ffmpeg", "-v", "error", "-threads", "1", "-ss", f"{(frame - 0.25) / 24:.4f}", "-c:v", "libvpx-vp9", "-i", path,
         "-frames:v", "1", "-vf", "alphaextract", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
        check=True, capture_output=True).stdout
    if len(alpha) != width * height:
        return None, None
    solid = alpha.translate(SOLID)
    cols = [[x for x in range(width) if x * COLS // width == c] for c in range(COLS)]
    spans = [(c[0], c[-1] + 1) for c in cols]
    grid = []
    for cy in range(ROWS):
        rows = [y for y in range(height) if y * ROWS // height == cy]
        # Adding rows of 0/1 bytes as big integers counts each column; a band is < 256 rows high.
        band = sum(int.from_bytes(solid[y * width:(y + 1) * width], "big") for y in rows)
        counts = band.to_bytes(width, "big")
        for x0, x1 in spans:
            n = sum(counts[x0:x1])
            grid.append(n > 0 and 2 * n >= (x1 - x0) * len(rows))
    return (min(alpha), max(alpha)), grid


def committed_grid(root, clip, frame):
    with open(os.path.join(root, "ui", "masks", clip["mask"]), "rb") as f:
        f.seek(frame * GRID)
        data = f.read(GRID)
    if len(data) != GRID:
        return None
    return [bool(data[i // 8] & (0x80 >> (i % 8))) for i in range(COLS * ROWS)]


def check_clip(root, clip, problems):
    path = os.path.join(root, "ui", "clips", clip["file"])
    if not os.path.isfile(path):
        problems.append(f"{clip['file']}: missing")
        return
    info, flags = probe(path)
    streams = info.get("streams", [])
    if len(streams) != 1:
        problems.append(f"{clip['file']}: {len(streams)} video streams")
        return
    s = streams[0]
    name = clip["file"]
    if "webm" not in info["format"]["format_name"]:
        problems.append(f"{name}: not WebM ({info['format']['format_name']})")
    if s.get("codec_name") != "vp9":
        problems.append(f"{name}: codec {s.get('codec_name')}, want vp9")
    if (s.get("width"), s.get("height")) != (clip["width"], clip["height"]):
        problems.append(f"{name}: {s.get('width')}x{s.get('height')}, want {clip['width']}x{clip['height']}")
    if s.get("r_frame_rate") != "24/1":
        problems.append(f"{name}: frame rate {s.get('r_frame_rate')}, want 24/1")
    if s.get("tags", {}).get("alpha_mode") != "1":
        problems.append(f"{name}: no alpha channel (alpha_mode tag missing)")
    if len(flags) != clip["frames"]:
        problems.append(f"{name}: {len(flags)} frames, want {clip['frames']}")
    missing = [k for k in clip["keyframes"] if k >= len(flags) or "K" not in flags[k]]
    if missing:
        problems.append(f"{name}: no keyframe at frames {missing}")
    # One keyframe mid-clip: transparent around an opaque pet, and the same shape as its mask.
    middle = max(k for k in clip["keyframes"] if k <= clip["frames"] // 2)
    rng, drawn = decode_frame(path, middle, clip["width"], clip["height"])
    if rng is None or rng[0] != 0 or rng[1] < 250:
        problems.append(f"{name}: frame {middle} has alpha range {rng}, want a transparent background and an opaque pet")
        return
    mask = committed_grid(root, clip, middle)
    if mask is not None and drawn is not None:
        differ = sum(a != b for a, b in zip(drawn, mask))
        if differ > MASK_SLACK:
            problems.append(f"{name}: frame {middle} differs from its mask in {differ} cells: clip and mask are out of step")


def clip_problems(root, clip):
    found = []
    check_clip(root, clip, found)
    return found


def check_sound(root, name, seconds, onset, problems):
    path = os.path.join(root, "ui", "sfx", name)
    try:
        data = open(path, "rb").read()
    except OSError:
        problems.append(f"{name}: missing")
        return
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE" or data[12:16] != b"fmt ":
        problems.append(f"{name}: not a RIFF WAVE file")
        return
    fmt, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[20:36])
    if (fmt, channels, rate, bits) != (1, 2, 44100, 16):
        problems.append(f"{name}: format {fmt} {channels} ch {rate} Hz {bits} bit, want PCM 2 ch 44100 Hz 16 bit")
        return
    if data[36:40] != b"data":
        problems.append(f"{name}: no data chunk after fmt")
        return
    size = struct.unpack("<I", data[40:44])[0]
    frames = size // 4
    if abs(frames / 44100 - seconds) > 0.001:
        problems.append(f"{name}: {frames / 44100:.4f} s long, want {seconds} s")
    samples = struct.unpack(f"<{frames * 2}h", data[44:44 + frames * 4])
    audible = next((i // 2 for i, v in enumerate(samples) if abs(v) > 327), None)  # -40 dBFS
    if audible is None or abs(audible / 44100 - onset) > 0.003:
        at = "never" if audible is None else f"at {audible / 44100:.4f} s"
        problems.append(f"{name}: audible {at}, want {onset} s")


def check_icons(root, problems):
    for name, size in ICONS.items():
        path = os.path.join(root, "icons", name)
        try:
            head = open(path, "rb").read(24)
        except OSError:
            problems.append(f"icons/{name}: missing")
            continue
        w, h = struct.unpack(">II", head[16:24])
        if head[:8] != b"\x89PNG\r\n\x1a\n" or (w, h) != (size, size):
            problems.append(f"icons/{name}: not a {size}x{size} PNG")
    try:
        ico = open(os.path.join(root, "icons", "icon.ico"), "rb").read()
        reserved, kind, count = struct.unpack("<HHH", ico[:6])
        if reserved != 0 or kind != 1 or count < 6:
            problems.append(f"icons/icon.ico: {count} images, want an icon file with 6 sizes")
    except OSError:
        problems.append("icons/icon.ico: missing")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--petgen", required=True)
    a = ap.parse_args()
    manifest = json.loads(subprocess.run([a.petgen, "manifest"], check=True, capture_output=True, text=True).stdout)
    problems = []
    # The probes are separate processes: run them side by side, report in the manifest's order.
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda clip: clip_problems(a.root, clip), manifest))
    for found in results:
        problems.extend(found)
    for name, (seconds, onset) in SOUNDS.items():
        check_sound(a.root, name, seconds, onset, problems)
    check_icons(a.root, problems)
    total = 0
    for sub in ("ui/clips", "ui/masks", "ui/sfx", "icons"):
        d = os.path.join(a.root, sub)
        if os.path.isdir(d):
            total += sum(os.path.getsize(os.path.join(d, f)) for f in os.listdir(d))
    if total >= BUDGET:
        problems.append(f"assets take {total} bytes, more than {BUDGET}")
    for p in problems:
        print("check_assets:", p, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"check_assets: {len(manifest)} clips, {len(SOUNDS)} sounds, icons ok; {total / 1e6:.1f} MB in all")


if __name__ == "__main__":
    main()
