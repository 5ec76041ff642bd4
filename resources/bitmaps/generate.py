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
import math
import os
import sys
import tempfile

from PIL import Image, ImageChops, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_DIR = os.path.normpath(os.path.join(HERE, '..', 'icon'))

PIC_W, PIC_H = 459, 342
PANEL_W = 112          # machine illustration: x 0 .. PANEL_W-1
TEXT_X = 118           # the wizard's texts start here
BAND_Y = 297           # button band: y BAND_Y .. PIC_H-1
SS = 4                 # supersampling factor of the page pictures
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)

# Highlight colour of the "hold this" rings and arrows.
AMBER = (255, 184, 28)
INK = (30, 26, 22)


# ---------------------------------------------------------------------------
# colours and geometry helpers

def rgba(c):
    if isinstance(c, str):
        s = c.lstrip('#')
        v = tuple(int(s[i:i + 2], 16) for i in range(0, len(s), 2))
        return v if len(v) == 4 else v + (255,)
    return tuple(c) if len(c) == 4 else tuple(c) + (255,)


def rgb(c):
    return rgba(c)[:3]


def mix(a, b, t):
    a, b = rgba(a), rgba(b)
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


def shade(c, t):
    """t > 0 mixes towards white, t < 0 towards black."""
    return mix(c, (255, 255, 255), t) if t >= 0 else mix(c, (0, 0, 0), -t)


def stop_colour(stops, t):
    if t <= stops[0][0]:
        return stops[0][1]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 1.0)
    return stops[-1][1]


def rounded_poly(pts, radii):
    """Polygon with rounded corners.  A positive radius rounds the corner, a
    negative one cuts it straight (chamfer) that far along both edges."""
    n = len(pts)
    if not isinstance(radii, (list, tuple)):
        radii = [radii] * n
    out = []
    for i in range(n):
        px, py = pts[i]
        r = radii[i]
        if not r:
            out.append((px, py))
            continue
        ax, ay = pts[i - 1]
        bx, by = pts[(i + 1) % n]
        ux, uy = ax - px, ay - py
        vx, vy = bx - px, by - py
        lu, lv = math.hypot(ux, uy), math.hypot(vx, vy)
        if lu < 1e-9 or lv < 1e-9:
            out.append((px, py))
            continue
        ux, uy, vx, vy = ux / lu, uy / lu, vx / lv, vy / lv
        ang = math.acos(max(-1.0, min(1.0, ux * vx + uy * vy)))
        if ang < 1e-3 or ang > math.pi - 1e-3:
            out.append((px, py))
            continue
        tmax = min(lu, lv) * 0.5
        if r < 0:
            t = min(-r, tmax)
            out += [(px + ux * t, py + uy * t), (px + vx * t, py + vy * t)]
            continue
        t = r / math.tan(ang / 2)
        if t > tmax:
            t = tmax
            r = t * math.tan(ang / 2)
        t1 = (px + ux * t, py + uy * t)
        t2 = (px + vx * t, py + vy * t)
        bxn, byn = ux + vx, uy + vy
        lb = math.hypot(bxn, byn)
        d = r / math.sin(ang / 2)
        cx, cy = px + bxn / lb * d, py + byn / lb * d
        a1 = math.atan2(t1[1] - cy, t1[0] - cx)
        a2 = math.atan2(t2[1] - cy, t2[0] - cx)
        da = a2 - a1
        while da > math.pi:
            da -= 2 * math.pi
        while da < -math.pi:
            da += 2 * math.pi
        steps = max(3, int(abs(da) * max(6.0, r * 3)))
        for k in range(steps + 1):
            a = a1 + da * k / steps
            out.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return out


