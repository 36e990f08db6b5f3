#!/usr/bin/python3
"""Draws the launcher's pictures: class renders, logo, glow, spark and the icon.

Regenerate (needs Debian's python3-pil and the fonts-cardo package):
    tools/asset-gen/asset-gen.py            # writes into assets/ of this tree
    tools/asset-gen/asset-gen.py OUTDIR     # writes into OUTDIR/ instead
The outputs are committed, so the build never runs this.

Everything is drawn from shapes here; figures are drawn at twice the size and scaled
down, which is cheaper than anti-aliasing every primitive.
"""
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

W, H = 600, 900          # class render size
S = 2                    # supersampling factor
DISPLAY_FONT = "/usr/share/fonts/truetype/cardo/Cardob101.ttf"

# One colour per class so the renders differ at a glance even as thumbnails.
CLASS_COLOUR = {
    "dk": (214, 58, 50),     # crimson
    "dl": (232, 178, 60),    # gold
    "dw": (74, 134, 232),    # blue
    "elf": (92, 200, 106),   # green
    "mg": (56, 200, 216),    # cyan
    "rf": (240, 138, 44),    # orange
    "sum": (228, 95, 168),   # rose
}

STEEL = (58, 56, 64)
STEEL_LIGHT = (92, 90, 100)
CLOTH = (40, 34, 44)
SKIN = (196, 156, 128)
HAIR = (34, 28, 30)
BLADE = (190, 196, 206)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Figure:
    """A supersampled RGBA layer with shape helpers in render coordinates."""

    def __init__(self):
        self.img = Image.new("RGBA", (W * S, H * S), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)
        self.fx = Image.new("RGBA", (W * S, H * S), (0, 0, 0, 0))  # glows on top

    @staticmethod
    def p(pts):
        return [(x * S, y * S) for x, y in pts]

    def poly(self, pts, fill):
        self.d.polygon(self.p(pts), fill=fill)

    def ell(self, cx, cy, rx, ry, fill):
        self.d.ellipse([(cx - rx) * S, (cy - ry) * S, (cx + rx) * S, (cy + ry) * S], fill=fill)

    def limb(self, pts, w, fill):
        self.d.line(self.p(pts), fill=fill, width=int(w * S), joint="curve")
        for x, y in pts:
            self.ell(x, y, w / 2, w / 2, fill)

    def taper(self, pts, widths, fill):
        """A limb whose width changes from joint to joint, stamped as overlapping discs."""
        for (x0, y0), (x1, y1), w0, w1 in zip(pts, pts[1:], widths, widths[1:]):
            n = max(1, int(((x1 - x0) ** 2 + (y1 - y0) ** 2) ** 0.5 / 1.5))
            for i in range(n + 1):
                t = i / n
                r = (w0 + (w1 - w0) * t) / 2
                self.ell(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, r, fill)

    def arc(self, box, start, end, fill, w):
        self.d.arc([v * S for v in box], start, end, fill=fill, width=int(w * S))

    def glow(self, cx, cy, r, colour, strength=1.0):
        """A soft light over the figure (spell, crystal, orb)."""
        layer = Image.new("RGBA", self.fx.size, (0, 0, 0, 0))
        ld = ImageDraw.Draw(layer)
        for k, a in ((1.0, 90), (0.55, 150), (0.25, 255)):
            rr = r * k
            col = mix(colour, (255, 255, 255), 0.6 if k < 0.3 else 0.0)
            ld.ellipse([(cx - rr) * S, (cy - rr) * S, (cx + rr) * S, (cy + rr) * S],
                       fill=col + (int(a * strength),))
        layer = layer.filter(ImageFilter.GaussianBlur(r * S * 0.35))
        self.fx = Image.alpha_composite(self.fx, layer)


def shift(mask, dx, dy):
    out = Image.new("L", mask.size, 0)
    out.paste(mask, (int(dx), int(dy)))
    return out


def tint(mask, colour):
    layer = Image.new("RGBA", mask.size, colour + (0,))
    layer.putalpha(mask)
    return layer


def scaled(mask, factor):
    return mask.point(lambda v: int(v * factor))


