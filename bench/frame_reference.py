#!/usr/bin/env python3
"""The desktop stream's frame made with the Python imaging library, as the
reference that stream_bench measures the receiver against.

Per frame it does what the receiver does: takes the viewport out of the
monitor's picture (the grab), resizes it with Lanczos to the picture sent,
blends the pointer icon through its alpha centred on the pointer, and encodes
a JPEG with 4:4:4 sampling into memory. The icon is decoded and resized once,
as the receiver's icon cache does. After the warm-up frames it times each
stage of each frame with time.perf_counter and prints one JSON line of
medians in milliseconds:

  {"frame_ms": ..., "crop_ms": ..., "resize_ms": ..., "overlay_ms": ...,
   "encode_ms": ..., "jpeg_bytes": ..., "psnr_db": ..., "cpu": ..., "pil": "...",
   "python": "..."}

psnr_db (with --compare) is null when the two pictures are equal.

Without the imaging library it prints {"left_out": "<why>"} and exits with 3.

  frame_reference.py PICTURE.ppm --viewport X Y W H --out W H --quality Q
      [--cursor ICON.png --icon-size N] [--pointer CX CY]
      [--frames N] [--warmup N] [--cpu N] [--compare RECEIVER.ycc]
"""

import argparse
import io
import json
import math
import os
import sys
import time

LEFT_OUT = 3
# The receiver's cross when it has no icon: half its length and its width.
CROSS_HALF_LENGTH = 24
CROSS_LINE_WIDTH = 2


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("picture", help="the monitor's pixels as a binary PPM (P6)")
    p.add_argument("--viewport", type=int, nargs=4, required=True, metavar=("X", "Y", "W", "H"))
    p.add_argument("--out", type=int, nargs=2, required=True, metavar=("W", "H"))
    p.add_argument("--quality", type=int, required=True)
    p.add_argument("--cursor", help="the pointer icon (PNG); a cross without it")
    p.add_argument("--icon-size", type=int, default=48)
    p.add_argument("--pointer", type=int, nargs=2, metavar=("CX", "CY"),
                   help="the pointer in the picture sent; none drawn without it")
    p.add_argument("--frames", type=int, default=200)
    p.add_argument("--warmup", type=int, default=5)
    p.add_argument("--cpu", type=int, help="the processor to run on")
    p.add_argument("--compare", metavar="PICTURE.ycc",
                   help="the receiver's picture of the same frame as interleaved Y, Cb, Cr "
                        "bytes: adds psnr_db, the last frame (before encoding) against it")
    return p.parse_args()


def main():
    args = parse_args()
    try:
        import PIL
        from PIL import Image, ImageChops, ImageDraw, ImageStat
    except ImportError as e:
        print(json.dumps({"left_out": str(e)}), flush=True)
        return LEFT_OUT
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
    lanczos = getattr(Image, "Resampling", Image).LANCZOS

    picture = Image.open(args.picture)
    picture.load()
    if picture.mode != "RGB":
        picture = picture.convert("RGB")
    x, y, w, h = args.viewport
    out_w, out_h = args.out

    icon_rgb = icon_alpha = None
    if args.cursor:
        # Resized on premultiplied colour, as the receiver's icon is.
        icon = Image.open(args.cursor).convert("RGBA").resize(
            (args.icon_size, args.icon_size), lanczos)
        icon_rgb = icon.convert("RGB")
        icon_alpha = icon.getchannel("A")

    stages = {name: [] for name in ("frame", "crop", "resize", "overlay", "encode")}
    jpeg_bytes = []
    for i in range(args.warmup + args.frames):
        t0 = time.perf_counter()
        grabbed = picture.crop((x, y, x + w, y + h))
        t1 = time.perf_counter()
        frame = grabbed.resize((out_w, out_h), lanczos)
        t2 = time.perf_counter()
        if args.pointer:
            cx, cy = args.pointer
            if icon_rgb is not None:
                half = args.icon_size // 2
                frame.paste(icon_rgb, (cx - half, cy - half), icon_alpha)
            else:
                draw = ImageDraw.Draw(frame)
                draw.rectangle((cx - CROSS_HALF_LENGTH, cy - 1, cx + CROSS_HALF_LENGTH, cy),
                               fill=(255, 255, 255))
                draw.rectangle((cx - 1, cy - CROSS_HALF_LENGTH, cx, cy + CROSS_HALF_LENGTH),
                               fill=(255, 255, 255))
        t3 = time.perf_counter()
        out = io.BytesIO()
        frame.save(out, "JPEG", quality=args.quality, subsampling=0)
        t4 = time.perf_counter()
        if i < args.warmup:
            continue
        for name, d in (("frame", t4 - t0), ("crop", t1 - t0), ("resize", t2 - t1),
                        ("overlay", t3 - t2), ("encode", t4 - t3)):
            stages[name].append(d * 1000.0)
        jpeg_bytes.append(out.getbuffer().nbytes)

    # The middle value of the sorted times, as stream_bench takes it.
    result = {name + "_ms": sorted(v)[len(v) // 2] for name, v in stages.items()}
    result["jpeg_bytes"] = sum(jpeg_bytes) / len(jpeg_bytes)
    if args.compare:
        with open(args.compare, "rb") as f:
            theirs = Image.frombytes("YCbCr", (out_w, out_h), f.read())
        squares = ImageStat.Stat(ImageChops.difference(frame.convert("YCbCr"), theirs)).sum2
        mse = sum(squares) / (3 * out_w * out_h)
        result["psnr_db"] = 10 * math.log10(255 * 255 / mse) if mse else None
    result["cpu"] = sorted(os.sched_getaffinity(0))[0]
    result["pil"] = PIL.__version__
    result["python"] = sys.version.split()[0]
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