def rect_pts(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def bezier(p0, p1, p2, p3, n=28):
    out = []
    for k in range(n + 1):
        t = k / n
        u = 1 - t
        out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return out


# ---------------------------------------------------------------------------
# drawing surface

class Grad:
    """Linear gradient along the x or y axis, in user coordinates."""

    def __init__(self, a, b, stops, axis='y'):
        self.a, self.b, self.axis = a, b, axis
        self.stops = [(t, rgba(c)) for t, c in stops]

    def render(self, cv, bbox):
        x0, y0, x1, y1 = bbox
        span = (self.b - self.a) or 1e-9
        if self.axis == 'y':
            n = y1 - y0
            vals = [cv.uy(y0 + i + 0.5) for i in range(n)]
        else:
            n = x1 - x0
            vals = [cv.ux(x0 + i + 0.5) for i in range(n)]
        cols = [stop_colour(self.stops, (v - self.a) / span) for v in vals]
        if self.axis == 'y':
            strip = Image.new('RGBA', (1, n))
            strip.putdata(cols)
            return strip.resize((x1 - x0, n), Image.NEAREST)
        strip = Image.new('RGBA', (n, 1))
        strip.putdata(cols)
        return strip.resize((n, y1 - y0), Image.NEAREST)


class Canvas:
    """An RGBA image drawn at ss times its nominal size.  A transform
    (ox, oy, s) maps user coordinates to nominal pixels: x * s + ox."""

    def __init__(self, w, h, ss=SS):
        self.w, self.h, self.ss = w, h, ss
        self.size = (int(round(w * ss)), int(round(h * ss)))
        self.img = Image.new('RGBA', self.size, (0, 0, 0, 0))
        self.tf = (0.0, 0.0, 1.0)

    # coordinates
    def X(self, x):
        return (self.tf[0] + x * self.tf[2]) * self.ss

    def Y(self, y):
        return (self.tf[1] + y * self.tf[2]) * self.ss

    def P(self, p):
        return (self.X(p[0]), self.Y(p[1]))

    def L(self, v):
        return v * self.tf[2] * self.ss

    def ux(self, dx):
        return (dx / self.ss - self.tf[0]) / self.tf[2]

    def uy(self, dy):
        return (dy / self.ss - self.tf[1]) / self.tf[2]

    # masks
    def blank(self):
        return Image.new('L', self.size, 0)

    def poly(self, pts):
        m = self.blank()
        ImageDraw.Draw(m).polygon([self.P(p) for p in pts], fill=255)
        return m

    def rect(self, x0, y0, x1, y1, r=0):
        return self.poly(rounded_poly(rect_pts(x0, y0, x1, y1), r) if r else rect_pts(x0, y0, x1, y1))

    def ellipse(self, cx, cy, rx, ry=None):
        ry = rx if ry is None else ry
        m = self.blank()
        ImageDraw.Draw(m).ellipse([self.X(cx - rx), self.Y(cy - ry), self.X(cx + rx), self.Y(cy + ry)], fill=255)
        return m

    def ring(self, cx, cy, r, w):
        return m_minus(self.ellipse(cx, cy, r + w / 2), self.ellipse(cx, cy, max(0.01, r - w / 2)))

    def stroke(self, pts, w, closed=False, caps=True):
        m = self.blank()
        d = ImageDraw.Draw(m)
        dp = [self.P(p) for p in pts]
        if closed:
            dp = dp + [dp[0], dp[1]]
        wd = max(1, int(round(self.L(w))))
        d.line(dp, fill=255, width=wd, joint='curve')
        if caps and not closed:
            r = self.L(w) / 2
            for (x, y) in (dp[0], dp[-1]):
                d.ellipse([x - r, y - r, x + r, y + r], fill=255)
        return m

    def shift(self, m, dx, dy):
        out = self.blank()
        out.paste(m, (int(round(self.L(dx))), int(round(self.L(dy)))))
        return out

    def blur(self, m, r):
        return m.filter(ImageFilter.GaussianBlur(self.L(r)))

    def full(self):
        return Image.new('L', self.size, 255)

    # painting
    def paint(self, mask, fill, opacity=1.0):
        bbox = mask.getbbox()
        if bbox is None:
            return
        m = mask.crop(bbox)
        if isinstance(fill, Grad):
            src = fill.render(self, bbox)
        else:
            src = Image.new('RGBA', m.size, rgba(fill))
        a = ImageChops.multiply(m, src.getchannel('A'))
        if opacity != 1.0:
            a = a.point(lambda v, o=opacity: int(v * o + 0.5))
        src.putalpha(a)
        self.img.alpha_composite(src, dest=bbox[:2])

    def layer(self, other, mask=None):
        """Composites another canvas of the same size, optionally clipped."""
        src = other.img
        if mask is not None:
            src = src.copy()
            src.putalpha(ImageChops.multiply(src.getchannel('A'), mask))
        self.img.alpha_composite(src)


def m_and(a, b):
    return ImageChops.multiply(a, b)


def m_or(a, b):
    return ImageChops.lighter(a, b)


def m_minus(a, b):
    return ImageChops.subtract(a, b)


# ---------------------------------------------------------------------------
# the machine models

LORVANE_BODY = ('#FFFFFF', '#EEF1F4', '#C3CCD4')
LORVANE_SILVER = ('#FAFAFC', '#E2E2E8', '#B2B0BB')
ESTRELLE_BODY = ('#FFFDF8', '#F3EDE4', '#CFC3B3')


def lorvane(**kw):
    m = dict(brand='L', body=LORVANE_BODY, r_top=11, r_top_r=9, r_in=6, r_head=2.5, r_bed=4.5,
             bed_h=8, bed_d=6, arm_h=22, head_x=3, head_w=22, head_gap=15, pillar_w=26,
             pillar_slant=3, top_arch=1.6, arm_arch=2.5, lid_h=2.6, panel='#DCE2E7',
             button='round', wheel=('#E9EDF0', '#9AA5AE'), deco=('swoosh',))
    m.update(kw)
    return m


def estrelle(**kw):
    m = dict(brand='E', body=ESTRELLE_BODY, r_top=-5, r_top_r=-3, r_in=2.5, r_head=-1.2, r_bed=-2.2,
             bed_h=8, bed_d=6, arm_h=21, head_x=3, head_w=21, head_gap=15, pillar_w=27,
             pillar_slant=5, top_arch=0, arm_arch=0, lid_h=2.4, panel='#3A3838',
             button='square', wheel=('#E4434F', '#8E0F1E'), head_slope=1.6, deco=('stripe',))
    m.update(kw)
    return m


MODELS = {
    # LORVANE MIRALO ARC, also shown for unknown models: compact, teal arc,
    # small backlit display on the arm, stitch chart.
    'A': lorvane(
        ids=(507, 508), band='#45545E', text='#FFFFFF', exact=True,
        W=98, H=76, accent='#12A89C', accent2='#0B7A72', thread='#E8743B',
        backdrop=('#7C909C', '#3F4D57'), glow='#C4DCE6', lines='#D8ECF2',
        screen=dict(at='arm', x=12, y=4.5, w=21, h=9.5, kind='lcd'), chart=True,
        buttons=[['start', 'reverse'], ['needle', 'tieoff']], held=('needle', 'reverse'),
        deco=('swoosh',)),
    # ESTRELLE TALMIRA ORIEL: angular, warm white, red lines, touch screen on the arm.
    'B': estrelle(
        ids=(509, 512), band='#D40028', text='#FFFFFF', exact=True,
        W=100, H=80, accent='#D40028', accent2='#8E0019', thread='#2E6FB7',
        backdrop=('#D3CAC2', '#978A80'), glow='#FFF6EE', lines='#FFFFFF',
        screen=dict(at='arm', x=17, y=3.5, w=26, h=14.5, kind='touch'),
        buttons=[['start', 'reverse', 'needle'], ['tieoff', 'foot', 'cut']], held=('needle', 'tieoff'),
        deco=('stripe', 'head_dark')),
    # LORVANE MIRALO 2.0: pearl white, magenta swoosh, touch screen in the pillar.
    'C': lorvane(
        ids=(510, 511), band='#D10862', text='#FFFFFF', exact=True,
        W=100, H=80, accent='#D10862', accent2='#8E0543', thread='#3D9BD9',
        backdrop=('#F0E2E9', '#C79FB2'), glow='#FFFFFF', lines='#FFFFFF',
        screen=dict(at='pillar', x=3, y=4, w=20, h=24, kind='touch'),
        buttons=[['start'], ['reverse', 'needle']], held=('reverse',),
        deco=('swoosh', 'wheel_accent')),
    # ESTRELLE TALMIRA FENNA: small and simple, dial and small display.
    'D': estrelle(
        ids=(501, 500), band='#D40028', text='#FFFFFF', exact=True,
        W=94, H=72, bed_h=8, arm_h=20, pillar_w=26, head_w=20, head_gap=14,
        accent='#D40028', accent2='#8E0019', thread='#F2C12E',
        backdrop=('#8C2A33', '#3B0F15'), glow='#FF8A8A', lines='#FFB0B0',
        screen=dict(at='pillar', x=4, y=3.5, w=18, h=8.5, kind='lcd'), dial=dict(x=13, y=21, r=5.2),
        chart=True, buttons=[['reverse', 'needle']], held=('reverse', 'needle'),
        deco=('bed_stripe', 'arm_line')),
    # LORVANE MIRALO VELIN: embroidery machine with embroidery unit and hoop, violet.
    'E': lorvane(
        ids=(502, 217), band='#000000', text='#D0C7D3', exact=True,
        bed_x0=21, W=84, H=80, head_w=20, head_x=3, pillar_w=27, arm_h=22,
        accent='#8A4FC2', accent2='#5A2C88', thread='#E04F8F',
        backdrop=('#5D4C70', '#241B2E'), glow='#B49AD0', lines='#D9C6EE',
        screen=dict(at='pillar', x=2.5, y=3.5, w=22, h=27, kind='touch_emb'),
        buttons=[['start', 'needle'], ['cut', 'foot']], held=('start', 'needle'),
        emb=dict(x0=0, x1=31, h=14, d=7, hoop_w=36, hoop_dx=4, back=5, front=4.5, fabric='#FBF7EF'),
        deco=('swoosh',)),
    # LORVANE MIRALO TESSA: silver two-tone top, plum accent, tall screen.
    'F': lorvane(
        ids=(503, 504), band='#000000', text='#CAC5CD', exact=True,
        body=LORVANE_SILVER, W=100, H=84, arm_h=24, head_gap=16, pillar_w=27,
        accent='#8C4A86', accent2='#5B2A57', thread='#37B08A',
        backdrop=('#4D4652', '#1E1B21'), glow='#9A8DA3', lines='#C8B8D2',
        screen=dict(at='pillar', x=3, y=4, w=21, h=30, kind='touch'),
        buttons=[['start', 'reverse'], ['needle', 'tieoff'], ['foot', 'cut']], held=('reverse', 'needle'),
        top_band=dict(h=8, col=('#D6D4DC', '#A9A6B2')), deco=('stripe_thin', 'wheel_accent')),
    # ESTRELLE TALMIRA ORIEL CRESTA: top model, graphite upper arm, large dark screen.
    'G': estrelle(
        ids=(228, 230), band='#000000', text='#D0C7D3', exact=False,
        W=104, H=88, arm_h=25, head_w=22, head_gap=17, pillar_w=30, pillar_slant=6,
        accent='#E0142E', accent2='#8E0019', thread='#F0F0F0',
        backdrop=('#3E3A40', '#121113'), glow='#B23A48', lines='#FF6A7A',
        screen=dict(at='pillar', x=2.5, y=3, w=25, h=33, kind='touch_dark'),
        buttons=[['start', 'reverse', 'needle'], ['tieoff', 'foot', 'cut']], held=('needle', 'tieoff'),
        top_band=dict(h=11, col=('#5A585E', '#2C2B2F')), wheel=('#F2F3F5', '#8D949B'),
        deco=('arm_line', 'head_dark', 'light_strip')),
    # LORVANE MIRALO VELIN MAX: large embroidery machine, long arm, wide screen.
    'H': lorvane(
        ids=(223, 225), band='#000000', text='#D1D1D1', exact=False,
        bed_x0=18, W=90, H=86, arm_h=23, head_w=20, head_x=3, head_gap=16, pillar_w=24,
        accent='#1A9BC4', accent2='#0F6A88', thread='#F28C28',
        backdrop=('#5C6166', '#1F2123'), glow='#9FC9D9', lines='#CFE6EE',
        screen=dict(at='arm', x=7, y=3.5, w=38, h=15, kind='touch_emb'),
        buttons=[['start', 'needle'], ['cut', 'foot']], held=('needle', 'cut'),
        emb=dict(x0=0, x1=29, h=15, d=8, hoop_w=48, hoop_dx=9, back=6, front=5, fabric='#F5F2EA'),
        deco=('swoosh', 'wheel_accent')),
    # LORVANE MIRALO 2.5: violet, wide screen in the pillar, lilac lid band.
    'I': lorvane(
        ids=(231, 232), band='#000000', text='#CAC5CD', exact=True,
        W=100, H=82, arm_h=23, pillar_w=29, head_w=21,
        accent='#6B3FA6', accent2='#45237A', thread='#EFC63A',
        backdrop=('#CFC6D8', '#8E82A0'), glow='#FFFFFF', lines='#FFFFFF',
        screen=dict(at='pillar', x=2.5, y=4, w=24, h=20, kind='touch'),
        buttons=[['start', 'reverse', 'needle'], ['tieoff', 'foot']], held=('start', 'reverse'),
        top_band=dict(h=6, col=('#B9A6D6', '#8568B3')), deco=('swoosh', 'wheel_accent')),
    # ESTRELLE TALMIRA FENNA PLUS: FENNA with a larger display and a red arm panel.
    'J': estrelle(
        ids=(505, 506), band='#D40028', text='#FFFFFF', exact=False,
        W=98, H=76, arm_h=21, head_w=21, pillar_w=27,
        accent='#D40028', accent2='#8E0019', thread='#1F9E7A',
        backdrop=('#4A4140', '#1D1918'), glow='#C2525C', lines='#FF8A94',
        screen=dict(at='pillar', x=3.5, y=3.5, w=20, h=12, kind='lcd'), dial=dict(x=13.5, y=27, r=5.0),
        chart=True, buttons=[['start', 'reverse'], ['needle', 'tieoff']], held=('reverse', 'needle'),
        deco=('arm_panel', 'bed_stripe')),
    # ESTRELLE TALMIRA FENNA CRESTA: rose-berry accent, graphite head panel, touch screen.
    'K': estrelle(
        ids=(233, 234), band='#000000', text='#CBB4BE', exact=False,
        W=100, H=80, arm_h=22, head_w=21, pillar_w=28,
        accent='#B3306C', accent2='#741A45', thread='#7FC4E8',
        backdrop=('#76566A', '#2C1C26'), glow='#D895B5', lines='#F1C6DA',
        screen=dict(at='pillar', x=3, y=3.5, w=22, h=24, kind='touch'),
        buttons=[['start', 'reverse', 'needle'], ['tieoff', 'foot']], held=('needle', 'tieoff'),
        wheel=('#C9587F', '#6A1A3A'), deco=('stripe', 'head_dark', 'bed_stripe')),
}


class Geo:
    """Derived coordinates of a machine.  User units are about one final
    pixel; y grows downwards and the floor is y = 0."""

    def __init__(self, m):
        self.bx0 = m.get('bed_x0', 0.0)
        self.bx1 = self.bx0 + m['W']
        self.T = -m['H']
        self.bh, self.bd = m['bed_h'], m['bed_d']
        self.ah = m['arm_h']
        self.hx0 = self.bx0 + m['head_x']
        self.hx1 = self.hx0 + m['head_w']
        self.px1 = self.bx1 - 1.0
        self.px0 = self.px1 - m['pillar_w']
        self.yf = -self.bh                      # front edge of the bed's top face
        self.yb = -self.bh - self.bd            # back edge of the bed's top face
        self.yp = -self.bh - self.bd * 0.45     # needle plate
        self.HB = self.yp - m['head_gap']       # bottom of the head
        self.PB = -self.bh - self.bd * 0.55     # where the pillar stands
        self.xn = self.hx0 + m['head_w'] * 0.42  # needle
        self.xmin = m['emb']['x0'] if m.get('emb') else self.bx0
        self.xmax = self.bx1 + 4.6
        self.spool_top = self.T - m['lid_h'] - 13.5


# ---------------------------------------------------------------------------
# machine parts

def chrome(a, b, axis='x'):
    return Grad(a, b, [(0, '#7E8991'), (0.35, '#F5F8FA'), (0.6, '#C9D0D6'), (1, '#6F7A83')], axis)


def draw_button(cv, m, x, y, r, name):
    round_ = m['button'] == 'round'
    if name == 'start':
        base = m['accent'] if m['brand'] == 'L' else '#39A45A'
        r = r * 1.12
        top, bot = shade(base, 0.25), shade(base, -0.2)
    else:
        dark_panel = 'head_dark' in m['deco']
        top, bot = ('#6A6A6C', '#2E2E30') if dark_panel else ('#FFFFFF', '#C9D0D6')
    sh = cv.ellipse(x, y + 0.35, r) if round_ else cv.rect(x - r, y - r + 0.35, x + r, y + r + 0.35, r * 0.45)
    cv.paint(cv.blur(sh, 0.3), (0, 0, 0), 0.45)
    k = cv.ellipse(x, y, r) if round_ else cv.rect(x - r, y - r, x + r, y + r, r * 0.45)
    cv.paint(k, Grad(y - r, y + r, [(0, top), (1, bot)]))
    cv.paint(m_minus(k, cv.shift(k, 0, 0.4)), (255, 255, 255), 0.5)
    # a tiny pictogram dot/bar so the keys do not look blank
    glyph = '#FFFFFF' if name == 'start' or 'head_dark' in m['deco'] else '#5D6870'
    if name == 'start':
        g = cv.poly([(x - r * 0.3, y - r * 0.42), (x + r * 0.45, y), (x - r * 0.3, y + r * 0.42)])
    elif name == 'reverse':
        g = cv.stroke([(x + r * 0.35, y - r * 0.35), (x - r * 0.3, y - r * 0.35), (x - r * 0.3, y + r * 0.4)], r * 0.22)
    elif name == 'needle':
        g = cv.stroke([(x, y - r * 0.5), (x, y + r * 0.45)], r * 0.22)
    else:
        g = cv.ellipse(x, y, r * 0.22)
    cv.paint(g, glyph, 0.9)
    return (x, y, r)


def draw_screen(cv, m, x0, y0, x1, y1, kind, on):
    bez = cv.rect(x0, y0, x1, y1, 1.4)
    cv.paint(cv.blur(cv.shift(bez, 0, 0.4), 0.4), (0, 0, 0), 0.35)
    cv.paint(bez, Grad(y0, y1, [(0, '#454C53'), (1, '#14171A')]))
    g0x, g0y, g1x, g1y = x0 + 0.9, y0 + 0.9, x1 - 0.9, y1 - 0.9
    glass = cv.rect(g0x, g0y, g1x, g1y, 0.5)
    w, h = g1x - g0x, g1y - g0y
    acc = m['accent']
    if not on:
        cv.paint(glass, Grad(g0y, g1y, [(0, '#2D343B'), (1, '#0C0F12')]))
    elif kind == 'lcd':
        cv.paint(glass, Grad(g0y, g1y, [(0, '#D9EEE6'), (1, '#A7CFC3')]))
        ink = '#22433C'
        # two seven-segment-like digits and a zigzag stitch
        dw = min(h * 0.45, w * 0.16)
        for i in range(2):
            dx = g0x + 1.0 + i * (dw + 0.8)
            cv.paint(m_minus(cv.rect(dx, g0y + 1.0, dx + dw, g1y - 1.0, 0.2),
                             cv.rect(dx + 0.5, g0y + 1.6, dx + dw - 0.5, g1y - 1.6)), ink, 0.85)
            cv.paint(cv.rect(dx, (g0y + g1y) / 2 - 0.22, dx + dw, (g0y + g1y) / 2 + 0.22), ink, 0.85)
        zx0 = g0x + 2 * (dw + 0.8) + 1.6
        n = 5
        pts = [(zx0 + (g1x - 1.2 - zx0) * i / n, g0y + 1.2 if i % 2 else g1y - 1.2) for i in range(n + 1)]
        cv.paint(cv.stroke(pts, 0.45), ink, 0.9)
    else:
        dark = kind == 'touch_dark'
        bg = ('#27313A', '#131A20') if dark else ('#F6F8FA', '#DCE3E9')
        cv.paint(glass, Grad(g0y, g1y, [(0, bg[0]), (1, bg[1])]))
        clip = glass
        hb = max(1.4, h * 0.12)
        cv.paint(m_and(cv.rect(g0x, g0y, g1x, g0y + hb), clip), acc)
        # preview field on the left, tiles on the right
        wide = w > h * 1.3
        pw = w * (0.46 if wide else 0.52)
        ph = (h - hb) * (0.8 if wide else 0.5)
        prx0, pry0 = g0x + 0.8, g0y + hb + 0.8
        prev = cv.rect(prx0, pry0, prx0 + pw, pry0 + ph, 0.4)
        cv.paint(prev, '#3A4650' if dark else '#FFFFFF')
        if kind == 'touch_emb':
            draw_flower(cv, m, prx0 + pw / 2, pry0 + ph / 2, min(pw, ph) * 0.36, 1.0)
        else:
            n = 7
            pts = [(prx0 + 1 + (pw - 2) * i / n, pry0 + ph * (0.3 if i % 2 else 0.7)) for i in range(n + 1)]
            cv.paint(cv.stroke(pts, 0.45), m['thread'], 1.0)
        tile = '#4A5864' if dark else '#E6EBEF'
        if wide:
            cols, rows = 3, 2
            tx0, ty0, tx1, ty1 = prx0 + pw + 0.8, pry0, g1x - 0.8, pry0 + ph
        else:
            cols, rows = 3, 2 if h < 24 else 3
            tx0, ty0, tx1, ty1 = prx0, pry0 + ph + 0.8, g1x - 0.8, g1y - 0.8
            # a narrow column of tiles beside the preview
            for j in range(2):
                cy0 = pry0 + j * (ph / 2)
                cv.paint(cv.rect(prx0 + pw + 0.8, cy0 + 0.2, g1x - 0.8, cy0 + ph / 2 - 0.5, 0.3),
                         acc if j == 0 else tile, 0.9 if j == 0 else 1.0)
        tw = (tx1 - tx0 - (cols - 1) * 0.6) / cols
        th = (ty1 - ty0 - (rows - 1) * 0.6) / rows
        for r_ in range(rows):
            for c_ in range(cols):
                tx = tx0 + c_ * (tw + 0.6)
                ty = ty0 + r_ * (th + 0.6)
                sel = (r_ == 0 and c_ == 1)
                cv.paint(cv.rect(tx, ty, tx + tw, ty + th, 0.3), shade(acc, 0.55) if sel else tile)
                if th > 1.6 and tw > 2.0:
                    zz = [(tx + tw * 0.2, ty + th * 0.65), (tx + tw * 0.4, ty + th * 0.35),
                          (tx + tw * 0.6, ty + th * 0.65), (tx + tw * 0.8, ty + th * 0.35)]
                    cv.paint(cv.stroke(zz, 0.3), '#B9C6D0' if dark else '#6B7B88', 0.9)
    # glass reflection
    refl = m_and(cv.poly([(g0x, g0y), (g0x + w * 0.55, g0y), (g0x + w * 0.2, g1y), (g0x, g1y)]), glass)
    cv.paint(refl, (255, 255, 255), 0.07 if on else 0.10)


def draw_flower(cv, m, cx, cy, r, flat):
    """A small embroidered flower; flat < 1 squashes it for a hoop seen at an angle."""
    acc = m['accent']
    for i in range(2):
        a = math.radians(200 + i * 140)
        lx, ly = cx + math.cos(a) * r * 1.15, cy + math.sin(a) * r * 1.15 * flat + r * 0.6 * flat
        cv.paint(cv.ellipse(lx, ly, r * 0.55, r * 0.28 * flat + 0.15), '#4E9A52')
    for i in range(5):
        a = math.radians(-90 + i * 72)
        px, py = cx + math.cos(a) * r * 0.62, cy + math.sin(a) * r * 0.62 * flat
        cv.paint(cv.ellipse(px, py, r * 0.5, r * 0.5 * flat), shade(acc, 0.15 if i % 2 else -0.05))
    cv.paint(cv.ellipse(cx, cy, r * 0.32, r * 0.32 * flat), '#F4C542')


def draw_emb_unit(cv, m, g):
    """Embroidery unit on the left: a low box with a carriage on its top."""
    e = m['emb']
    hi, mid, lo = m['body']
    x0, x1, uh, ud = e['x0'], e['x1'], e['h'], e['d']
    top = cv.poly(rounded_poly([(x0 + 2.2, -uh - ud), (x1 - 0.6, -uh - ud), (x1, -uh), (x0, -uh)], [2.2, 1, 0, 0]))
    cv.paint(top, Grad(-uh - ud, -uh, [(0, shade(mid, -0.10)), (1, shade(hi, -0.02))]))
    fpts = rounded_poly(rect_pts(x0, -uh, x1, 0), [1, 0.5, 1.5, 4])
    front = cv.poly(fpts)
    cv.paint(front, Grad(-uh, 0, [(0, shade(mid, -0.05)), (1, shade(lo, -0.08))]))
    cv.paint(m_minus(front, cv.shift(front, 0, 0.6)), (255, 255, 255), 0.85)
    cv.paint(m_and(cv.stroke(fpts, 0.9, closed=True), front), shade(lo, -0.3), 0.6)
    # rail in the top face and a grip recess and accent line on the front
    cv.paint(cv.rect(x0 + 3, -uh - ud * 0.62, x1 - 2, -uh - ud * 0.38, 0.3), '#4A525A', 0.85)
    grip = cv.rect(x0 + 4, -uh * 0.72, x0 + 13, -uh * 0.48, 1.0)
    cv.paint(grip, shade(lo, -0.2), 0.7)
    cv.paint(m_minus(grip, cv.shift(grip, 0, 0.5)), (0, 0, 0), 0.3)
    cv.paint(cv.rect(x0 + 3, -uh * 0.30, x1 - 3, -uh * 0.30 + 0.9, 0.3), m['accent'], 0.95)
    cv.paint(cv.rect(x0 + 1.5, -1.0, x1 - 1.0, 0), '#3A3F44')


def draw_hoop(cv, m, g):
    """Hoop with fabric and an embroidered motif, held by the carriage arm."""
    e = m['emb']
    xc = g.xn + e['hoop_dx']
    hw = e['hoop_w']
    yb, yf = g.yb - e['back'], g.yf + e['front']
    x0, x1 = xc - hw / 2, xc + hw / 2
    uh, ud = e['h'], e['d']
    # carriage block on the unit's rail and its arm reaching to the hoop
    cy0 = -uh - ud * 0.5
    carm = cv.rect(e['x1'] - 9, yb - 1.2, x0 + 4, yb + 1.6, 0.7)
    cv.paint(cv.blur(cv.shift(carm, 0.3, 0.8), 0.5), (0, 0, 0), 0.3)
    cv.paint(carm, Grad(yb - 1.2, yb + 1.6, [(0, '#8A939B'), (1, '#4E565E')]))
    blk = cv.rect(e['x1'] - 10, cy0 - 3.2, e['x1'] - 3, cy0 + 1.2, 0.8)
    cv.paint(cv.blur(cv.shift(blk, 0.3, 0.8), 0.5), (0, 0, 0), 0.35)
    cv.paint(blk, Grad(cy0 - 3.2, cy0 + 1.2, [(0, '#6E777F'), (1, '#3C434A')]))
    cv.paint(cv.rect(e['x1'] - 10, cy0 - 3.2, e['x1'] - 3, cy0 - 2.3, 0.5), m['accent'])
    # the hoop
    rr = min(4.5, (yf - yb) / 2)
    fpts = rounded_poly(rect_pts(x0, yb, x1, yf), rr)
    cv.paint(cv.blur(cv.rect(x0 + 0.5, yb + 1.2, x1 + 0.5, yf + 1.2, rr), 0.9), (0, 0, 0), 0.4)
    frame = cv.poly(fpts)
    cv.paint(frame, Grad(yb, yf, [(0, '#D3D9DE'), (0.5, '#EEF1F3'), (1, '#A3AEB7')]))
    cv.paint(m_and(cv.stroke(fpts, 0.7, closed=True), frame), '#5F6B76', 0.7)
    ipts = rounded_poly(rect_pts(x0 + 2.0, yb + 1.3, x1 - 2.0, yf - 1.5), max(0.5, rr - 1.4))
    inner = cv.poly(ipts)
    cv.paint(inner, Grad(yb, yf, [(0, shade(e['fabric'], -0.07)), (1, e['fabric'])]))
    cv.paint(m_minus(inner, cv.shift(inner, 0, 0.6)), (0, 0, 0), 0.22)
    cv.paint(cv.stroke(ipts, 0.35, closed=True), '#7F8B96', 0.5)
    fx = xc + hw * 0.22
    fy = (yb + yf) / 2 + 0.2
    draw_flower(cv, m, fx, fy, min(4.2, hw * 0.1), 0.45)
    # a few running stitches around the motif
    for i in range(14):
        a0 = math.radians(i * 360 / 14)
        a1 = a0 + math.radians(13)
        rx, ry = hw * 0.17, (yf - yb) * 0.32
        cv.paint(cv.stroke([(fx + math.cos(a0) * rx, fy + math.sin(a0) * ry),
                            (fx + math.cos(a1) * rx, fy + math.sin(a1) * ry)], 0.35), m['thread'], 0.8)
    # clamp lever in the accent colour on the front of the frame
    cv.paint(cv.rect(x1 - 9.5, yf - 1.0, x1 - 4.0, yf + 0.9, 0.6), Grad(yf - 1, yf + 0.9, [(0, shade(m['accent'], 0.2)),
                                                                                        (1, m['accent2'])]))


def draw_spool(cv, m, g, sx):
    base = g.T - m['lid_h'] + 0.7
    th = m['thread']
    cv.paint(cv.blur(cv.ellipse(sx + 0.5, base, 5, 1.0), 0.6), (0, 0, 0), 0.25)
    cv.paint(cv.stroke([(sx, base - 9.5), (sx, base - 13.5)], 0.9), chrome(sx - 0.45, sx + 0.45))
    cv.paint(cv.rect(sx - 4.2, base - 1.3, sx + 4.2, base, 0.4), Grad(sx - 4.2, sx + 4.2,
             [(0, '#B8C0C7'), (0.35, '#F4F6F8'), (1, '#8D969E')], 'x'))
    body = cv.rect(sx - 3.4, base - 10.2, sx + 3.4, base - 1.2, 0.3)
    cv.paint(body, Grad(sx - 3.4, sx + 3.4, [(0, shade(th, -0.35)), (0.35, shade(th, 0.25)), (1, shade(th, -0.45))], 'x'))
    y = base - 9.8
    while y < base - 1.5:
        cv.paint(m_and(cv.rect(sx - 3.4, y, sx + 3.4, y + 0.25), body), shade(th, -0.5), 0.25)
        y += 0.8
    cv.paint(cv.rect(sx - 4.2, base - 11.4, sx + 4.2, base - 10.1, 0.4), Grad(sx - 4.2, sx + 4.2,
             [(0, '#B8C0C7'), (0.35, '#F4F6F8'), (1, '#8D969E')], 'x'))
    return base


def draw_floor_shadow(cv, m):
    g = Geo(m)
    cx = (g.xmin + g.bx1) / 2 + 2
    cv.paint(cv.blur(cv.ellipse(cx, 0.8, (g.bx1 - g.xmin) * 0.58, 3.4), 2.6), (0, 0, 0), 0.55)
    cv.paint(cv.blur(cv.rect(g.xmin + 1, -1.0, g.bx1 + 1.5, 1.1, 1), 0.8), (0, 0, 0), 0.55)


def draw_machine(cv, m, screen_on=True):
    """Draws the machine in user coordinates; returns anchor points for
    the highlight overlay."""
    g = Geo(m)
    hi, mid, lo = m['body']
    edge = shade(lo, -0.35)
    anchors = {'buttons': {}}
    T, ah = g.T, m['arm_h']

    # bed: top face and front face
    rb = m['r_bed']
    top = cv.poly(rounded_poly([(g.bx0 + 1.6, g.yb), (g.bx1 - 1.0, g.yb), (g.bx1, g.yf), (g.bx0, g.yf)],
                               [abs(rb) * 0.8 if rb > 0 else rb * 0.5, 1, 0, 0]))
    cv.paint(top, Grad(g.yb, g.yf, [(0, shade(mid, -0.05)), (1, hi)]))
    front_pts = rounded_poly(rect_pts(g.bx0, g.yf, g.bx1, 0), [1.2 if rb > 0 else -0.8, 0.6, 1.5, rb])
    front = cv.poly(front_pts)
    cv.paint(front, Grad(g.yf, 0, [(0, mid), (1, lo)]))
    cv.paint(m_and(cv.stroke(front_pts, 0.8, closed=True), front), edge, 0.45)
    cv.paint(m_minus(front, cv.shift(front, 0, 0.6)), (255, 255, 255), 0.9)
    cv.paint(cv.rect(g.bx0 + 1.8, -1.0, g.bx1 - 1.5, 0), '#3A3F44')
    seam_x = g.bx0 + m['W'] * 0.3
    cv.paint(cv.rect(seam_x, g.yf + 0.8, seam_x + 0.35, -1.2), edge, 0.35)
    if 'bed_stripe' in m['deco']:
        cv.paint(m_and(cv.rect(g.bx0, g.yf + g.bh * 0.42, g.bx1, g.yf + g.bh * 0.42 + 1.1), front), m['accent'])

    # needle plate with feed dog slots, and a clear bobbin window
    pl = cv.rect(g.xn - 6.5, g.yb + 0.9, g.xn + 7.5, g.yf - 0.6, 0.8)
    cv.paint(pl, Grad(g.yb, g.yf, [(0, '#C9D0D6'), (1, '#F1F4F6')]))
    cv.paint(m_and(cv.stroke(rounded_poly(rect_pts(g.xn - 6.5, g.yb + 0.9, g.xn + 7.5, g.yf - 0.6), 0.8), 0.5,
                             closed=True), pl), '#7F8A93', 0.7)
    for dx in (-2.6, 1.6):
        cv.paint(cv.rect(g.xn + dx, g.yp - 1.1, g.xn + dx + 1.0, g.yp + 1.2, 0.2), '#4E5861')
    cv.paint(cv.rect(g.xn - 12.5, g.yb + 1.3, g.xn - 7.5, g.yf - 0.9, 0.6), '#8A97A3', 0.45)

    if m.get('emb'):
        draw_emb_unit(cv, m, g)

    # contact shadow of the pillar on the bed
    cv.paint(cv.blur(cv.ellipse((g.px0 + g.px1) / 2 - 1, g.PB + 0.3, m['pillar_w'] * 0.62, 1.5), 0.9), (0, 0, 0), 0.35)

    # body outline: head, arm and pillar as one shape
    ps = m['pillar_slant']
    pts = [(g.hx0, T)]
    if m['top_arch']:
        for t in (0.3, 0.5, 0.7):
            pts.append((g.hx0 + (g.px1 - g.hx0) * t, T - m['top_arch'] * 4 * t * (1 - t)))
    pts += [(g.px1, T), (g.px1, g.PB), (g.px0 - ps, g.PB), (g.px0, T + ah)]
    radii = [m['r_top']] + [0] * (3 if m['top_arch'] else 0) + [m['r_top_r'], 0, 0, m['r_in']]
    if m['arm_arch']:
        for t in (0.25, 0.5, 0.75):
            pts.append((g.px0 + (g.hx1 - g.px0) * t, T + ah - m['arm_arch'] * 4 * t * (1 - t)))
            radii.append(0)
    slope = m.get('head_slope', 0)
    pts += [(g.hx1, T + ah), (g.hx1, g.HB), (g.hx0, g.HB + slope)]
    radii += [m['r_in'], m['r_head'], m['r_head']]
    body_pts = rounded_poly(pts, radii)
    body = cv.poly(body_pts)

    # top face (a lighter rim above the front face)
    lid = m_and(cv.shift(body, 0, -m['lid_h']), cv.rect(g.hx0 - 5, T - 10, g.px1 + 5, T + ah))
    lid = m_minus(lid, body)
    lid_cols = (shade(hi, 0.0), shade(mid, -0.02))
    if m.get('top_band'):
        lid_cols = (shade(m['top_band']['col'][0], 0.25), m['top_band']['col'][0])
    cv.paint(lid, Grad(T - m['lid_h'] - 2, T + 1, [(0, lid_cols[0]), (1, lid_cols[1])]))
    # crisp outer edge of the top face
    up = cv.shift(body, 0, -m['lid_h'])
    cv.paint(m_and(m_minus(up, cv.shift(up, 0, 0.5)), lid), edge, 0.35)

    cv.paint(body, Grad(T, g.PB, [(0, hi), (0.3, mid), (1, lo)]))
    # rounded-form shading: darker towards the left end and the right side
    span = g.px1 - g.hx0
    cv.paint(body, Grad(g.hx0, g.px1, [(0, (0, 0, 0, 34)), (4 / span, (0, 0, 0, 0)),
                                       ((span - 9) / span, (0, 0, 0, 0)), (1, (0, 0, 0, 46))], 'x'))
    # under-side occlusion along the bottom edges
    cv.paint(m_minus(body, cv.shift(body, 0, -1.6)), (0, 0, 0), 0.10)
    # glossy highlight stripes on the pillar and the head
    shine = m_or(cv.rect(g.px0 + m['pillar_w'] * 0.16, T + 3, g.px0 + m['pillar_w'] * 0.24, g.PB),
                cv.rect(g.hx0 + 2.0, T + 4, g.hx0 + 3.0, g.HB))
    cv.paint(m_and(cv.blur(shine, 0.9), body), (255, 255, 255), 0.55)

    # two-tone top band
    if m.get('top_band'):
        tb = m['top_band']
        band = m_and(cv.rect(g.hx0 - 2, T - 3, g.px1 + 2, T + tb['h']), body)
        cv.paint(band, Grad(T, T + tb['h'], [(0, tb['col'][0]), (1, tb['col'][1])]))
        cv.paint(m_and(cv.rect(g.hx0 - 2, T + tb['h'] - 0.3, g.px1 + 2, T + tb['h'] + 0.35), body), '#FFFFFF', 0.7)

    # accent decorations
    deco = m['deco']
    acc, acc2 = m['accent'], m['accent2']
    if 'swoosh' in deco:
        a0 = (g.hx0 - 2, T + ah + 5)
        c1 = (g.hx1 + 14, T + ah + 1.5)
        c2 = (g.px0 - 14, T + ah * 0.55)
        a3 = (g.px1 + 3, T + ah * 0.18)
        upper = bezier(a0, c1, c2, a3)
        lower = bezier((a0[0], a0[1] + 2.0), (c1[0], c1[1] + 2.2), (c2[0], c2[1] + 3.2), (a3[0], a3[1] + 5.0))
        sw = m_and(cv.poly(upper + lower[::-1]), body)
        cv.paint(sw, Grad(g.hx0, g.px1, [(0, acc2), (0.6, acc), (1, shade(acc, 0.2))], 'x'))
        hl = m_and(cv.stroke(upper, 0.35), body)
        cv.paint(hl, (255, 255, 255), 0.5)
    if 'stripe' in deco:
        y0 = T + ah * 0.62
        st = m_and(cv.poly([(g.hx0 - 2, y0 + 1.4), (g.px1 + 2, y0 - 3.2), (g.px1 + 2, y0 - 1.6), (g.hx0 - 2, y0 + 3.0)]),
                   body)
        cv.paint(st, Grad(g.hx0, g.px1, [(0, acc2), (0.5, acc), (1, acc)], 'x'))
    if 'stripe_thin' in deco:
        y0 = T + ah - 3.5
        cv.paint(m_and(cv.rect(g.hx0 - 2, y0, g.px1 + 2, y0 + 1.1), body), acc)
    if 'arm_line' in deco:
        y0 = T + ah - 2.2
        cv.paint(m_and(cv.rect(g.hx1 - 1, y0, g.px0 + 1, y0 + 0.9), body), acc)
    if 'arm_panel' in deco:
        ap = cv.rect(g.hx1 + 2.5, T + 3.2, g.px0 - 2.5, T + ah - 3.2, -1.2)
        cv.paint(ap, Grad(T, T + ah, [(0, shade(acc, 0.1)), (1, acc2)]))
        cv.paint(m_minus(ap, cv.shift(ap, 0, 0.5)), (255, 255, 255), 0.45)
    if 'wheel_accent' in deco:
        m = dict(m, wheel=(shade(acc, 0.25), acc2))

    # inner outline and top highlight of the body
    cv.paint(m_and(cv.stroke(body_pts, 0.8, closed=True), body), edge, 0.5)
    cv.paint(m_minus(body, cv.shift(body, 0, 0.7)), (255, 255, 255), 0.8)

    # head: threading slot with take-up lever
    slot = cv.rect(g.hx0 + 3.6, T + 4.5, g.hx0 + 5.0, g.HB - 2.5, 0.6)
    cv.paint(slot, shade(lo, -0.25), 0.75)
    lever_y = T + ah * 0.55
    cv.paint(cv.rect(g.hx0 + 3.0, lever_y, g.hx0 + 6.2, lever_y + 1.2, 0.4), chrome(lever_y, lever_y + 1.2, 'y'))

    # head: button panel
    rows = m['buttons']
    bp_x0 = g.hx0 + 6.6
    bp_x1 = g.hx1 - 1.8
    row_h = 5.0
    bp_y1 = g.HB - 2.3
    bp_y0 = bp_y1 - len(rows) * row_h - 1.0
    dark_panel = 'head_dark' in deco
    panel = cv.rect(bp_x0, bp_y0, bp_x1, bp_y1, 1.6 if m['brand'] == 'L' else -1.0)
    if dark_panel:
        cv.paint(panel, Grad(bp_y0, bp_y1, [(0, shade(m['panel'], 0.12)), (1, shade(m['panel'], -0.3))]))
        cv.paint(m_minus(panel, cv.shift(panel, 0, 0.5)), (255, 255, 255), 0.35)
    else:
        cv.paint(panel, Grad(bp_y0, bp_y1, [(0, shade(m['panel'], -0.06)), (1, shade(m['panel'], 0.25))]))
        cv.paint(m_minus(panel, cv.shift(panel, 0, 0.6)), (0, 0, 0), 0.18)
    anchors['panel'] = ((bp_x0 + bp_x1) / 2, (bp_y0 + bp_y1) / 2, (bp_x1 - bp_x0) / 2, (bp_y1 - bp_y0) / 2)
    for ri, row in enumerate(rows):
        k = len(row)
        cell = (bp_x1 - bp_x0) / k
        for ci, name in enumerate(row):
            bx = bp_x0 + cell * (ci + 0.5)
            by = bp_y0 + 0.5 + row_h * (ri + 0.5)
            anchors['buttons'][name] = draw_button(cv, m, bx, by, 1.75, name)

    # brand plate on the arm (a plain accent bar, no lettering)
    plate_x = g.hx1 + 3.5
    if m['screen']['at'] == 'arm' and m['screen']['x'] < 14:
        plate_x = g.hx1 + m['screen']['x'] + m['screen']['w'] + 2.5
    if 'arm_panel' not in deco:
        cv.paint(cv.rect(plate_x, T + 3.6, plate_x + 9, T + 4.9, 0.6), acc, 0.95)
        cv.paint(cv.rect(plate_x + 10.2, T + 3.6, plate_x + 11.5, T + 4.9, 0.6), acc, 0.95)

    # stitch chart on the arm of the simpler models
    if m.get('chart'):
        cx0 = g.hx1 + 3.5
        cx1 = g.px0 - 3.0
        if m['screen']['at'] == 'arm':
            cx0 = g.hx1 + m['screen']['x'] + m['screen']['w'] + 2.5
        cy0, cy1 = T + 7, T + ah - 4.5
        if 'arm_line' in deco:
            cy1 = T + ah - 4
        ink = '#55606A'
        if 'arm_panel' in deco:
            # the chart is printed in white on the red arm panel
            cx0, cx1, cy0, cy1 = g.hx1 + 4.5, g.px0 - 4.5, T + 4.6, T + ah - 3.6
            ink = '#FFFFFF'
        else:
            ch = cv.rect(cx0, cy0, cx1, cy1, 0.8)
            cv.paint(ch, shade(mid, -0.04))
            cv.paint(m_minus(ch, cv.shift(ch, 0, 0.5)), (0, 0, 0), 0.12)
        y = cy0 + 1.8
        while y < cy1 - 1.0:
            x = cx0 + 1.2
            i = 0
            while x < cx1 - 2.2:
                pat = i % 3
                if pat == 0:
                    zz = [(x, y + 0.6), (x + 0.5, y - 0.6), (x + 1.0, y + 0.6), (x + 1.5, y - 0.6)]
                elif pat == 1:
                    zz = [(x, y), (x + 1.5, y)]
                else:
                    zz = [(x, y + 0.5), (x + 0.75, y - 0.6), (x + 1.5, y + 0.5)]
                cv.paint(cv.stroke(zz, 0.28), ink, 0.7)
                x += 2.6
                i += 1
            y += 2.6

    # screen
    s = m['screen']
    if s['at'] == 'pillar':
        sx0, sy0 = g.px0 + s['x'], T + s['y']
    else:
        sx0, sy0 = g.hx1 + s['x'], T + s['y']
    draw_screen(cv, m, sx0, sy0, sx0 + s['w'], sy0 + s['h'], s['kind'], screen_on)

    # pattern dial
    if m.get('dial'):
        d = m['dial']
        dx, dy, r = g.px0 + d['x'], T + d['y'], d['r']
        cv.paint(cv.blur(cv.ellipse(dx, dy + 0.6, r + 0.6), 0.5), (0, 0, 0), 0.35)
        cv.paint(cv.ellipse(dx, dy, r + 0.8), shade(mid, -0.12))
        for i in range(12):
            a = math.radians(i * 30)
            cv.paint(cv.ellipse(dx + math.cos(a) * (r + 0.35), dy + math.sin(a) * (r + 0.35), 0.22), '#5D6870')
        knob = cv.ellipse(dx, dy, r - 0.6)
        cv.paint(knob, Grad(dy - r, dy + r, [(0, '#FFFFFF'), (1, '#B9B2A8')]))
        cv.paint(cv.ring(dx, dy, r - 1.8, 0.35), shade(mid, -0.2), 0.6)
        cv.paint(cv.stroke([(dx, dy - r + 1.3), (dx, dy - r * 0.35)], 0.7), m['accent'])

    # hand wheel on the right side
    wc = m['wheel']
    wx0, wx1 = g.px1 - 0.6, g.px1 + 4.2
    wy0, wy1 = T + 3.5, T + ah + 9
    wheel = cv.rect(wx0, wy0, wx1, wy1, 1.8)
    cv.paint(cv.blur(cv.shift(wheel, 0.5, 0.6), 0.5), (0, 0, 0), 0.3)
    cv.paint(wheel, Grad(wy0, wy1, [(0, shade(wc[0], -0.1)), (0.25, shade(wc[0], 0.35)), (0.55, wc[0]), (1, wc[1])]))
    y = wy0 + 3.0
    while y < wy1 - 2.5:
        cv.paint(cv.rect(wx0 + 1.4, y, wx1 - 0.4, y + 0.35), shade(wc[1], -0.3), 0.5)
        y += 1.3
    cv.paint(cv.rect(wx0, wy0 + 0.5, wx0 + 0.7, wy1 - 0.5), (0, 0, 0), 0.25)

    # power switch low on the right side
    sw_y0, sw_y1 = -g.bh - 8.2, -g.bh - 1.2
    cv.paint(cv.rect(g.bx1 - 0.4, sw_y0, g.bx1 + 2.0, sw_y1, 0.6), Grad(sw_y0, sw_y1, [(0, '#4A5158'), (1, '#23272B')]))
    cv.paint(cv.rect(g.bx1 + 0.5, sw_y0 + 0.8, g.bx1 + 2.3, (sw_y0 + sw_y1) / 2, 0.4), '#646C74')
    anchors['power'] = (g.bx1 + 1.0, (sw_y0 + sw_y1) / 2, 3.2)
    anchors['side'] = (g.px1 + 2.0, (g.T + ah + g.PB) / 2)

    # spool of thread and the thread path to the head
    spool_x = g.px0 - 6
    base = draw_spool(cv, m, g, spool_x)
    th_pts = [(spool_x - 3.4, base - 6.0), (g.hx0 + 8, T - m['lid_h'] + 0.2), (g.hx0 + 4.3, T + 3.5),
              (g.hx0 + 4.3, lever_y + 0.6)]
    cv.paint(cv.stroke(th_pts, 0.35), m['thread'], 0.9)

    # embroidery hoop in front of the needle
    if m.get('emb'):
        draw_hoop(cv, m, g)

    # sewing light: lamp under the head, light cone and a pool of light
    cone = cv.poly([(g.hx0 + 4, g.HB), (g.hx1 - 3, g.HB), (g.xn + 15, g.yp + 0.5), (g.xn - 15, g.yp + 0.5)])
    cv.paint(cv.blur(cone, 1.2), Grad(g.HB, g.yp, [(0, (255, 250, 235, 70)), (1, (255, 250, 235, 20))]))
    cv.paint(cv.blur(cv.ellipse(g.xn, g.yp, 14, 2.6), 1.2), (255, 252, 240), 0.5)
    cv.paint(cv.rect(g.hx0 + 4, g.HB - 0.4, g.hx1 - 4, g.HB + 0.5, 0.4), (255, 255, 250), 0.95)

    # needle area: presser bar and foot, needle bar, clamp, needle
    gap = m['head_gap']
    nb_y1 = g.HB + gap * 0.42
    cv.paint(cv.rect(g.xn + 2.2, g.HB, g.xn + 3.5, g.HB + gap * 0.62), chrome(g.xn + 2.2, g.xn + 3.5))
    cv.paint(cv.rect(g.xn - 1.1, g.HB, g.xn + 1.1, nb_y1), chrome(g.xn - 1.1, g.xn + 1.1))
    cv.paint(cv.rect(g.xn - 1.9, nb_y1 - 0.3, g.xn + 1.9, nb_y1 + 1.5, 0.3),
             Grad(g.xn - 1.9, g.xn + 1.9, [(0, '#7E8991'), (0.4, '#D7DDE2'), (1, '#5F6A72')], 'x'))
    tip = g.yp - 1.1
    cv.paint(cv.poly([(g.xn - 0.38, nb_y1 + 1.5), (g.xn + 0.38, nb_y1 + 1.5), (g.xn + 0.3, tip - 0.8),
                      (g.xn, tip), (g.xn - 0.3, tip - 0.8)]), '#E9EEF2')
    cv.paint(cv.stroke([(g.xn - 0.75, nb_y1 + 1.6), (g.xn - 0.5, tip - 1.4)], 0.3), m['thread'], 0.9)
    if m.get('emb'):
        cv.paint(cv.rect(g.xn + 1.2, g.HB + gap * 0.6, g.xn + 3.0, tip - 1.2, 0.3), '#5C656D')
        cv.paint(cv.ring(g.xn, tip - 0.6, 1.6, 0.45), '#A7B0B8')
    else:
        cv.paint(cv.rect(g.xn + 1.0, g.HB + gap * 0.6, g.xn + 4.2, tip - 1.2, 0.3), '#5C656D')
        foot = cv.poly(rounded_poly([(g.xn - 4.5, tip - 1.3), (g.xn + 6.0, tip - 1.3), (g.xn + 6.0, tip + 0.2),
                                     (g.xn - 3.2, tip + 0.2), (g.xn - 5.0, tip - 0.6)], 0.3))
        cv.paint(foot, Grad(tip - 1.3, tip + 0.2, [(0, '#F2F5F7'), (1, '#8E99A2')]))
        cv.paint(cv.rect(g.xn - 0.5, tip - 1.2, g.xn + 0.5, tip + 0.1), '#4E5861', 0.7)

    # lamp glow under the arm
    cv.paint(cv.blur(cv.rect(g.hx1 + 2, T + ah - 0.4, g.hx1 + 12, T + ah + 0.3, 0.3), 0.4), (255, 252, 235), 0.8)
    return g, anchors


# ---------------------------------------------------------------------------
# page pictures

def draw_backdrop(cv, m, cy):
    top, bottom = m['backdrop']
    cv.paint(cv.full(), Grad(0, BAND_Y, [(0, top), (1, bottom)]))
    # soft light behind the machine
    cv.paint(cv.blur(cv.ellipse(PANEL_W * 0.5, cy, 62, 58), 22), m['glow'], 0.45)
    lines = m['lines']
    if m['brand'] == 'L':
        # flowing thread lines
        for i, (y0, amp, o) in enumerate(((26, 12, 0.22), (40, 16, 0.15), (58, 10, 0.10))):
            pts = bezier((-6, y0 + amp), (30, y0 - amp * 1.4), (70, y0 + amp * 1.8), (120, y0 - amp * 0.4))
            cv.paint(cv.stroke(pts, 0.9 - i * 0.2), lines, o)
        # a row of stitches along the top line
        pts = bezier((-6, 26 + 12), (30, 26 - 12 * 1.4), (70, 26 + 12 * 1.8), (120, 26 - 12 * 0.4), 60)
        for k in range(2, len(pts) - 2, 3):
            cv.paint(cv.stroke([pts[k], pts[k + 1]], 1.1), lines, 0.28)
    else:
        # fine facet lines in the upper corner
        for i in range(7):
            x = -40 + i * 13
            cv.paint(cv.stroke([(x, 0), (x + 70, 70)], 0.5), lines, 0.10 - i * 0.008)
        for i in range(4):
            x = 60 + i * 12
            cv.paint(cv.stroke([(x, 0), (x - 50, 50)], 0.5), lines, 0.07)
    # floor line with a soft highlight
    return


def arrow(cv, p0, p1, w=1.2, head=3.2, col=AMBER):
    """Arrow from p0 to p1 (the tip), with a dark rim so it reads on any colour."""
    dx, dy = p1[0] - p0[0], p1[1] - p0[1]
    ln = math.hypot(dx, dy)
    ux, uy = dx / ln, dy / ln
    nx, ny = -uy, ux
    hw = head * 0.62
    base = (p1[0] - ux * head, p1[1] - uy * head)
    tri = [p1, (base[0] + nx * hw, base[1] + ny * hw), (base[0] - nx * hw, base[1] - ny * hw)]
    shape = m_or(cv.stroke([p0, (base[0] + ux * 0.3, base[1] + uy * 0.3)], w), cv.poly(tri))
    o = 0.55
    rim_tri = [(p1[0] + ux * o * 1.8, p1[1] + uy * o * 1.8),
               (base[0] + nx * (hw + o * 1.6) - ux * o, base[1] + ny * (hw + o * 1.6) - uy * o),
               (base[0] - nx * (hw + o * 1.6) - ux * o, base[1] - ny * (hw + o * 1.6) - uy * o)]
    rim = m_or(cv.stroke([p0, base], w + 2 * o), cv.poly(rim_tri))
    cv.paint(cv.blur(rim, 0.6), INK, 0.35)
    cv.paint(rim, INK, 0.55)
    cv.paint(shape, col)


def highlight_ring(cv, x, y, r, w=1.1):
    cv.paint(cv.blur(cv.ring(x, y, r, w * 2), w), AMBER, 0.6)
    cv.paint(cv.ring(x, y, r, w + 0.9), INK, 0.55)
    cv.paint(cv.ring(x, y, r, w), AMBER)


def iso(o, k, X, Y, Z):
    """Oblique view used in the side close-up: X to the machine's right, Y up,
    Z towards the front of the machine."""
    return (o[0] + (X * 0.60 - Z * 0.92) * k, o[1] + (X * 0.34 + Z * 0.30) * k - Y * k)


def draw_side_closeup(cv, m, cx, cy, r):
    """Magnified view of the machine's right side: hand wheel, the USB port
    with a stick being pushed in, and the power switch with a highlight ring."""
    hi, mid, lo = m['body']
    k = 1.5
    pz, py = -17.0, 0.0                      # port on the side face
    # place the port a little left of and above the lens centre
    o0 = iso((0, 0), k, 0, py, pz)
    o = (cx - 7 - o0[0], cy - 5 - o0[1])

    def P(X, Y, Z):
        return iso(o, k, X, Y, Z)

    def face_x(X, y0, y1, z0, z1):
        return [P(X, y0, z1), P(X, y0, z0), P(X, y1, z0), P(X, y1, z1)]

    # machine: front face left of the corner edge, right side face beyond it
    cv.paint(cv.ellipse(cx, cy, r), m['backdrop'][1])
    cv.paint(cv.poly([P(-80, -60, 0), P(0, -60, 0), P(0, 60, 0), P(-80, 60, 0)]),
             Grad(cy - r, cy + r, [(0, hi), (1, shade(mid, -0.02))]))
    cv.paint(cv.poly(face_x(0, -60, 60, -90, 0)),
             Grad(cy - r, cy + r, [(0, shade(mid, -0.03)), (1, shade(lo, -0.06))]))
    cv.paint(cv.stroke([P(0, -60, 0), P(0, 60, 0)], 1.4), (255, 255, 255), 0.75)
    cv.paint(cv.stroke([P(0, -60, -0.9), P(0, 60, -0.9)], 0.6), shade(lo, -0.3), 0.35)
    # seam of the side cover
    cv.paint(cv.stroke([P(0, -60, -40), P(0, 60, -40)], 0.6), shade(lo, -0.3), 0.35)

    # hand wheel, upper right (cut by the lens)
    wc = m['wheel'] if 'wheel_accent' not in m['deco'] else (shade(m['accent'], 0.25), m['accent2'])
    wz, wy, wr = pz - 22, py + 20, 13

    def circ(X, rr):
        return [P(X, wy + math.sin(a) * rr, wz + math.cos(a) * rr) for a in [i * math.pi / 36 for i in range(72)]]
    for X in (0, 1.2, 2.4, 3.6, 4.8, 6.0):
        cv.paint(cv.poly(circ(X, wr)), shade(wc[1], -0.15))
    fx, fy = P(7, wy, wz)
    cv.paint(cv.poly(circ(7, wr)), Grad(fy - wr * k, fy + wr * k, [(0, shade(wc[0], 0.3)), (1, wc[1])]))
    cv.paint(cv.stroke(circ(7, wr * 0.62), 0.7, closed=True), shade(wc[1], -0.35), 0.45)

    # USB port
    cv.paint(cv.poly(face_x(0, py - 3.8, py + 3.8, pz - 8.6, pz + 8.6)), shade(lo, -0.28))
    cv.paint(cv.poly(face_x(0, py - 2.5, py + 2.5, pz - 6.6, pz + 6.6)), '#0E1012')
    # the stick: metal plug (its tip already in the port) and a body in the accent colour
    sx0, sx1 = 10, 38
    z0, z1 = pz - 7.8, pz + 7.8
    y0, y1 = py - 3.4, py + 3.4
    cv.paint(cv.poly([P(0, py + 2.2, pz - 6.1), P(sx0, py + 2.2, pz - 6.1), P(sx0, py + 2.2, pz + 6.1),
                      P(0, py + 2.2, pz + 6.1)]), '#E9EDF0')
    cv.paint(cv.poly([P(0, py - 2.2, pz + 6.1), P(sx0, py - 2.2, pz + 6.1), P(sx0, py + 2.2, pz + 6.1),
                      P(0, py + 2.2, pz + 6.1)]), '#98A2AA')
    for zz in (pz - 3.2, pz + 1.4):
        cv.paint(cv.poly([P(3.0, py + 2.25, zz), P(6.5, py + 2.25, zz), P(6.5, py + 2.25, zz + 1.8),
                          P(3.0, py + 2.25, zz + 1.8)]), '#4F5860')
    acc = m['accent']
    top_face = cv.poly(rounded_poly([P(sx0, y1, z0), P(sx1, y1, z0), P(sx1, y1, z1), P(sx0, y1, z1)], 0.9))
    front_face = cv.poly(rounded_poly([P(sx0, y0, z1), P(sx1, y0, z1), P(sx1, y1, z1), P(sx0, y1, z1)], 0.6))
    end_face = cv.poly(rounded_poly([P(sx1, y0, z1), P(sx1, y0, z0), P(sx1, y1, z0), P(sx1, y1, z1)], 0.6))
    stick = m_or(m_or(top_face, front_face), end_face)
    cv.paint(cv.blur(cv.shift(stick, 1.0, 3.0), 1.6), (0, 0, 0), 0.3)
    cv.paint(top_face, Grad(P(sx0, 0, 0)[0], P(sx1, 0, 0)[0], [(0, shade(acc, 0.28)), (1, shade(acc, 0.05))], 'x'))
    cv.paint(front_face, shade(acc, -0.2))
    cv.paint(end_face, shade(acc, -0.38))
    cv.paint(cv.stroke([P(sx0 + 0.6, y1, z1), P(sx1 - 0.6, y1, z1)], 0.5), (255, 255, 255), 0.55)
    hx, hy = P(sx1 - 4.5, y1, pz)
    cv.paint(cv.ellipse(hx, hy, 1.6, 0.95), shade(acc, -0.55))
    lx, ly = P(sx1 - 12, y1, pz + 3.5)
    cv.paint(cv.ellipse(lx, ly, 0.9, 0.55), (140, 255, 170))
    # insertion arrow above the stick, pointing into the port
    arrow(cv, P(40, py + 13, pz), P(12, py + 13, pz), w=2.2, head=5.5)

    # power switch below the port, ringed
    sz, sy = pz + 9, py - 19
    cv.paint(cv.poly(face_x(0, sy - 4.2, sy + 4.2, sz - 3.6, sz + 3.6)), '#262A2E')
    cv.paint(cv.poly(face_x(1.2, sy + 0.2, sy + 3.4, sz - 2.7, sz + 2.7)), '#646D76')
    cv.paint(cv.poly(face_x(1.2, sy - 3.4, sy + 0.2, sz - 2.7, sz + 2.7)), '#3B4248')
    px, py_ = P(0.6, sy, sz)
    highlight_ring(cv, px, py_, 9.0, 1.5)


def draw_lens(cv, cx, cy, r, content):
    """Round magnifier: drop shadow, clipped content and a white rim."""
    lm = cv.ellipse(cx, cy, r)
    cv.paint(cv.blur(cv.shift(lm, 0.8, 1.8), 2.0), (0, 0, 0), 0.45)
    cv.layer(content, lm)
    cv.paint(m_and(cv.blur(m_minus(lm, cv.shift(lm, 0, 2.5)), 1.5), lm), (0, 0, 0), 0.18)
    cv.paint(cv.ring(cx, cy, r, 2.4), (255, 255, 255))
    cv.paint(cv.ring(cx, cy, r + 1.4, 0.6), (0, 0, 0), 0.22)


def leader(cv, m, p, lens, mark_r):
    """Thin line from a point on the machine to the edge of a lens."""
    lcx, lcy, lr = lens
    col = (255, 255, 255) if sum(rgb(m['backdrop'][1])) < 420 else (70, 64, 60)
    ang = math.atan2(p[1] - lcy, p[0] - lcx)
    edge = (lcx + math.cos(ang) * (lr + 1), lcy + math.sin(ang) * (lr + 1))
    ln = math.hypot(edge[0] - p[0], edge[1] - p[1])
    ux, uy = (edge[0] - p[0]) / ln, (edge[1] - p[1]) / ln
    start = (p[0] + ux * mark_r, p[1] + uy * mark_r)
    cv.paint(cv.stroke([start, edge], 1.6), INK, 0.18)
    cv.paint(cv.stroke([start, edge], 0.8), col, 0.95)
    cv.paint(cv.ring(p[0], p[1], mark_r, 0.9), col, 0.95)


def panel_to_px(cv, p):
    return (cv.X(p[0]) / SS, cv.Y(p[1]) / SS)


def picture(m, role, k=1):
    """One page picture as an RGB image, k times the nominal size (1 or 2)."""
    img = Image.new('RGB', (PIC_W * k, PIC_H * k), rgb(m['text']))
    cv = Canvas(PANEL_W, BAND_Y, SS * k)
    g = Geo(m)
    s = min(1.06, 104.0 / (g.xmax - g.xmin))
    height = -g.spool_top * s
    ox = 56 - (g.xmin + g.xmax) / 2 * s
    if role == 'main':
        gy = 156 + height / 2 + 6
        draw_backdrop(cv, m, gy - height / 2)
        mach = Canvas(PANEL_W, BAND_Y, SS * k)
        mach.tf = (ox, gy, s)
        draw_machine(mach, m, screen_on=True)
        # faint mirror image on a glossy floor
        gyd = int(round(mach.Y(0)))
        refl = mach.img.transpose(Image.FLIP_TOP_BOTTOM)
        moved = Image.new('RGBA', refl.size, (0, 0, 0, 0))
        moved.paste(refl, (0, 2 * gyd - refl.size[1]))
        fade = Canvas(PANEL_W, BAND_Y, SS * k)
        fade.paint(fade.rect(0, gy, PANEL_W, gy + 26), Grad(gy, gy + 26, [(0, (255, 255, 255, 60)), (1, (255, 255, 255, 0))]))
        moved.putalpha(ImageChops.multiply(moved.getchannel('A'), fade.img.getchannel('A')))
        cv.img.alpha_composite(moved)
        cv.tf = (ox, gy, s)
        draw_floor_shadow(cv, m)
        cv.layer(mach)
    else:
        ra, rb = 33, 45
        top = 6
        gy = top + height
        la = [46, gy + 10 + ra, ra]
        lb = [58, la[1] + ra + 8 + rb, rb]
        shift = max(0, (BAND_Y - 4 - (lb[1] + rb) - top) / 2)
        gy += shift
        la[1] += shift
        lb[1] += shift
        draw_backdrop(cv, m, gy - height / 2)
        cv.tf = (ox, gy, s)
        draw_floor_shadow(cv, m)
        g, anchors = draw_machine(cv, m, screen_on=False)
        pcx, pcy, phw, phh = anchors['panel']
        panel_px = panel_to_px(cv, (pcx, pcy))
        side_px = panel_to_px(cv, anchors['side'])
        cv.tf = (0.0, 0.0, 1.0)
        leader(cv, m, panel_px, la, max(phw, phh) * s + 1.5)
        leader(cv, m, side_px, lb, 3.2)
        # lens A: the button panel, magnified, with the held buttons ringed
        sub = Canvas(PANEL_W, BAND_Y, SS * k)
        sub.paint(sub.ellipse(la[0], la[1], ra), Grad(la[1] - ra, la[1] + ra, [(0, m['backdrop'][0]),
                                                                             (1, m['backdrop'][1])]))
        z = min(3.4, (ra - 9) / max(phw, phh))
        sub.tf = (la[0] - 5 - pcx * z, la[1] - 4 - pcy * z, z)
        _, a2 = draw_machine(sub, m, screen_on=False)
        held = sorted((a2['buttons'][n] for n in m['held']), key=lambda b: (b[1], b[0]))
        spots = [panel_to_px(sub, (x, y)) + (r * z,) for x, y, r in held]
        sub.tf = (0.0, 0.0, 1.0)
        for px, py, r in spots:
            highlight_ring(sub, px, py, r + 2.2, 1.4)
        for px, py, r in spots:
            rr = r + 4.0
            tip = (px + rr * 0.80, py + rr * 0.60)
            arrow(sub, (tip[0] + 11, tip[1] + 8.5), tip, w=1.6, head=4.2)
        draw_lens(cv, la[0], la[1], ra, sub)
        # lens B: the right side with USB stick and power switch
        sub = Canvas(PANEL_W, BAND_Y, SS * k)
        draw_side_closeup(sub, m, lb[0], lb[1], rb)
        draw_lens(cv, lb[0], lb[1], rb, sub)
    panel = cv.img.resize((PANEL_W * k, BAND_Y * k), Image.LANCZOS).convert('RGB')
    img.paste(panel, (0, 0))
    # soft shadow of the panel on the text area (only in the gap before TEXT_X)
    text = rgb(m['text'])
    for i, t in enumerate((0.16, 0.09, 0.05, 0.025, 0.01, 0.0)):
        col = tuple(int(round(c * (1 - t))) for c in text)
        img.paste(col, ((PANEL_W + i) * k, 0, (PANEL_W + i + 1) * k, BAND_Y * k))
    # button band
    band = rgb(m['band'])
    img.paste(band, (0, BAND_Y * k, PIC_W * k, PIC_H * k))
    if not m['exact']:
        d = ImageDraw.Draw(img)
        stitch = mix(band, (255, 255, 255), 0.09)[:3] if sum(band) < 60 else shade(band, -0.14)[:3]
        x = 10
        while x < PIC_W - 10:
            d.rectangle([(x * k, (BAND_Y + 3) * k), ((x + 5) * k + k - 1, (BAND_Y + 3) * k + k - 1)],
                        fill=stitch)
            x += 9
    return img


# ---------------------------------------------------------------------------
# application icon

def draw_icon(n, k=1):
    """Rounded tile with a needle whose thread runs round in a circular
    'update' arrow.  The small sizes use thicker, simpler shapes.  k: drawn k
    times as large (the same design, for screens scaled above 96 dpi)."""
    ss = (16 if n <= 32 else (8 if n <= 64 else 4)) * k
    cv = Canvas(n, n, ss)
    small = n <= 24
    detail = n >= 64
    pad = 0.5 if small else n * 0.045
    tile = cv.poly(rounded_poly(rect_pts(pad, pad, n - pad, n - pad), n * 0.22))
    if not small:
        cv.paint(cv.blur(cv.shift(tile, 0, n * 0.015), n * 0.02), (0, 0, 0), 0.35)
    cv.paint(tile, Grad(pad, n - pad, [(0, '#22B0A6'), (1, '#1C4A7A')]))
    if not small:
        cv.paint(m_minus(tile, cv.shift(tile, 0, n * 0.012)), (255, 255, 255), 0.35)
        cv.paint(m_minus(tile, cv.shift(tile, 0, -n * 0.012)), (0, 0, 0), 0.25)

    c = (n * 0.5, n * 0.52)
    R = n * (0.285 if small else 0.27)
    w = max(2.0, n * 0.10) if small else n * 0.075
    thread, thread_dark = '#FFC84A', '#C98518'
    a_eye = math.radians(-52)
    a_end = math.radians(222 if small else 238)

    def on_circle(a, r=R):
        return (c[0] + math.cos(a) * r, c[1] + math.sin(a) * r)

    steps = 96
    arc = [on_circle(a_eye + (a_end - a_eye) * i / steps) for i in range(steps + 1)]
    if not small:
        cv.paint(cv.blur(cv.shift(cv.stroke(arc, w), 0, n * 0.01), n * 0.012), (0, 0, 0), 0.25)
    cv.paint(cv.stroke(arc, w), thread)
    if detail:
        cv.paint(m_and(cv.stroke([on_circle(a_eye + (a_end - a_eye) * i / steps, R + w * 0.28)
                                  for i in range(steps + 1)], w * 0.22), cv.stroke(arc, w)), (255, 255, 255), 0.35)
        for i in range(6, steps - 6, 7):
            cv.paint(cv.stroke([arc[i], arc[i + 3]], w * 0.2), thread_dark, 0.85)
    # arrowhead at the end of the thread, pointing clockwise
    ex, ey = arc[-1]
    tx, ty = -math.sin(a_end), math.cos(a_end)
    rx, ry = math.cos(a_end), math.sin(a_end)
    hs = w * (1.45 if small else 1.6)
    head = [(ex + tx * hs * 1.25, ey + ty * hs * 1.25), (ex + rx * hs, ey + ry * hs), (ex - rx * hs, ey - ry * hs)]
    cv.paint(cv.poly(head), thread)

    # needle through the centre of the circle, eye on the thread
    eye = on_circle(a_eye)
    ux, uy = -math.cos(a_eye), -math.sin(a_eye)          # from the eye towards the tip
    px, py = -uy, ux
    butt = (eye[0] - ux * n * 0.07, eye[1] - uy * n * 0.07)
    tip = (c[0] - math.cos(a_eye) * R * 1.12, c[1] - math.sin(a_eye) * R * 1.12)
    nw = max(1.7, n * 0.085) if small else n * 0.062
    ln = math.hypot(tip[0] - butt[0], tip[1] - butt[1])
    taper = (butt[0] + ux * ln * 0.72, butt[1] + uy * ln * 0.72)
    hw_ = nw / 2
    shape = [(butt[0] + px * hw_, butt[1] + py * hw_), (taper[0] + px * hw_, taper[1] + py * hw_), tip,
             (taper[0] - px * hw_, taper[1] - py * hw_), (butt[0] - px * hw_, butt[1] - py * hw_)]
    needle = m_or(cv.poly(shape), cv.ellipse(butt[0], butt[1], hw_))
    if not small:
        cv.paint(cv.blur(cv.shift(needle, n * 0.01, n * 0.02), n * 0.015), (0, 0, 0), 0.35)
    cv.paint(needle, Grad(butt[0] - nw, butt[0] + nw, [(0, '#C9D3DA'), (0.45, '#FFFFFF'), (1, '#B8C4CD')], 'x'))
    if not small:
        cv.paint(m_and(cv.stroke([(butt[0] - px * hw_ * 0.55, butt[1] - py * hw_ * 0.55),
                                  (tip[0] - px * hw_ * 0.3, tip[1] - py * hw_ * 0.3)], nw * 0.22), needle),
                 '#8695A1', 0.45)
        # the eye, with the thread running through it and a short loose end
        e0 = (eye[0] - ux * nw * 1.3, eye[1] - uy * nw * 1.3)
        e1 = (eye[0] + ux * nw * 1.3, eye[1] + uy * nw * 1.3)
        slot = cv.stroke([e0, e1], nw * 0.36)
        cv.paint(slot, '#1C4A7A')
        cv.paint(m_and(slot, cv.ellipse(eye[0], eye[1], nw * 0.7)), thread)
        # loose end: leaves the eye against the ring's direction and droops a little
        tx_, ty_ = math.sin(a_eye), -math.cos(a_eye)
        tail = bezier(eye, (eye[0] + tx_ * n * 0.05, eye[1] + ty_ * n * 0.05),
                      (eye[0] + tx_ * n * 0.09, eye[1] + ty_ * n * 0.09 + n * 0.005),
                      (eye[0] + tx_ * n * 0.12, eye[1] + ty_ * n * 0.12 + n * 0.03), 20)
        cv.paint(cv.stroke(tail, w * 0.55), thread)
    return cv.img.resize((n * k, n * k), Image.LANCZOS)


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
