#!/usr/bin/env python3
"""Draws talvo_logo.png: a diagonal accent-to-violet square with a white speech bubble holding a
lower-case "t". Plain Python (zlib) so it needs nothing beyond the interpreter; 4x4 supersampled."""
import math, struct, zlib

N, SS = 256, 4
A, B = (0x5B, 0x8C, 0xFF), (0x7C, 0x5C, 0xFF)


def inside_bubble(x, y):
    # Rounded body and a small tail at the bottom-leading corner.
    cx, cy, hw, hh, r = 128, 118, 78, 62, 34
    dx, dy = max(abs(x - cx) - (hw - r), 0), max(abs(y - cy) - (hh - r), 0)
    if dx * dx + dy * dy <= r * r:
        return True
    # tail: triangle (70,168) (104,176) (62,206)
    def side(ax, ay, bx, by):
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax)
    s1, s2, s3 = side(72, 160, 108, 178), side(108, 178, 60, 208), side(60, 208, 72, 160)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def inside_t(x, y):
    stem = 118 <= x <= 138 and 72 <= y <= 150
    bar = 98 <= x <= 158 and 94 <= y <= 110
    foot = 118 <= x <= 154 and 134 <= y <= 150 and math.hypot(max(x - 146, 0), max(y - 142, 0)) <= 8
    return stem or bar or foot


rows = []
for py in range(N):
    row = bytearray([0])
    for px in range(N):
        t = (px + py) / (2 * N - 2)
        bg = [A[i] + (B[i] - A[i]) * t for i in range(3)]
        # soft highlight near the top-leading corner
        glow = max(0.0, 1 - math.hypot(px - 60, py - 40) / 190) * 0.22
        bg = [c + (255 - c) * glow for c in bg]
        bubble = mark = 0
        for sy in range(SS):
            for sx in range(SS):
                x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                if inside_bubble(x, y):
                    bubble += 1
                    if inside_t(x, y):
                        mark += 1
        wb, wm = bubble / SS ** 2, mark / SS ** 2
        c = [bg[i] * (1 - wb) + 255 * wb for i in range(3)]
        c = [c[i] * (1 - wm) + A[i] * wm for i in range(3)]
        row += bytes(int(round(v)) for v in c) + b"\xff"
    rows.append(bytes(row))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(__file__.rsplit("/", 1)[0] + "/talvo_logo.png" if "/" in __file__ else "talvo_logo.png", "wb").write(png)
