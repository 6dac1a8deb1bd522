#!/usr/bin/env python3
"""Draws the module's icon (kexsfx.ico) and dialog bitmap (kexsfx.bmp).

Both are 16-colour images so that they cost little in the module: the icon
holds 32x32 and 16x16 images, the bitmap is the 48x48 picture shown at the
top left of the start and licence dialogs. The design is a parcel with an
arrow pointing out of it: files coming out of one package.

Run from anywhere; writes next to this script. The output is deterministic.
"""
import os
import struct

PALETTE = [  # (r, g, b), index = colour number
    (0, 0, 0),        # 0 black (outline)
    (255, 255, 255),  # 1 white
    (192, 192, 192),  # 2 light grey (dialog face; bitmap background)
    (128, 128, 128),  # 3 grey
    (196, 140, 64),   # 4 parcel light side
    (150, 100, 40),   # 5 parcel dark side
    (230, 190, 120),  # 6 parcel top
    (110, 70, 25),    # 7 tape
    (30, 110, 200),   # 8 arrow blue
    (90, 160, 235),   # 9 arrow light
    (20, 70, 140),    # 10 arrow dark
    (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
]


def draw_parcel(size):
    """Returns rows (top first) of colour indices and a transparency mask."""
    s = size / 32.0
    pixels = [[None] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0 * s)), min(size, int(round(y1 * s)))):
            for x in range(max(0, int(x0 * s)), min(size, int(round(x1 * s)))):
                pixels[y][x] = colour

    def polygon(points, colour):
        # Even-odd fill of a polygon given in 32-unit coordinates.
        pts = [(px * s, py * s) for px, py in points]
        for y in range(size):
            cy = y + 0.5
            xs = []
            for i in range(len(pts)):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % len(pts)]
                if (ay <= cy) != (by <= cy):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(size):
                    if a <= x + 0.5 < b:
                        pixels[y][x] = colour

    # Parcel: front face, side face, top, outline, tape.
    polygon([(3, 14), (19, 18), (19, 31), (3, 27)], 4)
    polygon([(19, 18), (29, 14), (29, 27), (19, 31)], 5)
    polygon([(3, 14), (13, 10), (29, 14), (19, 18)], 6)
    polygon([(8, 12), (10, 11.3), (26, 15.2), (24, 16)], 7)
    polygon([(24, 16), (26, 15.2), (26, 26.2), (24, 27)], 7)
    # Outline as thin polygons along the parcel's edges.
    for (ax, ay), (bx, by) in [((3, 14), (19, 18)), ((19, 18), (29, 14)), ((3, 14), (13, 10)),
                               ((13, 10), (29, 14)), ((3, 14), (3, 27)), ((19, 18), (19, 31)),
                               ((29, 14), (29, 27)), ((3, 27), (19, 31)), ((19, 31), (29, 27))]:
        w = 0.6
        if abs(bx - ax) > abs(by - ay):
            polygon([(ax, ay - w), (bx, by - w), (bx, by + w), (ax, ay + w)], 0)
        else:
            polygon([(ax - w, ay), (bx - w, by), (bx + w, by), (ax + w, ay)], 0)
    # Arrow rising out of the parcel, upper right.
    polygon([(14, 13), (14, 7), (10, 7), (19, 0.5), (28, 7), (24, 7), (24, 13)], 10)
    polygon([(15, 12), (15, 6), (12.5, 6), (19, 1.8), (25.5, 6), (23, 6), (23, 12)], 8)
    polygon([(15, 12), (15, 6), (12.5, 6), (19, 1.8), (19, 12)], 9)
    return pixels


def pack_4bpp(rows, width):
    """Bottom-up 4-bit rows padded to 32 bits; None counts as colour 0."""
    out = b""
    for row in reversed(rows):
        data = bytearray()
        for x in range(0, width, 2):
            hi = row[x] or 0
            lo = (row[x + 1] or 0) if x + 1 < width else 0
            data.append(hi << 4 | lo)
        while len(data) % 4:
            data.append(0)
        out += bytes(data)
    return out


def pack_mask(rows, width):
    out = b""
    for row in reversed(rows):
        data = bytearray((width + 7) // 8)
        for x, value in enumerate(row):
            if value is None:
                data[x // 8] |= 0x80 >> (x % 8)
        while len(data) % 4:
            data.append(0)
        out += bytes(data)
    return out


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def info_header(width, height, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 2835, 2835, 16, 0)


def make_icon():
    images = []
    for size in (32, 16):
        rows = draw_parcel(size)
        xor = pack_4bpp(rows, size)
        mask = pack_mask(rows, size)
        # Icon DIBs carry twice the height: colour image over the AND mask.
        body = info_header(size, size * 2, len(xor) + len(mask)) + palette_bytes() + xor + mask
        images.append((size, body))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, body in images:
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(body), offset)
        offset += len(body)
    return header + entries + b"".join(body for _, body in images)


def make_bitmap():
    size = 48
    rows = [[2 if v is None else v for v in row] for row in draw_parcel(size)]
    pixels = pack_4bpp(rows, size)
    body = info_header(size, size, len(pixels)) + palette_bytes() + pixels
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + 40 + 64) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "kexsfx.ico"), "wb") as f:
        f.write(make_icon())
    with open(os.path.join(here, "kexsfx.bmp"), "wb") as f:
        f.write(make_bitmap())


if __name__ == "__main__":
    main()
