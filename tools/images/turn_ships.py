#!/usr/bin/env python3
"""Turned-ship drafts and the ship image source.

The ships live in a 16 x 10 box (rows 3..12) whatever their heading, so a turn is made in a
squeezed frame where that box is a square: a pixel (c, r) maps to u = (c - 7.5) / 8,
v = (r - 7.5) / 5, the picture is turned there, and mapped back. The turn angle phi in that
frame is chosen so that the nose ends up along the heading in screen pixels (the game moves in
pixels): tan(phi) = 8/5 * tan(heading).

  turn_ships.py draft             prints machine drafts of directions 0..4 of both ships, built
                                  from the parts of the ships (hull ring, struts, body, gun; pod
                                  and boom) turned one by one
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


def turn_point(c, r, heading_units):
    theta = 2 * math.pi * heading_units / 256
    phi = math.atan2(8 * math.sin(theta), 5 * math.cos(theta))
    u, v = (c - 7.5) / 8, (r - 7.5) / 5
    u2 = u * math.cos(phi) - v * math.sin(phi)
    v2 = u * math.sin(phi) + v * math.cos(phi)
    return 7.5 + 8 * u2, 7.5 + 5 * v2


# Both ships are built on the same hull ring, the 16 x 10 ellipse of the two given images. In
# the squeezed frame it is a circle, so every turned ship keeps the same ring and only the part
# of it that is drawn turns: the left ship's ring runs round the nose to two rear spikes, the
# right ship's round the tail.
RING = set()
for _c in range(5, 11):
    RING |= {(_c, 3), (_c, 12)}
for _c in (2, 3, 4, 11, 12, 13):
    RING |= {(_c, 4), (_c, 11)}
RING |= {(1, 5), (14, 5), (1, 10), (14, 10)}
for _r in range(6, 10):
    RING |= {(0, _r), (15, _r)}

# The right ship's pod is round in the squeezed frame too, so it stays where it is.
POD = {(6, 6), (7, 6), (8, 6), (9, 6), (5, 7), (6, 7), (9, 7), (10, 7), (5, 8), (6, 8), (9, 8),
       (10, 8), (6, 9), (7, 9), (8, 9), (9, 9)}


def _ring_angle(c, r):
    return math.degrees(math.atan2((r - 7.5) / 5, (c - 7.5) / 8))


def _phi(heading_units):
    theta = 2 * math.pi * heading_units / 256
    return math.degrees(math.atan2(8 * math.sin(theta), 5 * math.cos(theta)))


def _off_nose(c, r, heading_units):
    return abs((_ring_angle(c, r) - _phi(heading_units) + 180) % 360 - 180)


def _line(grid, a, b):
    x0, y0, x1, y1 = round(a[0]), round(a[1]), round(b[0]), round(b[1])
    n = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(n + 1):
        grid.add((int(round(x0 + (x1 - x0) * i / n)), int(round(y0 + (y1 - y0) * i / n))))


def _bar(grid, corners, heading_units):
    """Every pixel whose centre lies inside the turned rectangle."""
    p = [turn_point(c, r, heading_units) for c, r in corners]
    for r in range(16):
        for c in range(16):
            if all((p[(i + 1) % 4][0] - p[i][0]) * (r - p[i][1]) -
                   (p[(i + 1) % 4][1] - p[i][1]) * (c - p[i][0]) >= -1e-9 for i in range(4)):
                grid.add((c, r))


def _picture(grid):
    return [''.join('#' if (c, r) in grid and 3 <= r <= 12 else '.' for c in range(16))
            for r in range(16)]


def draft_left(heading_units):
    g = {p for p in RING if _off_nose(*p, heading_units) < 141}
    for strut in (((4, 4), (4, 5), (5, 5), (5, 6)), ((4, 11), (4, 10), (5, 10), (5, 9))):
        for a, b in zip(strut, strut[1:]):
            _line(g, turn_point(*a, heading_units), turn_point(*b, heading_units))
    for a, b in (((5, 6), (5, 9)), ((5, 6), (9, 6)), ((5, 9), (9, 9))):
        _line(g, turn_point(*a, heading_units), turn_point(*b, heading_units))
    _bar(g, [(9.5, 6.5), (15.5, 6.5), (15.5, 8.5), (9.5, 8.5)], heading_units)
    return _picture(g)


def draft_right(heading_units):
    g = {p for p in RING if _off_nose(*p, heading_units) > 64} | POD
    _bar(g, [(-0.5, 6.5), (5.5, 6.5), (5.5, 8.5), (-0.5, 8.5)], heading_units)
    return _picture(g)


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
    out.append('#include "data/pixel_rows.hpp"')
    out.append('')
    out.append('namespace nd::data {')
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
        assert draft_left(0) == LEFT0 and draft_right(0) == mirror_lr(RIGHT8)
        for name, draft in (('left', draft_left), ('right', draft_right)):
            print(name)
            show([draft(16 * k) for k in range(5)], [f'{k}: {16 * k}' for k in range(5)])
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
