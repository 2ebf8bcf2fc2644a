#!/usr/bin/env python3
"""Whether a file is a whole PNG image of the given size: the signature,
every chunk's CRC, IHDR first, the image data inflating to exactly the
rows the header promises, each with a known filter type, and IEND last
with nothing after it.

usage: check_png.py FILE WIDTH HEIGHT
"""
import struct
import sys
import zlib

# Bits per pixel of each colour type, per bit of sample depth.
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def check(data, width, height):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return "no PNG signature"
    at, chunks = 8, []
    while at < len(data):
        if at + 12 > len(data):
            return "truncated chunk at byte %d" % at
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            return "truncated %r chunk" % kind
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            return "bad CRC in %r chunk" % kind
        chunks.append((kind, body))
        at += 12 + length
        if kind == b"IEND":
            break
    if at != len(data):
        return "%d bytes after IEND" % (len(data) - at)
    if not chunks or chunks[0][0] != b"IHDR" or len(chunks[0][1]) != 13:
        return "IHDR is not the first chunk"
    if chunks[-1][0] != b"IEND":
        return "no IEND"
    w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (w, h) != (width, height):
        return "%dx%d, not %dx%d" % (w, h, width, height)
    if colour not in SAMPLES or interlace != 0:
        return "colour type %d, interlace %d" % (colour, interlace)
    try:
        pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error as e:
        return "image data: %s" % e
    row = 1 + (w * SAMPLES[colour] * depth + 7) // 8
    if len(pixels) != h * row:
        return "image data: %d bytes, not %d" % (len(pixels), h * row)
    if any(pixels[r * row] > 4 for r in range(h)):
        return "unknown row filter"
    return None


def main():
    path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        problem = check(f.read(), width, height)
    if problem:
        print("%s: %s" % (path, problem))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
