#!/usr/bin/env python3
"""Writes fizzle_frames.cpp from a map of when each pixel lights up.

  fizzle.py > fizzle_frames.cpp

The fizzle XORs frames 1..7, 0 and then 1..7, 0 again. The map below gives, for each pixel, the
toggle of the first run at which it lights: '1'..'7' for frames 1..7 and '8' for frame 0, '.'
for never. Frame k is then exactly the pixels marked k, so the first run builds the burst from
the middle outwards (the picture after toggle j is every pixel marked j or less), and the second
run toggles the same pixels off in the same order, hollowing the burst out from the middle until
only the outermost sparks, frame 0, are left for the last toggle to take away.
"""
import sys

WHEN = [
    '8.6.5.7.',
    '.4.3.3.8',
    '6.211.4.',
    '.311.2.5',
    '5.1..13.',
    '.4211..6',
    '7.3.3.5.',
    '.6.5.6.8',
]

FRAME1 = ['........', '........', '...##...', '..##....', '..#..#..', '...##...', '........',
          '........']


def frames():
    result = []
    for k in range(8):
        mark = '8' if k == 0 else str(k)
        result.append([''.join('#' if ch == mark else '.' for ch in row) for row in WHEN])
    return result


def emit():
    f = frames()
    assert f[1] == FRAME1, 'frame 1 must stay as drawn'
    out = ['// The fizzle of a spent torpedo: XOR differences, toggled 1..7, 0, 1..7, 0. Made by',
           '// tools/images/fizzle.py from its map of when each pixel lights; edit there and regenerate.',
           '// The first run of toggles builds a burst of sparks from the middle outwards, the second',
           '// takes the same sparks away in the same order, so the burst hollows out and breaks up',
           '// until only frame 0, its outermost sparks, is left for the last toggle.',
           '#include "data/images.hpp"', '#include "data/pixel_rows.hpp"', '',
           'namespace nd::data {', '', '// clang-format off',
           'constinit const uint16_t FizzleFrames[8][8] = {']
    for k in range(8):
        note = ' (the outermost sparks, toggled last in each run)' if k == 0 else ''
        out.append(f'  {{  // frame {k}{note}')
        for row in f[k]:
            out.append(f'    Row("{row}"),')
        out.append('  },')
    out += ['};', '// clang-format on', '', '}  // namespace nd::data']
    return '\n'.join(out) + '\n'


if __name__ == '__main__':
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    sys.stdout.write(emit())
