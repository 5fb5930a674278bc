#!/usr/bin/env python3
"""Draws the program's icon from the game's own pictures: the planet with the right ship in
front of it, lit pixels on a dark screen, as PNGs in the hicolor sizes and as an SVG.

Usage: make_icons.py SOURCE_DIR OUT_DIR
Reads the tables in SOURCE_DIR/src/data; writes OUT_DIR/SIZExSIZE/ID.png and
OUT_DIR/scalable/ID.svg. Standard library only, so the build needs nothing but python3.
"""
import os
import re
import struct
import sys
import zlib

ICON_ID = "io.github.novaduel.NovaDuel"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PLANET_FRAME = 2  # the moon low at the left, clear of the ship
SHIP_IMAGE = 0  # heading 0: along +x
SHIP_ZOOM = 2  # the ship is near, the planet far: each ship pixel is 2 x 2 planet pixels
SHIP_OFFSET = (20, 7)  # where the ship sits over the planet, in planet pixels
ASPECT = 2.4  # a pixel of the 640 x 200 screen on a 4:3 monitor is 2.4 times as tall as wide
SCREEN = (10, 12, 16)
LIT = (255, 255, 255)
PLANET_LIT = (178, 190, 200)  # a little dimmer, so the ship stands in front


def read_block(source, name):
    start = source.index(name)
    depth, i = 0, source.index("{", start)
    for j in range(i, len(source)):
        depth += {"{": 1, "}": -1}.get(source[j], 0)
        if depth == 0:
            return source[i : j + 1]
    raise ValueError(f"{name}: unterminated table")


def ship_image(source_dir, index):
    text = open(os.path.join(source_dir, "src/data/ship_images.cpp")).read()
    rows = re.findall(r'Row\("([.#]{16})"\)', read_block(text, "ShipImagesRight[16][16]"))
    if len(rows) != 16 * 16:
        raise ValueError(f"ShipImagesRight: {len(rows)} rows, expected 256")
    return rows[16 * index : 16 * index + 16]


def planet_frame(source_dir, index):
    text = open(os.path.join(source_dir, "src/data/planet_frames.cpp")).read()
    block = read_block(text, "PlanetFrames[16][32][2]")
    frames = re.split(r"//\s*frame \d+", block)[1:]
    if len(frames) != 16:
        raise ValueError(f"PlanetFrames: {len(frames)} frames, expected 16")
    rows = ["." * 32] * 32
    for pixels, row in re.findall(r'ROW\("([.#]{32})"\),\s*//\s*(\d+)', frames[index]):
        rows[int(row)] = pixels
    return rows


def lit_cells(rows):
    """The lit pixels as (x, y), moved so the first lit row and column are 0."""
    cells = [(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == "#"]
    x0 = min(x for x, _ in cells)
    y0 = min(y for _, y in cells)
    return {(x - x0, y - y0) for x, y in cells}


def extent(cells):
    return max(x for x, _ in cells) + 1, max(y for _, y in cells) + 1


def layers(source_dir):
    """The pictures to draw, back to front: (cells, colour)."""
    planet = lit_cells(planet_frame(source_dir, PLANET_FRAME))
    ship = lit_cells(ship_image(source_dir, SHIP_IMAGE))
    dx, dy = SHIP_OFFSET
    z = SHIP_ZOOM
    ship = {(z * x + i + dx, z * y + j + dy) for x, y in ship for i in range(z) for j in range(z)}
    # A clear ring around the ship, so its outline does not run into the planet's bands.
    ring = {(x + i, y + j) for x, y in ship for i in (-1, 0, 1) for j in (-1, 0, 1)}
    planet -= ring
    return [(planet, PLANET_LIT), (ship, LIT)]


def ship_alone(source_dir):
    return [(lit_cells(ship_image(source_dir, SHIP_IMAGE)), LIT)]


def pixel_scale(width, height, room, lowest_ratio):
    """The largest whole pixel size (sx, sy) that fits a picture of width x height pixels into
    room, sy between lowest_ratio and ASPECT times sx and as near ASPECT times as fits."""
    best = None
    for sx in range(1, room // width + 1):
        tallest = min(int(sx * ASPECT), room // height)
        if tallest >= max(1, sx * lowest_ratio):
            best = (sx, tallest)
    return best


def layout(source_dir, size):
    """The layers and the pixel size for an icon of this size. Where the whole picture would
    not fit with its pixels at least 1.25 times as tall as wide, the ship alone, which may then
    be drawn with square pixels."""
    room = size - 2 * max(1, size // 16)
    for pictures, lowest_ratio in ((layers(source_dir), 1.25), (ship_alone(source_dir), 1.0)):
        width, height = extent(set().union(*(cells for cells, _ in pictures)))
        scale = pixel_scale(width, height, room, lowest_ratio)
        if scale:
            return pictures, scale, (width, height)
    raise ValueError(f"no layout fits {size} pixels")


def rounded_cover(size):
    """How much of each pixel the rounded screen covers, 0..1, from 4 x 4 samples."""
    radius = size / 7
    cover = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            inside = 0
            for j in range(4):
                for i in range(4):
                    px, py = x + (i + 0.5) / 4, y + (j + 0.5) / 4
                    cx = min(max(px, radius), size - radius)
                    cy = min(max(py, radius), size - radius)
                    inside += (px - cx) ** 2 + (py - cy) ** 2 <= radius**2
            cover[y][x] = inside / 16
    return cover


def render(source_dir, size):
    pictures, (sx, sy), (width, height) = layout(source_dir, size)
    left = (size - width * sx) // 2
    top = (size - height * sy) // 2
    colour = [[SCREEN] * size for _ in range(size)]
    for cells, rgb in pictures:
        for x, y in cells:
            for j in range(sy):
                for i in range(sx):
                    colour[top + y * sy + j][left + x * sx + i] = rgb
    cover = rounded_cover(size)
    return [[colour[y][x] + (round(255 * cover[y][x]),) for x in range(size)] for y in range(size)]


def png_bytes(pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def svg_text(source_dir):
    """The whole picture at the exact pixel shape, each run of lit pixels in a row one rect."""
    pictures = layers(source_dir)
    width, height = extent(set().union(*(cells for cells, _ in pictures)))
    box = 256
    sx = (box - 24) / max(width, height * ASPECT)
    sy = sx * ASPECT
    left = (box - width * sx) / 2
    top = (box - height * sy) / 2
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{box}" height="{box}" '
        f'viewBox="0 0 {box} {box}" shape-rendering="crispEdges">',
        f'<rect width="{box}" height="{box}" rx="{box / 7:.2f}" fill="{hex_colour(SCREEN)}"/>',
    ]
    for cells, rgb in pictures:
        parts.append(f'<g fill="{hex_colour(rgb)}">')
        for y in range(height):
            x = 0
            while x < width:
                if (x, y) not in cells:
                    x += 1
                    continue
                run = x
                while (run, y) in cells:
                    run += 1
                parts.append(
                    f'<rect x="{left + x * sx:.3f}" y="{top + y * sy:.3f}" '
                    f'width="{(run - x) * sx:.3f}" height="{sy:.3f}"/>'
                )
                x = run
        parts.append("</g>")
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: make_icons.py SOURCE_DIR OUT_DIR\n")
        return 2
    source_dir, out_dir = argv[1], argv[2]
    for size in SIZES:
        path = os.path.join(out_dir, f"{size}x{size}", ICON_ID + ".png")
        write(path, png_bytes(render(source_dir, size)))
    write(os.path.join(out_dir, "scalable", ICON_ID + ".svg"), svg_text(source_dir).encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