def finish(fig, colour):
    """Lights the flat figure: top-left key light, class-coloured rim, faint aura."""
    img = fig.img
    a = img.getchannel("A")
    # Key light falls off downwards and to the right; the legs sit in shadow.
    grad = Image.linear_gradient("L").resize(img.size)
    side = Image.linear_gradient("L").rotate(90).resize(img.size)
    light = ImageChops.add(scaled(ImageChops.invert(grad), 0.55), scaled(side, 0.25))
    light = light.point(lambda v: min(255, v + 95))
    rgb = ImageChops.multiply(img.convert("RGB"), Image.merge("RGB", (light,) * 3))
    lit = rgb.convert("RGBA")
    lit.putalpha(a)

    # Highlight on the edges facing the key light.
    hi = ImageChops.subtract(a, shift(a, 5 * S, 6 * S)).filter(ImageFilter.GaussianBlur(2 * S))
    hi = ImageChops.multiply(hi, a)
    lit = Image.alpha_composite(lit, tint(scaled(hi, 0.45), (255, 236, 214)))
    # Rim light in the class colour from behind on the right.
    rim = ImageChops.subtract(a, shift(a, -7 * S, 2 * S)).filter(ImageFilter.GaussianBlur(2.5 * S))
    rim = ImageChops.multiply(rim, a)
    lit = Image.alpha_composite(lit, tint(scaled(rim, 0.95), mix(colour, (255, 255, 255), 0.25)))

    aura = tint(scaled(a.filter(ImageFilter.GaussianBlur(26 * S)), 0.45), colour)
    out = Image.alpha_composite(aura, lit)
    out = Image.alpha_composite(out, fig.fx)
    return out.resize((W, H), Image.LANCZOS)


# ---- the common body -------------------------------------------------------

def legs(f, col, stance=0, boots=STEEL):
    l0, r0 = 278, 322
    f.taper([(l0, 470), (258 - stance, 660), (248 - stance * 1.6, 840)], (70, 48, 40), col)
    f.taper([(r0, 470), (342 + stance, 660), (356 + stance * 1.6, 840)], (70, 48, 40), col)
    f.ell(240 - stance * 1.6, 862, 34, 16, boots)
    f.ell(364 + stance * 1.6, 862, 34, 16, boots)
    f.limb([(252 - stance * 1.6, 760), (246 - stance * 1.6, 850)], 58, boots)
    f.limb([(350 + stance * 1.6, 760), (358 + stance * 1.6, 850)], 58, boots)


def torso(f, col, sh=84, waist=44):
    f.poly([(300 - sh, 228), (300 + sh, 228), (300 + waist + 8, 380), (300 + waist, 440),
            (300 - waist, 440), (300 - waist - 8, 380)], col)
    f.poly([(300 - waist - 6, 430), (300 + waist + 6, 430), (300 + waist + 16, 490),
            (300 - waist - 16, 490)], mix(col, (0, 0, 0), 0.25))


def head(f, skin=SKIN, hair=HAIR, long_hair=False):
    f.limb([(300, 190), (300, 222)], 30, skin)
    if long_hair:
        f.poly([(262, 140), (338, 140), (350, 300), (250, 300)], hair)
    f.ell(300, 158, 36, 44, skin)
    f.poly([(262, 150), (268, 118), (300, 106), (332, 118), (338, 150), (326, 128), (274, 128)], hair)


def arm(f, pts, col, w=32):
    # Upper arm thicker than the forearm; w is the mean width.
    ws = [w * 1.45, w * 1.2, w * 0.95][:len(pts)]
    f.taper(pts, ws, col)


def belt(f, colour):
    f.poly([(254, 428), (346, 428), (348, 446), (252, 446)], mix(colour, (0, 0, 0), 0.35))
    f.ell(300, 437, 12, 11, colour)


# ---- the classes -----------------------------------------------------------

