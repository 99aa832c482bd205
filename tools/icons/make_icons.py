#!/usr/bin/env python3
"""Draws Corvel's images and writes them into icons/.

Usage: python3 tools/icons/make_icons.py [OUTPUT_DIR]   (default: the repository's icons/)

The application glyph is drawn from a small vector description (a rounded violet square
bearing an off-white mark of two curved strokes that merge into one straight stroke) and
rasterised at every size the bundles need, so small sizes are drawn, not scaled down.
The badge is a hard-edged disc, packed as tightly as PNG allows because it is embedded.
Only the standard library is used, so the files can be remade anywhere.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

VIOLET = (113, 75, 208)
OFF_WHITE = (250, 246, 244)
WHITE = (255, 255, 255)
ORANGE = (192, 81, 0)

# ------------------------------------------------------------------------------------------
# PNG writing


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_file(width, height, zlib_stream):
    """8-bit RGBA, non-interlaced, no ancillary chunks."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib_stream) +
            chunk(b"IEND", b""))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, bpp=4):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) >> 1
        else:
            pred = paeth(a, b, c)
        out[i] = (x - pred) & 0xFF
    return bytes([kind]) + bytes(out)


def rows_of(width, height, rgba):
    stride = width * 4
    return [bytes(rgba[y * stride:(y + 1) * stride]) for y in range(height)]


def all_filtered(rows):
    """For each row, the five filtered variants (index = filter type)."""
    prior = bytes(len(rows[0]))
    variants = []
    for row in rows:
        variants.append([filter_row(kind, row, prior) for kind in range(5)])
        prior = row
    return variants


def min_abs_sum_choice(variants):
    """The usual heuristic: per row, the filter with the smallest sum of signed residuals."""
    def cost(line):
        return sum(v if v < 128 else 256 - v for v in line[1:])
    return b"".join(min(options, key=cost) for options in variants)


def compressors(quick):
    if quick:
        yield lambda data: zlib.compress(data, 9)
        return
    for level in range(1, 10):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE,
                         zlib.Z_FIXED):
            for wbits in range(9, 16):
                for mem_level in (8, 9):
                    def run(data, level=level, strategy=strategy, wbits=wbits, mem_level=mem_level):
                        packer = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, strategy)
                        return packer.compress(data) + packer.flush()
                    yield run


def smallest(candidates):
    return min(candidates, key=len)


def encode_png(width, height, rgba, exhaustive=False):
    rows = rows_of(width, height, rgba)
    variants = all_filtered(rows)
    layouts = [b"".join(options[kind] for options in variants) for kind in range(5)]
    layouts.append(min_abs_sum_choice(variants))
    if exhaustive:
        layouts.extend(greedy_choices(variants))
    best = smallest(pack(layout) for layout in layouts for pack in compressors(not exhaustive))
    if exhaustive:
        best = smallest([best] + [pack(layout) for layout in refine_choices(variants, best)
                                  for pack in compressors(False)])
    return png_file(width, height, best)


def greedy_choices(variants):
    """Per row, the filter that keeps the compressed prefix shortest (for tiny images)."""
    for level in (9,):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_RLE):
            chosen = b""
            for options in variants:
                def size(line):
                    packer = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
                    return len(packer.compress(chosen + line) + packer.flush())
                chosen += min(options, key=size)
            yield chosen


def refine_choices(variants, best_stream):
    """Starting from the filters in the best stream, changes one row at a time while that
    makes the smallest packing shorter."""
    data = zlib.decompress(best_stream)
    line = len(variants[0][0])
    kinds = [data[i * line] for i in range(len(variants))]

    def layout(choice):
        return b"".join(variants[row][kind] for row, kind in enumerate(choice))

    def packed_size(choice):
        image = layout(choice)
        return min(len(pack(image)) for pack in compressors(False))

    best_size = packed_size(kinds)
    improved = True
    while improved:
        improved = False
        for row in range(len(kinds)):
            for kind in range(5):
                if kind == kinds[row]:
                    continue
                trial = kinds[:row] + [kind] + kinds[row + 1:]
                size = packed_size(trial)
                if size < best_size:
                    kinds, best_size, improved = trial, size, True
    yield layout(kinds)


# ------------------------------------------------------------------------------------------
# The application glyph
#
# Coordinates are in units of the canvas (0..1, y down). The mark is symmetric about the
# horizontal centre line, so only its upper stroke is described; the lower one is its mirror.

SQUARE_INSET = 1.0 / 32.0
SQUARE_RADIUS = 0.21
STROKE_HALF_WIDTH = 0.05
# Upper curved stroke: a cubic that leaves the left edge horizontally and arrives at the
# meeting point horizontally, so the two strokes merge smoothly into the straight one.
UPPER_CURVE = ((0.22, 0.285), (0.40, 0.285), (0.38, 0.5), (0.54, 0.5))
STRAIGHT = ((0.54, 0.5), (0.79, 0.5))


