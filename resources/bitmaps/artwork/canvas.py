"""The drawing surface: gradients, the supersampled canvas and mask operations."""

import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter

from .geometry import *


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
