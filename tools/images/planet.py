#!/usr/bin/env python3
"""Writes planet_frames.cpp: the banded planet turning and its moon circling it, 16 frames.

  planet.py              writes the C++ source to standard output
  planet.py show         prints the frames

The planet is an outline with six band lines. Its turning shows as markings that ride round
with it: a light spot in the broad middle band and breaks in three band lines, each at its own
longitude, all on the far side in frame 0 so that frame 0 shows the plain bands. A marking at
longitude L is seen at x = 15.5 + w * sin(L), w the half width of the disc on its row, while
cos(L) > 0, so it comes in at the left limb, hurries across the middle and slows towards the
right limb, one sixteenth of a turn a frame.

The moon circles on a tilted orbit seen nearly edge on: lowest and furthest left in frame 0,
passing in front of the planet (hiding what lies behind it) through frames 0..7 and behind it
(hidden by it) through frames 8..15. Frame 0 comes out exactly as the original drawing.
"""
import math
import sys

FRAME0 = """\
................................
................................
..........############..........
.......###............###.......
....########################....
...#........................#...
..############################..
.#............................#.
################################
#..............................#
#..............................#
################################
.#............................#.
..############################..
...#........................#...
..##########################....
.#......##............###.......
#........#############..........
.#......#.......................
..######........................""".split()
FIRST_ROW = 6

# Disc of the planet: first and last column of each row.
SPANS = {8: (10, 21), 9: (7, 24), 10: (4, 27), 11: (3, 28), 12: (2, 29), 13: (1, 30),
         14: (0, 31), 15: (0, 31), 16: (0, 31), 17: (0, 31), 18: (1, 30), 19: (2, 29),
         20: (3, 28), 21: (4, 27), 22: (7, 24), 23: (10, 21)}
BANDS = (10, 12, 14, 17, 19, 21)
CAPS = (8, 23)

# (rows, longitude in frame 0 in degrees, half extent in degrees, lit): lit markings light
# pixels of a dark band, the others break a band line.
MARKINGS = (
    ((15, 16), 180.0, 14.0, True),
    ((12,), 125.0, 12.0, False),
    ((19,), 235.0, 12.0, False),
    ((10,), 200.0, 16.0, False),
    ((17,), 262.0, 10.0, False),
    ((14,), 98.0, 10.0, False),
)

MOON = ['..######..', '.#......#.', '#........#', '.#......#.', '..######..']
MOON_INSIDE = ['..........', '..######..', '.########.', '..######..', '..........']

TURN = 360.0 / 16


def planet(frame):
    grid = [[False] * 32 for _ in range(32)]
    for r, (a, b) in SPANS.items():
        grid[r][a] = grid[r][b] = True
        if r in BANDS or r in CAPS:
            for c in range(a, b + 1):
                grid[r][c] = True
    # The outline between a cap and the band line next to it.
    for r, inner in ((9, SPANS[8]), (22, SPANS[23])):
        a, b = SPANS[r]
        for c in range(a, b + 1):
            if c < inner[0] or c > inner[1]:
                grid[r][c] = True
    for rows, longitude, half, lit in MARKINGS:
        lo = longitude + TURN * frame - half
        hi = longitude + TURN * frame + half
        for r in rows:
            a, b = SPANS[r]
            w = (b - a) / 2
            cx = (a + b) / 2
            for c in range(a + 1, b):
                # The longitude under pixel c on this row, on the near side.
                s = max(-1.0, min(1.0, (c - cx) / w))
                seen = math.degrees(math.asin(s))
                if any(lo <= seen + 360 * n <= hi for n in (-2, -1, 0, 1, 2)):
                    grid[r][c] = lit
    return grid


def moon_place(frame):
    """Top-left corner of the moon's 10 x 5 box and whether it is in front of the planet."""
    t = 2 * math.pi * frame / 16
    ux, uy = -11.0, 7.5           # to the left end of the orbit, where frame 0 has it
    vx, vy = 2.0, 3.0             # towards the near side
    x = 15.5 + ux * math.cos(t) + vx * math.sin(t)
    y = 15.5 + uy * math.cos(t) + vy * math.sin(t)
    left = min(22, max(0, int(round(x - 4.5))))
    top = min(21, max(6, int(round(y - 2.0))))
    return left, top, frame < 8


def in_disc(c, r):
    return r in SPANS and SPANS[r][0] <= c <= SPANS[r][1]


def frame_rows(frame):
    grid = planet(frame)
    left, top, front = moon_place(frame)
    for dr in range(5):
        for dc in range(10):
            c, r = left + dc, top + dr
            if front:
                if MOON_INSIDE[dr][dc] == '#':
                    grid[r][c] = False
                if MOON[dr][dc] == '#':
                    grid[r][c] = True
            elif MOON[dr][dc] == '#' and not in_disc(c, r):
                grid[r][c] = True
    return [''.join('#' if grid[r][c] else '.' for c in range(32)) for r in range(32)]


def frames():
    result = [frame_rows(f) for f in range(16)]
    assert result[0][FIRST_ROW:FIRST_ROW + 20] == FRAME0, 'frame 0 must come out as drawn'
    for f in result:
        assert all(r == '.' * 32 for r in f[:FIRST_ROW] + f[FIRST_ROW + 20:])
    return result


def emit():
    out = ['// The planet, 16 frames of 32 x 32 pixels, stored plainly: the banded planet turning and',
           '// its moon circling it. Made by tools/images/planet.py; edit there and regenerate. Rows 0..5',
           '// and 26..31 stay clear.',
           '#include "data/images.hpp"', '#include "data/pixel_rows.hpp"', '',
           'namespace nd::data {', '',
           '#define ROW(pixels) \\', '  { Half(pixels, 0), Half(pixels, 1) }', '',
           '// clang-format off',
           'constinit const uint16_t PlanetFrames[16][32][2] = {']
    for k, f in enumerate(frames()):
        left, top, front = moon_place(k)
        where = 'in front of the planet' if front else 'behind the planet'
        out.append(f'  {{  // frame {k}: moon {where}')
        out.append('    {}, {}, {}, {}, {}, {},')
        for r in range(FIRST_ROW, FIRST_ROW + 20):
            out.append(f'    ROW("{f[r]}"),  // {r}')
        out.append('    {}, {}, {}, {}, {}, {},')
        out.append('  },')
    out += ['};', '// clang-format on', '', '#undef ROW', '', '}  // namespace nd::data']
    return '\n'.join(out) + '\n'


if __name__ == '__main__':
    if len(sys.argv) == 2 and sys.argv[1] == 'show':
        for k, f in enumerate(frames()):
            print(k, moon_place(k))
            print('\n'.join(f[FIRST_ROW:FIRST_ROW + 20]))
    elif len(sys.argv) == 1:
        sys.stdout.write(emit())
    else:
        sys.exit(__doc__)
