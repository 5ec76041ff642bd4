"""The page pictures: backdrop, close-ups, arrows and the composed picture."""

import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter

from .geometry import *
from .canvas import *
from .models import *
from .machine import *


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
