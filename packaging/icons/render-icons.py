#!/usr/bin/env python3
"""Renders the client's icons from one master picture.

The master picture is described below as shapes on a 256 by 256 canvas
(a rounded blue tile with a white monitor and a small stand). Every size is
rendered from that description with 4x4 supersampling, so no size is a
scaled copy of another. Writes:

  src/resources/logo.png                  32 x 32, RGBA (the window icon)
  packaging/windows/vdi-client.ico        16, 20, 24, 32, 40, 48, 64, 96,
                                          128 and 256, 32-bit colour
  packaging/linux/icons/<n>x<n>/apps/vdi-client.png   hicolor sizes

Only the standard library is used.
"""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICO_SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
HICOLOR_SIZES = [16, 24, 32, 48, 64, 128, 256]


def lerp(a, b, t):
    return a + (b - a) * t


def rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def master(x, y):
    """Colour (r, g, b, a) of the master picture at a point of the 256 canvas."""
    if not rounded_rect(x, y, 8, 8, 248, 248, 52):
        return (0, 0, 0, 0)
    t = (y - 8) / 240.0
    tile = (lerp(59, 29, t), lerp(130, 78, t), lerp(246, 216, t), 255)  # #3b82f6 to #1d4ed8
    # Monitor frame and screen.
    if rounded_rect(x, y, 44, 56, 212, 170, 14):
        if rounded_rect(x, y, 60, 72, 196, 154, 6):
            s = (y - 72) / 82.0
            return (lerp(219, 147, s), lerp(234, 197, s), lerp(254, 253, s), 255)  # #dbeafe to #93c5fd
        return (255, 255, 255, 255)
    # Neck and foot of the stand.
    if 116 <= x <= 140 and 170 <= y <= 194:
        return (255, 255, 255, 255)
    if rounded_rect(x, y, 84, 192, 172, 206, 7):
        return (255, 255, 255, 255)
    return tile


def render(size):
    """Rows of RGBA bytes, top row first."""
    samples = 4
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    r, g, b, a = master(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (samples * samples)
            if acc[3] > 0:
                colour = [acc[i] / acc[3] for i in range(3)]
            else:
                colour = [0, 0, 0]
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(alpha))])
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib_bytes(size, rows):
    """A 32-bit BGRA device-independent bitmap with its AND mask, as icons hold them."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes([b, g, r, a])
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, payload); 256 is stored as PNG, the others as DIB."""
    count = len(images)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entries = b""
    data = b""
    for size, payload in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(payload), offset + len(data))
        data += payload
    return out + entries + data


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    print("wrote", path)


def main():
    rendered = {size: render(size) for size in sorted(set(ICO_SIZES + HICOLOR_SIZES))}
    write("src/resources/logo.png", png_bytes(32, rendered[32]))
    images = []
    for size in ICO_SIZES:
        if size >= 256:
            images.append((size, png_bytes(size, rendered[size])))
        else:
            images.append((size, dib_bytes(size, rendered[size])))
    write("packaging/windows/vdi-client.ico", ico_bytes(images))
    for size in HICOLOR_SIZES:
        write("packaging/linux/icons/%dx%d/apps/vdi-client.png" % (size, size), png_bytes(size, rendered[size]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