def draw_dk(f, c):
    # Heavy armour, horned helm, a greatsword nearly as tall as the knight.
    legs(f, STEEL, stance=14)
    torso(f, STEEL, sh=96, waist=48)
    f.poly([(252, 240), (348, 240), (330, 400), (270, 400)], mix(c, (0, 0, 0), 0.45))  # tabard
    belt(f, c)
    arm(f, [(212, 250), (190, 360), (226, 440)], STEEL, 38)
    arm(f, [(388, 250), (418, 350), (410, 440)], STEEL, 38)
    f.ell(206, 246, 48, 36, STEEL_LIGHT)      # pauldrons
    f.ell(394, 246, 48, 36, STEEL_LIGHT)
    f.ell(206, 236, 40, 20, mix(c, STEEL, 0.4))
    f.ell(394, 236, 40, 20, mix(c, STEEL, 0.4))
    f.limb([(300, 190), (300, 222)], 34, STEEL)
    f.ell(300, 156, 40, 48, STEEL)            # helm
    f.poly([(274, 150), (326, 150), (320, 162), (280, 162)], (20, 12, 14))  # visor slit
    f.poly([(264, 130), (230, 70), (246, 80), (276, 118)], STEEL_LIGHT)    # horns
    f.poly([(336, 130), (370, 70), (354, 80), (324, 118)], STEEL_LIGHT)
    # Greatsword, held in both hands low and pointing to the ground at the right.
    f.poly([(408, 480), (452, 458), (580, 850), (566, 892), (540, 874)], BLADE)
    f.poly([(430, 469), (452, 458), (573, 871)], mix(BLADE, (255, 255, 255), 0.45))
    f.poly([(424, 530), (436, 524), (500, 720), (490, 724)], (120, 124, 134))  # fuller
    f.limb([(368, 500), (490, 440)], 22, mix(c, (40, 30, 20), 0.5))       # crossguard
    f.ell(368, 500, 14, 14, c)
    f.ell(490, 440, 14, 14, c)
    f.limb([(426, 466), (396, 404)], 18, (60, 40, 34))                     # grip
    f.ell(392, 396, 15, 15, c)
    f.ell(226, 446, 22, 20, STEEL_LIGHT)      # gauntlets
    f.ell(410, 446, 22, 20, STEEL_LIGHT)


def draw_dl(f, c):
    # Long cape, crown, a short sceptre with a crowned head.
    cape = (62, 30, 70)
    f.poly([(224, 224), (376, 224), (470, 880), (130, 880)], cape)
    legs(f, CLOTH, stance=8)
    torso(f, (70, 58, 40), sh=86, waist=46)
    f.poly([(270, 236), (330, 236), (316, 420), (284, 420)], mix(c, (0, 0, 0), 0.4))
    belt(f, c)
    f.poly([(214, 220), (386, 220), (370, 262), (230, 262)], mix(c, (0, 0, 0), 0.2))  # mantle
    arm(f, [(220, 250), (196, 350), (252, 430)], (70, 58, 40), 34)   # hand on hip
    arm(f, [(380, 250), (420, 330), (446, 300)], (70, 58, 40), 34)   # raised hand
    head(f)
    f.poly([(262, 118), (338, 118), (344, 84), (326, 102), (314, 72), (300, 98), (286, 72),
            (274, 102), (256, 84)], c)      # crown
    # Sceptre.
    f.limb([(452, 520), (452, 190)], 12, mix(c, (60, 40, 10), 0.4))
    f.ell(452, 170, 22, 22, c)
    f.poly([(434, 160), (440, 130), (452, 148), (464, 130), (470, 160)], c)
    f.ell(446, 300, 18, 18, SKIN)
    f.glow(452, 170, 46, c, 0.8)


def draw_dw(f, c):
    # Hooded robe to the ground and a staff taller than the wizard, crystal lit.
    robe = mix(c, (20, 20, 36), 0.7)
    f.poly([(250, 420), (350, 420), (420, 870), (180, 870)], robe)
    f.poly([(300, 440), (318, 870), (282, 870)], mix(robe, (0, 0, 0), 0.35))
    torso(f, robe, sh=78, waist=46)
    belt(f, c)
    arm(f, [(226, 250), (176, 340), (150, 300)], robe, 40)   # staff hand
    arm(f, [(374, 250), (410, 350), (396, 420)], robe, 40)
    f.limb([(300, 190), (300, 222)], 30, SKIN)
    f.ell(300, 160, 32, 40, SKIN)
    f.poly([(300, 70), (352, 150), (346, 220), (254, 220), (248, 150)], robe)  # hood
    f.ell(300, 168, 28, 34, (24, 20, 30))
    f.ell(288, 164, 4, 3, mix(c, (255, 255, 255), 0.5))
    f.ell(312, 164, 4, 3, mix(c, (255, 255, 255), 0.5))
    # Staff.
    f.limb([(150, 870), (150, 110)], 14, (86, 62, 44))
    f.poly([(150, 40), (170, 90), (150, 130), (130, 90)], mix(c, (255, 255, 255), 0.35))
    f.ell(150, 300, 20, 18, SKIN)
    f.glow(150, 86, 70, c, 1.0)
    f.glow(396, 430, 30, c, 0.6)


