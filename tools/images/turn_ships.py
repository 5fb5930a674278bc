#!/usr/bin/env python3
"""Turned-ship drafts and the ship image source.

The ships live in a 16 x 10 box (rows 3..12) whatever their heading, so a turn is made in a
squeezed frame where that box is a square: a pixel (c, r) maps to u = (c - 7.5) / 8,
v = (r - 7.5) / 5, the picture is turned there, and mapped back. The turn angle phi in that
frame is chosen so that the nose ends up along the heading in screen pixels (the game moves in
pixels): tan(phi) = 8/5 * tan(heading).

  turn_ships.py draft             prints machine drafts of directions 0..4 of both ships
  turn_ships.py emit BASE > CPP   reads the hand-mended directions 0..4 of both ships from BASE
                                  and writes ship_images.cpp with all 16 directions

Directions 5..15 follow from 0..4 because each ship is mirror-symmetric about its axis:
image 8 - k is image k mirrored left to right, image 16 - k is image k mirrored top to bottom.
"""
import math
import sys

LEFT0 = """\
................
................
................
.....######.....
..###......###..
....##........#.
.....#####.....#
.....#....######
.....#....######
.....#####.....#
....##........#.
..###......###..
.....######.....
................
................
................""".split()

RIGHT8 = """\
................
................
................
.....######.....
...........###..
..............#.
......####.....#
.....##..#######
.....##..#######
......####.....#
..............#.
...........###..
.....######.....
................
................
................""".split()


def mirror_lr(img):
    return [row[::-1] for row in img]


def mirror_tb(img):
    return img[::-1]


def lit(img):
    return [(c, r) for r, row in enumerate(img) for c, ch in enumerate(row) if ch == '#']


def turn_point(c, r, heading_units):
    theta = 2 * math.pi * heading_units / 256
    phi = math.atan2(8 * math.sin(theta), 5 * math.cos(theta))
    u, v = (c - 7.5) / 8, (r - 7.5) / 5
    u2 = u * math.cos(phi) - v * math.sin(phi)
    v2 = u * math.sin(phi) + v * math.cos(phi)
    return 7.5 + 8 * u2, 7.5 + 5 * v2


def draft(img, heading_units):
    """Turns every lit pixel and joins pixels that touched in the original with lines, so that
    thin outlines stay unbroken."""
    grid = [['.'] * 16 for _ in range(16)]
    pts = lit(img)
    where = {p: turn_point(*p, heading_units) for p in pts}

    def put(x, y):
        c = min(15, max(0, int(round(x))))
        r = min(12, max(3, int(round(y))))
        grid[r][c] = '#'

    pset = set(pts)
    for (c, r) in pts:
        x0, y0 = where[(c, r)]
        put(x0, y0)
        for dc, dr in ((1, 0), (0, 1), (1, 1), (1, -1)):
            q = (c + dc, r + dr)
            if q in pset:
                x1, y1 = where[q]
                steps = 4
                for i in range(1, steps):
                    t = i / steps
                    put(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)
    return [''.join(row) for row in grid]


def all_directions(base):
    """base: directions 0..4; gives 0..15."""
    imgs = list(base)
    for k in range(5, 9):
        imgs.append(mirror_lr(imgs[8 - k]))
    for k in range(9, 16):
        imgs.append(mirror_tb(imgs[16 - k]))
    return imgs


def read_base(path):
    """BASE holds two blocks, 'left' and 'right', each of five 16-row images (directions 0..4)
    separated by blank lines; lines starting with ';' are comments."""
    ships = {}
    current = None
    images = []
    rows = []
    for line in open(path):
        line = line.strip()
        if line.startswith(';'):
            continue
        if line in ('left', 'right'):
            current = line
            ships[current] = images = []
            continue
        if not line:
            if rows:
                images.append(rows)
                rows = []
            continue
        assert len(line) == 16 and set(line) <= {'.', '#'}, line
        rows.append(line)
    if rows:
        images.append(rows)
    for name, imgs in ships.items():
        assert len(imgs) == 5 and all(len(i) == 16 for i in imgs), name
    return ships


WHERE = {0: 'along +x', 4: 'down the screen', 8: 'along -x', 12: 'up the screen'}


def emit(ships):
    out = []
    out.append('// The two ships, one image per sixteenth of a turn. Made by tools/images/turn_ships.py '
               'from')
    out.append('// tools/images/ships_base.txt (directions 0..4 mended by hand); edit there and '
               'regenerate.')
    out.append('#include "data/images.hpp"')
    out.append('')
    out.append('namespace nd::data {')
    out.append('namespace {')
    out.append('')
    out.append("// One image row, leftmost pixel first: '#' lit, '.' clear.")
    out.append('consteval uint16_t Row(const char (&row)[17]) {')
    out.append('  uint16_t word = 0;')
    out.append('  for (int column = 0; column < 16; ++column) {')
    out.append("    if (row[column] != '#' && row[column] != '.') throw \"image rows use '#' and '.'\";")
    out.append("    if (row[column] == '#') word |= static_cast<uint16_t>(0x8000 >> column);")
    out.append('  }')
    out.append('  return word;')
    out.append('}')
    out.append('')
    out.append('}  // namespace')
    out.append('')
    out.append('// clang-format off')
    for name, table in (('left', 'ShipImagesLeft'), ('right', 'ShipImagesRight')):
        imgs = all_directions(ships[name])
        out.append(f'constinit const uint16_t {table}[16][16] = {{')
        for k, img in enumerate(imgs):
            note = f', {WHERE[k]}' if k in WHERE else ''
            out.append(f'  {{  // {k}: heading {16 * k}{note}')
            for row in img:
                out.append(f'    Row("{row}"),')
            out.append('  },')
        out.append('};')
        out.append('')
    out.append('// clang-format on')
    out.append('')
    out.append('}  // namespace nd::data')
    return '\n'.join(out) + '\n'


def show(imgs, labels):
    for r in range(16):
        print('   '.join(img[r] for img in imgs))
    print('   '.join(f'{l:<16}' for l in labels))


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == 'draft':
        right0 = mirror_lr(RIGHT8)
        for name, img in (('left', LEFT0), ('right', right0)):
            imgs = [draft(img, 16 * k) if k else img for k in range(5)]
            print(name)
            show(imgs, [f'{k}: {16 * k}' for k in range(5)])
            print()
        return
    if len(sys.argv) == 3 and sys.argv[1] == 'emit':
        ships = read_base(sys.argv[2])
        assert ships['left'][0] == LEFT0, 'left image 0 must stay as drawn'
        assert mirror_lr(ships['right'][0]) == RIGHT8, 'right image 8 must stay as drawn'
        sys.stdout.write(emit(ships))
        return
    sys.exit(__doc__)


if __name__ == '__main__':
    main()
