"""The parts of a machine illustration and the whole machine."""

import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter

from .geometry import *
from .canvas import *
from .models import *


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
