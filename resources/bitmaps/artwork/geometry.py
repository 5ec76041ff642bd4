"""Sizes of the pictures, the highlight colours, and colour and geometry helpers."""

import math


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
