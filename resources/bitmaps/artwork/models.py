"""The machine models the page pictures show, and their geometry."""

from .geometry import *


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
