#!/usr/bin/env python3
"""Writes torpedo_images.cpp from the hand-drawn headings 0, 32 and 64 of each torpedo.

  torpedoes.py BASE > torpedo_images.cpp

The other five headings follow by mirroring, since both torpedoes are symmetric about their
axis: image 4 - k is image k mirrored left to right (columns 0..7), image 8 - k is image k
mirrored top to bottom (rows 0..5).
"""
import sys

LEFT0 = ['........', '##......', '..#####.', '..#####.', '##......', '........']
RIGHT0 = ['.#......', '..##....', '...###..', '...###..', '..##....', '.#......']


def read_base(path):
    ships, cur, rows = {}, None, []
    for line in open(path):
        line = line.strip()
        if not line or line.startswith(';'):
            continue
        if line in ('left', 'right'):
            cur = ships[line] = []
            continue
        assert len(line) == 8 and set(line) <= {'.', '#'}, line
        rows.append(line)
        if len(rows) == 6:
            cur.append(rows)
            rows = []
    for name, imgs in ships.items():
        assert len(imgs) == 3, name
    return ships


def all_directions(base):
    imgs = list(base)
    imgs.append([r[::-1] for r in imgs[1]])        # 3 from 1
    imgs.append([r[::-1] for r in imgs[0]])        # 4 from 0
    for k in range(5, 8):
        imgs.append(imgs[8 - k][::-1])             # 5, 6, 7 from 3, 2, 1
    return imgs


WHERE = {0: 'along +x', 2: 'down the screen', 4: 'along -x', 6: 'up the screen'}


def emit(t):
    out = ['// The two torpedoes, one image per eighth of a turn. Made by tools/images/torpedoes.py from',
           '// tools/images/torpedoes_base.txt (headings 0, 32 and 64 drawn by hand); edit there and',
           '// regenerate. Rows 0..5 and columns 0..7 only: a torpedo is centred four pixels in from',
           '// the top-left corner, and the right half of a row never gets a bit.',
           '#include "data/images.hpp"', '#include "data/pixel_rows.hpp"', '',
           'namespace nd::data {', '', '// clang-format off']
    for name, table in (('left', 'TorpedoImagesLeft'), ('right', 'TorpedoImagesRight')):
        out.append(f'constinit const uint16_t {table}[8][8] = {{')
        for k, img in enumerate(all_directions(t[name])):
            note = f', {WHERE[k]}' if k in WHERE else ''
            out.append(f'  {{  // {k}: heading {32 * k}{note}')
            for row in img + ['........', '........']:
                out.append(f'    Row("{row}"),')
            out.append('  },')
        out.append('};')
        out.append('')
    out += ['// clang-format on', '', '}  // namespace nd::data']
    return '\n'.join(out) + '\n'


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    t = read_base(sys.argv[1])
    assert t['left'][0] == LEFT0 and t['right'][0] == RIGHT0, 'image 0 must stay as drawn'
    sys.stdout.write(emit(t))


if __name__ == '__main__':
    main()
