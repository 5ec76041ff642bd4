#!/usr/bin/env python3
# Fernwick artwork generator.
#
# Draws, from code only, the 22 wizard page pictures
#   resources/bitmaps/bitmap-<id>.png   (459 x 342, RGB)
# and the application icon
#   resources/icon/fernwick-<size>.png  (16 ... 256 px, RGBA),
# each also twice as large (bitmap-<id>@2x.png, fernwick-<size>@2x.png) for
# screens scaled above 96 dpi.
#
# Every page picture has three zones: a machine illustration on the left
# (x 0..111), the calm area behind the wizard's texts (x 118..458, y 0..296)
# and the band behind the wizard's buttons (y 297..341).  Shapes are drawn at
# SS times the final size and reduced with a Lanczos filter, which gives
# smooth, antialiased edges.
#
# The output is deterministic: no random numbers, no time stamps, PNGs saved
# without metadata and with a fixed compression level, so a run on the same
# Debian packages always writes the same bytes.
#
# Run:    /usr/bin/python3 resources/bitmaps/generate.py          (rewrites all files)
#         /usr/bin/python3 resources/bitmaps/generate.py --check  (draws into a temporary
#              folder and exits with 1 if any committed PNG differs or is missing)
# Needs:  python3-pil (scripts/bootstrap --artwork installs it)

import argparse
import os
import sys
import tempfile

# The drawing modules live beside this script; no bytecode caches in the source tree.
sys.dont_write_bytecode = True

from PIL import Image

from artwork.geometry import BAND_Y, ICON_SIZES, PIC_H, PIC_W, TEXT_X, rgb
from artwork.icon import draw_icon
from artwork.models import MODELS
from artwork.pictures import picture

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_DIR = os.path.normpath(os.path.join(HERE, '..', 'icon'))


# ---------------------------------------------------------------------------
# output

def save_png(img, path):
    # fixed compression, no optimisation pass and no metadata chunks
    img.save(path, format='PNG', optimize=False, compress_level=9)


def generate(bitmap_dir, icon_dir):
    os.makedirs(bitmap_dir, exist_ok=True)
    os.makedirs(icon_dir, exist_ok=True)
    written = []
    for key in sorted(MODELS):
        m = MODELS[key]
        for role, pid in zip(('main', 'turnon'), m['ids']):
            for k, suffix in ((1, ''), (2, '@2x')):
                path = os.path.join(bitmap_dir, 'bitmap-%d%s.png' % (pid, suffix))
                save_png(picture(m, role, k), path)
                written.append(path)
    for n in ICON_SIZES:
        for k, suffix in ((1, ''), (2, '@2x')):
            path = os.path.join(icon_dir, 'fernwick-%d%s.png' % (n, suffix))
            save_png(draw_icon(n, k), path)
            written.append(path)
    return written


def layout_problems(path, m, k=1):
    """Checks a page picture (drawn k times as large) against the layout the
    wizard relies on."""
    img = Image.open(path)
    if img.size != (PIC_W * k, PIC_H * k) or img.mode != 'RGB':
        return ['%s: %dx%d %s, expected %dx%d RGB' % (path, img.size[0], img.size[1], img.mode,
                                                     PIC_W * k, PIC_H * k)]
    problems = []
    band = rgb(m['band'])
    if m['exact']:
        colours = img.crop((0, BAND_Y * k, PIC_W * k, PIC_H * k)).getcolors(PIC_W * PIC_H * k * k)
        if colours != [((PIC_H - BAND_Y) * PIC_W * k * k, band)]:
            problems.append('%s: button band is not exactly %s' % (path, m['band']))
    text = rgb(m['text'])
    area = img.crop((TEXT_X * k, 0, PIC_W * k, BAND_Y * k))
    n = area.size[0] * area.size[1]
    for ch, want in enumerate(text):
        hist = area.getchannel(ch).histogram()
        mean = sum(v * c for v, c in enumerate(hist)) / n
        if abs(mean - want) > 4:
            problems.append('%s: text area channel %d averages %.1f, expected %d' % (path, ch, mean, want))
    return problems


def check():
    """Redraws everything into a temporary folder; fails when a committed
    file differs or is missing, or breaks the page layout."""
    bad = []
    with tempfile.TemporaryDirectory() as tmp:
        files = generate(os.path.join(tmp, 'bitmaps'), os.path.join(tmp, 'icon'))
        for f in files:
            name = os.path.basename(f)
            committed = os.path.join(ICON_DIR if name.startswith('fernwick-') else HERE, name)
            if not os.path.exists(committed):
                bad.append('missing: %s' % committed)
                continue
            with open(f, 'rb') as a, open(committed, 'rb') as b:
                if a.read() != b.read():
                    bad.append('differs from a fresh drawing: %s' % committed)
    for key in sorted(MODELS):
        for pid in MODELS[key]['ids']:
            for k, suffix in ((1, ''), (2, '@2x')):
                path = os.path.join(HERE, 'bitmap-%d%s.png' % (pid, suffix))
                if os.path.exists(path):
                    bad += layout_problems(path, MODELS[key], k)
    for n in ICON_SIZES:
        for k, suffix in ((1, ''), (2, '@2x')):
            path = os.path.join(ICON_DIR, 'fernwick-%d%s.png' % (n, suffix))
            if os.path.exists(path):
                im = Image.open(path)
                if im.size != (n * k, n * k) or im.mode != 'RGBA':
                    bad.append('%s: %dx%d %s, expected %dx%d RGBA' % (path, im.size[0], im.size[1],
                                                                     im.mode, n * k, n * k))
    for line in bad:
        print(line)
    print('%d files checked: %s' % (len(files), 'all up to date' if not bad else '%d problems' % len(bad)))
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description='Draws the wizard page pictures and the application icon.')
    ap.add_argument('--check', action='store_true',
                    help='draw into a temporary folder and compare with the files in the repository')
    ap.add_argument('--out', help='write the pictures into this folder instead (icons into OUT/icon)')
    args = ap.parse_args()
    if args.check:
        sys.exit(check())
    if args.out:
        generate(args.out, os.path.join(args.out, 'icon'))
    else:
        generate(HERE, ICON_DIR)


if __name__ == '__main__':
    main()
