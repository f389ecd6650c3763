#!/usr/bin/python3
"""Checks the committed clips, sounds and icons: every clip is VP9 with alpha in WebM with the size,
frame count and keyframes of the generator's manifest; the sounds are 44.1 kHz 16-bit stereo PCM with
silence until their onset; all assets together stay under their size budget."""
import argparse
import json
import os
import struct
import subprocess
import sys

BUDGET = 25 * 1000 * 1000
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


def alpha_range(path, width, height, frame):
    """Decodes one frame (a keyframe) with the VP9 decoder that keeps alpha; returns (min, max) alpha."""
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-ss", f"{frame / 24:.4f}", "-c:v", "libvpx-vp9", "-i", path, "-frames:v", "1",
         "-f", "rawvideo", "-pix_fmt", "rgba", "-"], check=True, capture_output=True).stdout
    if len(raw) != width * height * 4:
        return None
    alpha = raw[3::4]
    return min(alpha), max(alpha)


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
    middle = max(k for k in clip["keyframes"] if k <= clip["frames"] // 2)
    rng = alpha_range(path, clip["width"], clip["height"], middle)
    if rng is None or rng[0] != 0 or rng[1] < 250:
        problems.append(f"{name}: frame {middle} has alpha range {rng}, want a transparent background and an opaque pet")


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
    for clip in manifest:
        check_clip(a.root, clip, problems)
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
