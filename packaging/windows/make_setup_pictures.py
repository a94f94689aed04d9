#!/usr/bin/python3
"""Draws the installer's own pictures from the program's: the tall one of the welcome and finish
pages (164 x 314) and the header's (150 x 57), as the 24-bit BMPs NSIS wants.

Usage: make_setup_pictures.py OUTDIR BACKGROUND.png ICON128.png ICON48.png
Writes OUTDIR/welcome.bmp and OUTDIR/header.bmp. Plain standard library: the PNGs are 8-bit,
not interlaced (RGB, RGBA or palette).
"""

import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG" % path)
    pos, idat, palette, alpha = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alpha = list(body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or interlace != 0 or colour not in (2, 3, 6):
        raise SystemExit("%s: only 8-bit, not interlaced RGB, RGBA or palette PNGs" % path)
    channels = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        row = []
        for x in range(width):
            if colour == 3:
                index = line[x]
                r, g, b = palette[index]
                row.append((r, g, b, alpha[index] if alpha and index < len(alpha) else 255))
            elif colour == 2:
                row.append(tuple(line[3 * x:3 * x + 3]) + (255,))
            else:
                row.append(tuple(line[4 * x:4 * x + 4]))
        pixels.append(row)
    return width, height, pixels


def canvas(width, height, colour):
    return [[colour] * width for _ in range(height)]


def fill_from(target, picture):
    """The picture scaled (nearest pixel) to cover the whole target, centred."""
    height, width = len(target), len(target[0])
    pw, ph, pixels = picture
    scale = max(width / pw, height / ph)
    left = (pw * scale - width) / 2
    top = (ph * scale - height) / 2
    for y in range(height):
        source = pixels[min(ph - 1, int((y + top) / scale))]
        for x in range(width):
            target[y][x] = source[min(pw - 1, int((x + left) / scale))][:3]


def blend(target, picture, left, top):
    pw, ph, pixels = picture
    for y in range(ph):
        for x in range(pw):
            r, g, b, a = pixels[y][x]
            if 0 <= top + y < len(target) and 0 <= left + x < len(target[0]):
                under = target[top + y][left + x]
                target[top + y][left + x] = tuple((c * a + u * (255 - a)) // 255
                                                  for c, u in zip((r, g, b), under))


def write_bmp(path, image):
    height, width = len(image), len(image[0])
    stride = (width * 3 + 3) & ~3
    body = b""
    for row in reversed(image):
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        body += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__.strip())
    out, background, icon128, icon48 = sys.argv[1:]
    back = read_png(background)

    # The welcome and finish pages: the window's own background with the icon on it.
    welcome = canvas(164, 314, (0, 0, 0))
    fill_from(welcome, back)
    blend(welcome, read_png(icon128), (164 - 128) // 2, 60)
    write_bmp(out + "/welcome.bmp", welcome)

    # The header: white, as the page under it, with the small icon at its right.
    header = canvas(150, 57, (255, 255, 255))
    blend(header, read_png(icon48), 150 - 48 - 6, (57 - 48) // 2)
    write_bmp(out + "/header.bmp", header)


if __name__ == "__main__":
    main()
