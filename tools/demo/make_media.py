#!/usr/bin/env python3
"""Makes the launcher's demo media set, all drawn or synthesised here:

    python3 tools/demo/make_media.py --out DIR

writes DIR/videos/{bg4,krell,bg}.mp4 (H.264 + AAC, short loops), DIR/images/{logo,char01}.png
and DIR/sounds/{theme_valdrune.mp3,click.wav}. Files already present are kept, so a second run
is quick. Needs ffmpeg (with libx264, libmp3lame and drawtext) and the DejaVu fonts.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import zlib

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# name -> (gradient colours, seconds); every video carries a quiet AAC track so the audio decoder
# is exercised too, although the launcher plays them muted.
VIDEOS = {
    "bg4.mp4": ("0x2a0000:0x000000:0x5a0505", 6),
    "krell.mp4": ("0x001a2a:0x000000:0x0a3050", 4),
    "bg.mp4": ("0x1a1a1a:0x000000:0x3a0000", 4),
}


def ffmpeg(*args):
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args]
    subprocess.run(cmd, check=True)


def make_video(path, colours, seconds):
    c0, c1, c2 = colours.split(":")
    picture = (
        f"gradients=s=1280x720:c0={c0}:c1={c1}:c2={c2}:nb_colors=3:speed=0.015:r=24:d={seconds},"
        f"drawtext=fontfile={FONT}:text='KRELLVD':fontcolor=white@0.10:fontsize=160:"
        "x=(w-tw)/2+40*sin(t*2*PI/" + str(seconds) + "):y=(h-th)/2"
    )
    sound = f"aevalsrc='0.05*sin(2*PI*110*t)*(0.5+0.5*sin(2*PI*t/{seconds}))':s=44100:d={seconds}"
    ffmpeg("-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound,
           "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-profile:v", "main",
           "-b:v", "600k", "-c:a", "aac", "-b:a", "64k", "-shortest", "-movflags", "+faststart", path)


def make_logo(path):
    picture = (
        "color=c=black@0.0:s=520x140,format=rgba,"
        f"drawtext=fontfile={FONT}:text='TESSALY':fontcolor=0xb30000:fontsize=92:"
        "borderw=2:bordercolor=0x330000:x=(w-tw)/2:y=(h-th)/2"
    )
    ffmpeg("-f", "lavfi", "-i", picture, "-frames:v", "1", path)


def png_bytes(width, height, rows):
    """An RGBA PNG from rows of bytes (each 4 * width long)."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def figure_alpha(x, y):
    """Coverage of a cloaked figure holding a blade, on a 1 x 1.5 canvas; 0 outside."""
    head = (x - 0.5) ** 2 + (y - 0.22) ** 2 < 0.075 ** 2
    hood = (x - 0.5) ** 2 / 0.11 ** 2 + (y - 0.25) ** 2 / 0.13 ** 2 < 1 and y < 0.34
    half = 0.12 + (y - 0.32) * 0.45
    cloak = 0.32 <= y <= 1.45 and abs(x - 0.5) < half
    blade = abs((x - 0.78) - (y - 0.55) * -0.35) < 0.012 and 0.35 < y < 1.2
    guard = abs(y - 0.98) < 0.012 and abs(x - 0.63) < 0.06
    return 1.0 if (head or hood or cloak or blade or guard) else 0.0


def make_character(path, width=400, height=600):
    rows = []
    for j in range(height):
        y = j / width
        row = bytearray()
        for i in range(width):
            x = i / width
            a = figure_alpha(x, y)
            if a == 0.0:
                row += b"\x00\x00\x00\x00"
                continue
            # A red rim light from the right, fading into the dark body.
            rim = max(0.0, min(1.0, (x - 0.45) * 3.0))
            shade = 0.5 + 0.5 * math.sin(y * 9.0)
            r = int(25 + 150 * rim + 20 * shade)
            g = int(8 + 10 * rim)
            b = int(10 + 12 * rim)
            fade = max(0.0, min(1.0, (1.5 - y) * 4.0))
            row += bytes((r, g, b, int(255 * fade)))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, rows))


def make_theme(path):
    tone = (
        "aevalsrc='0.16*sin(2*PI*110*t)*(0.6+0.4*sin(2*PI*t/4))"
        "+0.10*sin(2*PI*164.81*t)*(0.5+0.5*sin(2*PI*t/8))"
        "+0.07*sin(2*PI*220*t+sin(2*PI*0.5*t))"
        "|0.16*sin(2*PI*110.5*t)*(0.6+0.4*sin(2*PI*t/4))"
        "+0.10*sin(2*PI*164.81*t)*(0.5+0.5*cos(2*PI*t/8))"
        "+0.07*sin(2*PI*220*t+cos(2*PI*0.5*t))':s=44100:d=16'"
    )
    ffmpeg("-f", "lavfi", "-i", tone, "-c:a", "libmp3lame", "-b:a", "96k", path)


def make_click(path):
    ffmpeg("-f", "lavfi", "-i", "aevalsrc='0.7*exp(-t*180)*sin(2*PI*1900*t)':s=44100:d=0.06",
           "-c:a", "pcm_s16le", path)


def main_for(out):
    """Makes whatever of the set is missing under `out`."""
    jobs = [("videos", name, lambda p, spec=spec: make_video(p, *spec)) for name, spec in VIDEOS.items()]
    jobs += [
        ("images", "logo.png", make_logo),
        ("images", "char01.png", make_character),
        ("sounds", "theme_valdrune.mp3", make_theme),
        ("sounds", "click.wav", make_click),
    ]
    for folder, name, make in jobs:
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        path = os.path.join(out, folder, name)
        if os.path.exists(path):
            continue
        partial = path + ".part" + os.path.splitext(name)[1]
        make(partial)
        os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description="make the demo media set")
    parser.add_argument("--out", required=True)
    main_for(parser.parse_args().out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