def draw_elf(f, c):
    # Slim archer drawing a bow to the left.
    leaf = mix(c, (20, 30, 20), 0.55)
    legs(f, leaf, stance=18, boots=(70, 52, 36))
    head(f, hair=(222, 196, 130), long_hair=True)   # first, so the hair falls behind the body
    torso(f, leaf, sh=70, waist=38)
    f.poly([(260, 420), (340, 420), (360, 560), (240, 560)], mix(leaf, (0, 0, 0), 0.2))  # tunic skirt
    belt(f, c)
    f.poly([(264, 160), (240, 132), (266, 146)], SKIN)   # ears
    f.poly([(336, 160), (360, 132), (334, 146)], SKIN)
    # Bow arm straight out to the left, string hand drawn back to the cheek.
    arm(f, [(238, 250), (150, 270), (84, 276)], leaf, 28)
    arm(f, [(362, 250), (380, 230), (326, 190)], leaf, 28)
    f.arc((20, 60, 140, 500), 290, 70, (120, 84, 48), 12)
    f.d.line(f.p([(88, 89), (326, 190), (88, 471)]), fill=(230, 230, 220), width=2 * S)
    f.limb([(326, 190), (40, 276)], 5, (150, 120, 80))    # arrow
    f.poly([(40, 276), (60, 266), (56, 276), (60, 286)], BLADE)
    f.ell(84, 276, 14, 14, SKIN)
    f.ell(326, 190, 13, 13, SKIN)
    f.poly([(370, 240), (410, 250), (400, 450), (370, 440)], (80, 56, 36))  # quiver
    for x in (378, 390, 402):
        f.limb([(x, 240), (x + 4, 210)], 4, c)


def draw_mg(f, c):
    # Half armour, sword raised in the right hand, a spell burning in the left.
    legs(f, CLOTH, stance=20)
    torso(f, (50, 60, 66), sh=84, waist=44)
    f.poly([(216, 232), (300, 232), (300, 420), (258, 420)], STEEL_LIGHT)  # one-sided plate
    belt(f, c)
    f.ell(214, 246, 40, 28, STEEL_LIGHT)
    head(f, hair=(30, 36, 44))
    arm(f, [(384, 250), (430, 190), (446, 120)], (50, 60, 66), 32)     # sword arm up
    arm(f, [(216, 256), (170, 330), (124, 360)], STEEL, 32)           # spell hand out
    # Sword pointing up and slightly out.
    f.poly([(440, 104), (458, 108), (500, -10), (490, -30), (480, -10)], BLADE)
    f.limb([(420, 112), (478, 128)], 12, mix(c, (40, 40, 40), 0.4))
    f.limb([(448, 120), (442, 150)], 12, (60, 40, 34))
    f.ell(446, 130, 16, 16, SKIN)
    f.ell(124, 360, 16, 16, SKIN)
    f.glow(110, 360, 72, c, 1.0)
    f.glow(494, 20, 28, c, 0.6)


def draw_rf(f, c):
    # Broad bare-armed brawler in a low guard with heavy gauntlets.
    legs(f, (60, 44, 34), stance=34, boots=(60, 40, 30))
    torso(f, SKIN, sh=98, waist=50)
    f.poly([(252, 300), (348, 300), (344, 420), (256, 420)], mix(SKIN, (0, 0, 0), 0.12))
    f.poly([(246, 428), (354, 428), (350, 460), (250, 460)], c)     # sash
    f.poly([(330, 440), (380, 540), (356, 548), (322, 456)], c)
    head(f, hair=(20, 18, 20))
    f.poly([(262, 130), (338, 130), (338, 142), (262, 142)], c)     # headband
    arm(f, [(206, 246), (178, 330), (236, 270)], SKIN, 40)
    arm(f, [(394, 246), (430, 320), (380, 228)], SKIN, 40)
    for cx, cy in ((236, 262), (384, 218)):                          # gauntlets
        f.ell(cx, cy, 36, 34, STEEL_LIGHT)
        f.poly([(cx - 30, cy - 6), (cx + 30, cy - 6), (cx + 24, cy + 4), (cx - 24, cy + 4)], c)
    f.limb([(186, 320), (206, 300)], 30, STEEL)
    f.limb([(426, 300), (406, 270)], 30, STEEL)