def cubic_points(p0, p1, p2, p3, steps=40):
    points = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        points.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] +
                       t * t * t * p3[0],
                       u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] +
                       t * t * t * p3[1]))
    return points


def mark_segments():
    points = cubic_points(*UPPER_CURVE)
    segments = list(zip(points, points[1:]))
    segments.append(STRAIGHT)
    return segments


def segment_distance(px, py, a, b):
    ax, ay = a
    dx, dy = b[0] - ax, b[1] - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return math.sqrt(ex * ex + ey * ey)


def rounded_square_distance(px, py):
    """Signed distance to the rounded square (negative inside)."""
    half = 0.5 - SQUARE_INSET
    qx = abs(px - 0.5) - (half - SQUARE_RADIUS)
    qy = abs(py - 0.5) - (half - SQUARE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - SQUARE_RADIUS


def coverage(signed_distance_px):
    """Area of a pixel covered by a shape, from the signed distance of its centre."""
    return max(0.0, min(1.0, 0.5 - signed_distance_px))


def render_glyph(size):
    segments = mark_segments()
    xs = [p[0] for s in segments for p in s]
    ys = [p[1] for s in segments for p in s]
    # Below 20 px the stroke would be thinner than two pixels and blur; keep it two wide.
    half_width = max(STROKE_HALF_WIDTH, 1.0 / size)
    reach = half_width + 1.5 / size
    box = (min(xs) - reach, max(xs) + reach, min(ys) - reach, 0.5)
    pixels = bytearray(size * size * 4)
    for y in range(size):
        py = (y + 0.5) / size
        fy = 0.5 - abs(py - 0.5)  # fold the lower half onto the upper one
        for x in range(size):
            px = (x + 0.5) / size
            square = coverage(rounded_square_distance(px, py) * size)
            if square <= 0.0:
                continue
            mark = 0.0
            if box[0] <= px <= box[1] and box[2] <= fy <= box[3]:
                distance = min(segment_distance(px, fy, a, b) for a, b in segments)
                mark = coverage((distance - half_width) * size)
            colour = [round(v + (w - v) * mark) for v, w in zip(VIOLET, OFF_WHITE)]
            pixels[(y * size + x) * 4:(y * size + x + 1) * 4] = bytes(colour +
                                                                      [round(255 * square)])
    return bytes(pixels)


# ------------------------------------------------------------------------------------------
# The badge: a hard-edged disc 30 px across, a 3-px white ring around an orange fill.

BADGE_SIZE = 32
BADGE_RADIUS = 15.0
BADGE_BORDER = 3.0


def render_badge():
    pixels = bytearray()
    centre = BADGE_SIZE / 2
    for y in range(BADGE_SIZE):
        for x in range(BADGE_SIZE):
            distance = math.hypot(x + 0.5 - centre, y + 0.5 - centre)
            if distance > BADGE_RADIUS:
                pixels += bytes(4)
            elif distance > BADGE_RADIUS - BADGE_BORDER:
                pixels += bytes(WHITE + (255,))
            else:
                pixels += bytes(ORANGE + (255,))
    return bytes(pixels)


# ------------------------------------------------------------------------------------------
# Bundle containers


def ico_bitmap(size, rgba):
    """A 32-bit DIB entry: BGRA rows bottom-up, then the 1-bit AND mask (set = transparent)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x + 1) * 4]
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + bytes(colour) + bytes(mask)


def ico_file(images):
    """images: list of (size, rgba). 256 px is stored as PNG, smaller sizes as bitmaps."""
    entries, payloads = [], []
    offset = 6 + 16 * len(images)
    for size, rgba in images:
        data = encode_png(size, size, rgba) if size >= 256 else ico_bitmap(size, rgba)
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset))
        payloads.append(data)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(payloads)


ICNS_TYPES = (("icp4", 16), ("icp5", 32), ("ic11", 32), ("ic12", 64), ("ic07", 128),
              ("ic13", 256), ("ic08", 256), ("ic14", 512), ("ic09", 512))


def icns_file(png_for_size):
    body = b"".join(
        kind.encode() + struct.pack(">I", 8 + len(png_for_size[size])) + png_for_size[size]
        for kind, size in ICNS_TYPES)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


# ------------------------------------------------------------------------------------------


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "icons"
    out.mkdir(parents=True, exist_ok=True)

    glyphs = {size: render_glyph(size) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    pngs = {size: encode_png(size, size, rgba) for size, rgba in glyphs.items()}

    files = {
        "tray.png": pngs[64],
        "badge.png": encode_png(BADGE_SIZE, BADGE_SIZE, render_badge(), exhaustive=True),
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns_file(pngs),
        "icon.ico": ico_file([(size, glyphs[size]) for size in (16, 24, 32, 48, 64, 256)]),
    }
    for name, data in files.items():
        (out / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
