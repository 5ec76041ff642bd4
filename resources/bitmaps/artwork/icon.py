"""The application icon."""

import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter

from .geometry import *
from .canvas import *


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