def draw_sum(f, c):
    # Flowing dress, circlet and an open book with a spell rising from it.
    dress = mix(c, (24, 16, 30), 0.65)
    f.poly([(256, 410), (344, 410), (440, 870), (160, 870)], dress)
    f.poly([(300, 430), (360, 870), (330, 870)], mix(dress, (255, 255, 255), 0.12))
    head(f, hair=(40, 24, 46), long_hair=True)
    torso(f, dress, sh=70, waist=38)
    belt(f, c)
    f.d.arc([262 * S, 120 * S, 338 * S, 160 * S], 180, 360, fill=c, width=4 * S)  # circlet
    arm(f, [(236, 250), (214, 340), (266, 390)], dress, 26)
    arm(f, [(364, 250), (384, 340), (334, 390)], dress, 26)
    # Open book held at the waist.
    f.poly([(242, 380), (300, 396), (300, 426), (236, 410)], (98, 52, 60))
    f.poly([(358, 380), (300, 396), (300, 426), (364, 410)], (98, 52, 60))
    f.poly([(248, 376), (300, 390), (300, 418), (244, 404)], (236, 226, 206))
    f.poly([(352, 376), (300, 390), (300, 418), (356, 404)], (236, 226, 206))
    f.glow(300, 330, 56, c, 0.6)
    for x, y, r in ((270, 300, 8), (330, 280, 6), (300, 250, 9)):
        f.glow(x, y, r * 2, c, 0.8)


DRAW = {"dk": draw_dk, "dl": draw_dl, "dw": draw_dw, "elf": draw_elf,
        "mg": draw_mg, "rf": draw_rf, "sum": draw_sum}


# ---- logo, effects, icon ---------------------------------------------------

def gold_text(text, size, pad):
    """Engraved gold lettering: dark outline, warm gradient face, soft glow."""
    font = ImageFont.truetype(DISPLAY_FONT, size)
    x0, y0, x1, y1 = font.getbbox(text)
    tw, th = x1 - x0, y1 - y0
    w, h = tw + 2 * pad, th + 2 * pad
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).text((pad - x0, pad - y0), text, font=font, fill=255)
    outline = Image.new("L", (w, h), 0)
    ImageDraw.Draw(outline).text((pad - x0, pad - y0), text, font=font, fill=255,
                                 stroke_width=max(2, size // 28), stroke_fill=255)
    face = Image.new("RGB", (w, h))
    fd = ImageDraw.Draw(face)
    for y in range(h):
        t = (y - pad) / max(1, th)
        if t < 0.45:
            col = mix((255, 236, 178), (232, 180, 84), t / 0.45)
        elif t < 0.55:
            col = mix((232, 180, 84), (150, 92, 34), (t - 0.45) / 0.1)
        else:
            col = mix((196, 132, 52), (250, 210, 130), min(1, (t - 0.55) / 0.45))
        fd.line([(0, y), (w, y)], fill=col)
    glow = tint(scaled(outline.filter(ImageFilter.GaussianBlur(size / 10)), 0.55), (220, 140, 50))
    out = Image.alpha_composite(Image.new("RGBA", (w, h), (0, 0, 0, 0)), glow)
    out = Image.alpha_composite(out, tint(outline, (38, 20, 10)))
    f = face.convert("RGBA")
    f.putalpha(mask)
    return Image.alpha_composite(out, f)


def logo():
    word = gold_text("QUILMORA", 220, 60)
    w, h = word.size
    img = Image.new("RGBA", (w, h + 70), (0, 0, 0, 0))
    img.alpha_composite(word, (0, 0))
    # A thin rule with a diamond under the word, fading at both ends.
    rule = Image.new("L", img.size, 0)
    rd = ImageDraw.Draw(rule)
    cy = h - 30
    rd.line([(80, cy), (w - 80, cy)], fill=255, width=4)
    cx = w // 2
    rd.polygon([(cx, cy - 18), (cx + 18, cy), (cx, cy + 18), (cx - 18, cy)], fill=255)
    fade = Image.new("L", img.size, 0)
    fdraw = ImageDraw.Draw(fade)
    for x in range(w):
        fdraw.line([(x, 0), (x, img.size[1])], fill=int(255 * max(0.0, 1 - abs(x - cx) / (cx - 60))))
    rule = ImageChops.multiply(rule, fade)
    img = Image.alpha_composite(tint(scaled(rule.filter(ImageFilter.GaussianBlur(6)), 0.6),
                                     (220, 140, 50)), img)
    img = Image.alpha_composite(img, tint(rule, (236, 190, 104)))
    img = img.resize((img.size[0] // 2, img.size[1] // 2), Image.LANCZOS)
    return img.crop(img.getbbox())


def radial(size, falloff):
    """Alpha from distance to the centre, 0 at the centre and 1 at the inscribed circle."""
    m = Image.new("L", (size, size), 0)
    px = m.load()
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            t = ((x - c) ** 2 + (y - c) ** 2) ** 0.5 / (size / 2)
            px[x, y] = int(255 * falloff(t)) if t < 1 else 0
    return m


def glow_png(size=256):
    # Colour is the same everywhere and only alpha falls off, so a premultiplied
    # blend never darkens the fringe.
    return tint(radial(size, lambda t: (1 - t) ** 2.2), (255, 214, 160))


def spark_png(size=64):
    big = size * 4
    m = Image.new("L", (big, big), 0)
    d = ImageDraw.Draw(m)
    c = big / 2
    for rx, ry in ((c * 0.95, c * 0.07), (c * 0.07, c * 0.95)):
        d.polygon([(c - rx, c), (c, c - ry), (c + rx, c), (c, c + ry)], fill=255)
    # Fainter diagonal rays between the four main ones.
    rx, k = c * 0.45, c * 0.04
    d.polygon([(c - rx, c - rx), (c + k, c - k), (c + rx, c + rx), (c - k, c + k)], fill=150)
    d.polygon([(c + rx, c - rx), (c + k, c + k), (c - rx, c + rx), (c - k, c - k)], fill=150)
    core = radial(big, lambda t: max(0.0, 1 - t * 3.2))
    m = ImageChops.lighter(m, core).filter(ImageFilter.GaussianBlur(2))
    m = m.resize((size, size), Image.LANCZOS)
    return tint(m, (255, 240, 210))


def icon_master(size=256):
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = size // 6
    inset = size // 64
    d.rounded_rectangle([inset, inset, size - 1 - inset, size - 1 - inset], radius=r, fill=(26, 20, 22, 255),
                        outline=(150, 100, 44, 255), width=max(2, size // 40))
    g = glow_png(size).getchannel("A").point(lambda v: int(v * 0.35))
    img = Image.alpha_composite(img, tint(ImageChops.multiply(g, img.getchannel("A")), (220, 140, 50)))
    q = gold_text("Q", int(size * 0.78), size // 16)
    q.thumbnail((int(size * 0.78), int(size * 0.78)), Image.LANCZOS)
    img.alpha_composite(q, ((size - q.size[0]) // 2, (size - q.size[1]) // 2 - size // 40))
    return img


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "assets")
    for sub in ("classes", "brand", "fx"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    for key, draw in DRAW.items():
        f = Figure()
        draw(f, CLASS_COLOUR[key])
        finish(f, CLASS_COLOUR[key]).save(os.path.join(out, "classes", key + ".png"), optimize=True)
    logo().save(os.path.join(out, "brand", "logo.png"), optimize=True)
    glow_png().save(os.path.join(out, "fx", "glow.png"), optimize=True)
    spark_png().save(os.path.join(out, "fx", "spark.png"), optimize=True)
    master = icon_master(256)
    # Small sizes are drawn at their own size so the Q stays crisp instead of blurring.
    smalls = [icon_master(s) for s in (16, 32, 48)]
    master.save(os.path.join(out, "icon.ico"), sizes=[(16, 16), (32, 32), (48, 48), (256, 256)],
                append_images=smalls)


if __name__ == "__main__":
    main()
