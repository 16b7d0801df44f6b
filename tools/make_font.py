#!/usr/bin/python3
"""Builds the program's font family `vlfont` from Debian's fonts-noto-core.

Noto Sans Arabic (Persian letters and digits, with its shaping tables) is merged with
Noto Sans (Latin), both cut down to what a Persian/English interface shows, renamed to
`vlfont`, and given five icon glyphs at U+E000..U+E004 that the exam page prints inline:
clock, lock (prerequisite), target, circular arrow (retake) and check mark.

Writes resources/font/fn.ttf (regular), resources/font/fb.ttf (bold) and
resources/font/OFL.txt. Re-running it on the same Debian packages gives the same bytes.

    /usr/bin/python3 tools/make_font.py [--src /usr/share/fonts/truetype/noto] [--out resources/font]
"""

import argparse
import io
import math
import os
import sys

from fontTools import subset
from fontTools.merge import Merger, Options as MergeOptions
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

FAMILY = "vlfont"
NOTO_COPYRIGHT = "/usr/share/doc/fonts-noto-core/copyright"

# Fixed timestamp (2026-01-01) so repeated runs write identical files; seconds since 1904.
FIXED_TIME = 3850070400

# Line metrics of the merged face. Noto Sans Arabic reserves 1374/738 units for stacked
# Quranic marks a Persian interface never shows; 1100/550 keeps Persian letters with their
# vowel marks inside the line while Latin lines stay close to their usual height.
LINE_ASCENT = 1100
LINE_DESCENT = 550
# Windows clips glyphs at the win metrics: leave room for doubled marks above tall letters.
WIN_ASCENT = 1250
WIN_DESCENT = 650

# Unicode ranges, inclusive.
LATIN_RANGES = [
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x00FF),  # Latin-1 Supplement
    (0x0131, 0x0131), (0x0152, 0x0153), (0x0160, 0x0161), (0x0178, 0x0178), (0x017D, 0x017E),
    (0x02C6, 0x02C7), (0x02D8, 0x02DD),  # spacing accents used by cp1252 text
    (0x2000, 0x206F),  # General Punctuation (dashes, quotes, ellipsis, bullets)
    (0x20AC, 0x20AC),  # euro sign
    (0x2116, 0x2116), (0x2122, 0x2122),
    (0x2190, 0x2193),  # arrows
    (0x2212, 0x2212), (0x2215, 0x2215),
    (0x25CC, 0x25CC),  # dotted circle, shown by the shaper for a lone mark
    (0xFEFF, 0xFEFF),
]
ARABIC_RANGES = [
    (0x0600, 0x06FF),  # Arabic, with the Persian letters and the extended (Persian) digits
    (0xFB50, 0xFBFF),  # Presentation Forms-A: the Persian letters' contextual forms
    (0xFDF0, 0xFDFF),  # rial sign and the word ligatures
    (0xFE70, 0xFEFF),  # Presentation Forms-B
]
# Characters both sources carry; the Arabic face's copies are taken so that its shaping
# tables see their own glyphs (joiners and marks between Persian letters).
ARABIC_SHARED = [0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x034F, 0x25CC, 0x2E41]


def expand(ranges):
    out = set()
    for a, b in ranges:
        out.update(range(a, b + 1))
    return out


def subset_font(path, unicodes):
    font = TTFont(path, recalcTimestamp=False)
    opts = subset.Options()
    opts.layout_features = ["*"]  # keep every GSUB/GPOS feature: Arabic joining needs them
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.hinting = False  # the smooth renderer ignores TrueType hints; they only add bytes
    opts.notdef_outline = True
    opts.glyph_names = True  # the merger tells the two faces' glyphs apart by name
    opts.drop_tables += ["DSIG"]
    sub = subset.Subsetter(options=opts)
    sub.populate(unicodes=sorted(unicodes & set(font.getBestCmap())))
    sub.subset(font)
    buf = io.BytesIO()
    font.save(buf)
    buf.seek(0)
    return buf


# --- icon outlines -----------------------------------------------------------------
# Font units, y up. Filled areas run clockwise, holes counter-clockwise (TrueType rule).

ICON_HEIGHT = 714  # height of the Latin digits in Noto Sans
ICON_SIDE = 70     # side bearing left and right
ICON_ADVANCE = ICON_HEIGHT + 2 * ICON_SIDE


class Outline:
    def __init__(self):
        self.pen = TTGlyphPen(None)

    def _pt(self, p):
        return (round(p[0]), round(p[1]))

    def polygon(self, pts, hole=False):
        pts = list(pts)
        if (signed_area(pts) > 0) != hole:  # positive area = counter-clockwise
            pts.reverse()
        self.pen.moveTo(self._pt(pts[0]))
        for p in pts[1:]:
            self.pen.lineTo(self._pt(p))
        self.pen.closePath()

    def circle(self, cx, cy, r, hole=False, segments=12):
        step = 2 * math.pi / segments
        rc = r / math.cos(step / 2)
        offs = [(cx + rc * math.cos((k + 0.5) * step), cy + rc * math.sin((k + 0.5) * step))
                for k in range(segments)]
        if not hole:
            offs.reverse()
        self.pen.qCurveTo(*[self._pt(p) for p in offs], None)
        self.pen.closePath()

    def path(self, start, parts):
        """parts: ('L', point) or ('A', cx, cy, r, a0, a1) arcs in degrees, from a0 to a1."""
        self.pen.moveTo(self._pt(start))
        for part in parts:
            if part[0] == "L":
                self.pen.lineTo(self._pt(part[1]))
            else:
                _, cx, cy, r, a0, a1 = part
                n = max(1, math.ceil(abs(a1 - a0) / 30))
                d = math.radians(a1 - a0) / n
                for k in range(n):
                    am = math.radians(a0) + d * (k + 0.5)
                    ae = math.radians(a0) + d * (k + 1)
                    rc = r / math.cos(d / 2)
                    self.pen.qCurveTo(self._pt((cx + rc * math.cos(am), cy + rc * math.sin(am))),
                                      self._pt((cx + r * math.cos(ae), cy + r * math.sin(ae))))
        self.pen.closePath()

    def ring(self, cx, cy, r_out, r_in):
        self.circle(cx, cy, r_out)
        self.circle(cx, cy, r_in, hole=True)

    def rounded_rect(self, x0, y0, x1, y1, r):
        self.path((x0, y0 + r), [
            ("L", (x0, y1 - r)), ("A", x0 + r, y1 - r, r, 180, 90),
            ("L", (x1 - r, y1)), ("A", x1 - r, y1 - r, r, 90, 0),
            ("L", (x1, y0 + r)), ("A", x1 - r, y0 + r, r, 0, -90),
            ("L", (x0 + r, y0)), ("A", x0 + r, y0 + r, r, -90, -180),
        ])

    def stroke(self, pts, width):
        """A polyline of the given width with mitred joins and square-cut ends."""
        h = width / 2
        normals = []
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            length = math.hypot(x1 - x0, y1 - y0)
            normals.append((-(y1 - y0) / length, (x1 - x0) / length))
        left, right = [], []
        for i, (x, y) in enumerate(pts):
            if i == 0:
                nx, ny = normals[0]
                scale = h
            elif i == len(pts) - 1:
                nx, ny = normals[-1]
                scale = h
            else:
                ax, ay = normals[i - 1]
                bx, by = normals[i]
                mx, my = ax + bx, ay + by
                ml = math.hypot(mx, my)
                nx, ny = mx / ml, my / ml
                scale = h / (nx * ax + ny * ay)
            left.append((x + nx * scale, y + ny * scale))
            right.append((x - nx * scale, y - ny * scale))
        self.polygon(left + right[::-1])

    def glyph(self):
        return self.pen.glyph()


def signed_area(pts):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1])) / 2


def icon_glyphs(weight):
    """The five icons; weight is the stroke width in font units."""
    s = weight
    cx, cy = ICON_ADVANCE / 2, ICON_HEIGHT / 2
    R = ICON_HEIGHT / 2
    glyphs = {}

    # U+E000 clock: a ring with its hands at twelve and three.
    o = Outline()
    o.ring(cx, cy, R, R - s)
    ri = R - s
    hw = s * 0.85
    o.polygon([(cx - hw / 2, cy - hw / 2), (cx - hw / 2, cy + ri * 0.68),
               (cx + hw / 2, cy + ri * 0.68), (cx + hw / 2, cy - hw / 2)])
    o.polygon([(cx - hw / 2, cy - hw / 2), (cx - hw / 2, cy + hw / 2),
               (cx + ri * 0.52, cy + hw / 2), (cx + ri * 0.52, cy - hw / 2)])
    glyphs[0xE000] = o.glyph()

    # U+E001 prerequisite: a padlock, the later content stays locked until this is passed.
    o = Outline()
    bw, bh = ICON_HEIGHT * 0.78, ICON_HEIGHT * 0.56
    bx0, bx1 = cx - bw / 2, cx + bw / 2
    o.rounded_rect(bx0, 0, bx1, bh, s * 0.9)
    ro = bw * 0.36
    rin = ro - s
    top = ICON_HEIGHT - ro  # centre of the shackle's arch
    foot = bh - s * 0.5     # legs reach into the body so the two join
    o.path((cx - ro, foot), [
        ("L", (cx - ro, top)), ("A", cx, top, ro, 180, 0), ("L", (cx + ro, foot)),
        ("L", (cx + rin, foot)), ("L", (cx + rin, top)), ("A", cx, top, rin, 0, 180),
        ("L", (cx - rin, foot)),
    ])
    kr = s * 0.62
    ky = bh * 0.58
    slot = kr * 0.5
    o.path((cx + slot, ky - kr * 0.866), [
        ("A", cx, ky, kr, -60, 240), ("L", (cx - slot, ky - kr * 0.866)),
        ("L", (cx - slot, ky - kr * 2.3)), ("L", (cx + slot, ky - kr * 2.3)),
    ])
    glyphs[0xE001] = o.glyph()

    # U+E002 target: two rings and a bull's eye; thinner strokes so bold still has gaps.
    o = Outline()
    w = s * 0.8
    rest = R - 2 * w
    dot = rest * 0.37
    gap = (rest - dot) / 2
    o.ring(cx, cy, R, R - w)
    o.ring(cx, cy, R - w - gap, R - 2 * w - gap)
    o.circle(cx, cy, dot)
    glyphs[0xE002] = o.glyph()

    # U+E003 retake: a circular arrow, open at the top, head pointing clockwise.
    o = Outline()
    head = s + 15  # half the width of the arrow head
    rm = R - s / 2 - (head - s / 2) * 0.4  # the head may reach a little past the circle
    cy = rm + s / 2  # the ring stands on the baseline like the other icons
    a_start, a_end = 20, 100  # the arc runs clockwise from 20° all the way round to 100°
    ro_, ri_ = rm + s / 2, rm - s / 2
    o.path((cx + ro_ * math.cos(math.radians(a_start)), cy + ro_ * math.sin(math.radians(a_start))), [
        ("A", cx, cy, ro_, a_start, a_end - 360),
        ("L", (cx + ri_ * math.cos(math.radians(a_end)), cy + ri_ * math.sin(math.radians(a_end)))),
        ("A", cx, cy, ri_, a_end - 360, a_start),
    ])
    a = math.radians(a_end)
    ex, ey = cx + rm * math.cos(a), cy + rm * math.sin(a)
    # The head follows the clockwise tangent turned a little inwards, so it reads as
    # continuing the curve rather than leaving it.
    a_head = a - math.radians(12)
    tx, ty = math.sin(a_head), -math.cos(a_head)
    nx, ny = math.cos(a_head), math.sin(a_head)
    o.polygon([(ex + nx * head, ey + ny * head), (ex - nx * head, ey - ny * head),
               (ex + tx * head * 1.6, ey + ty * head * 1.6)])
    glyphs[0xE003] = o.glyph()
    cy = ICON_HEIGHT / 2

    # U+E004 passed: a check mark inside a ring.
    o = Outline()
    o.ring(cx, cy, R, R - s)
    ri = R - s
    o.stroke([(cx - ri * 0.5, cy + ri * 0.02), (cx - ri * 0.13, cy - ri * 0.35),
              (cx + ri * 0.52, cy + ri * 0.3)], s * 1.05)
    glyphs[0xE004] = o.glyph()
    return glyphs


# --- assembly ----------------------------------------------------------------------

def add_icons(font, weight):
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    order = list(font.getGlyphOrder())
    for cp, glyph in sorted(icon_glyphs(weight).items()):
        name = "uni%04X" % cp
        glyph.recalcBounds(glyf)
        order.append(name)
        glyf.glyphs[name] = glyph
        hmtx.metrics[name] = (ICON_ADVANCE, glyph.xMin)
        for table in font["cmap"].tables:
            if table.isUnicode():
                table.cmap[cp] = name
    font.setGlyphOrder(order)
    glyf.glyphOrder = order
    gdef = font["GDEF"].table if "GDEF" in font else None
    if gdef is not None and gdef.GlyphClassDef is not None:
        for cp in range(0xE000, 0xE005):
            gdef.GlyphClassDef.classDefs["uni%04X" % cp] = 1  # base glyph


def rename(font, style):
    bold = style == "Bold"
    ps = "%s-%s" % (FAMILY, style)
    names = {
        1: FAMILY,
        2: style,
        3: "%s;%s" % (ps, "1.0"),
        4: FAMILY if not bold else "%s Bold" % FAMILY,
        6: ps,
        16: FAMILY,
        17: style,
    }
    table = font["name"]
    keep = []
    for rec in table.names:
        # Trademark, family and style records of the sources no longer describe this face.
        if rec.nameID in (1, 2, 3, 4, 6, 7, 16, 17, 18, 21, 22):
            continue
        if rec.nameID == 5:
            rec.string = "Version 1.0; derived from Noto Sans and Noto Sans Arabic"
        if rec.nameID == 0:
            rec.string = ("Copyright 2015-2020 Google LLC. All Rights Reserved. "
                          "Icon glyphs U+E000-U+E004 by the Veltorin developers.")
        keep.append(rec)
    table.names = [r for r in keep if r.platformID == 3 and r.langID == 0x409]
    for nid, text in sorted(names.items()):
        table.setName(text, nid, 3, 1, 0x409)
    table.names.sort(key=lambda r: (r.platformID, r.platEncID, r.langID, r.nameID))


def fix_tables(font, style):
    head = font["head"]
    head.created = FIXED_TIME
    head.modified = FIXED_TIME
    head.fontRevision = 1.0
    hhea = font["hhea"]
    hhea.ascent, hhea.descent, hhea.lineGap = LINE_ASCENT, -LINE_DESCENT, 0
    os2 = font["OS/2"]
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = LINE_ASCENT, -LINE_DESCENT, 0
    os2.usWinAscent, os2.usWinDescent = WIN_ASCENT, WIN_DESCENT
    os2.fsSelection |= 1 << 7  # USE_TYPO_METRICS
    bold = style == "Bold"
    os2.usWeightClass = 700 if bold else 400
    os2.fsSelection &= ~((1 << 0) | (1 << 5) | (1 << 6))
    os2.fsSelection |= (1 << 5) if bold else (1 << 6)
    head.macStyle = 1 if bold else 0
    os2.achVendID = "NONE"
    # The merge leaves both sources' Unicode range bits; set them from what is present.
    os2.recalcUnicodeRanges(font)
    cps = font.getBestCmap()
    os2.usFirstCharIndex = min(cps)
    os2.usLastCharIndex = min(max(cps), 0xFFFF)
    font["post"].formatType = 3.0  # glyph names are not needed at run time
    font["post"].extraNames = []
    font["post"].mapping = {}


def build(src, style, weight, out_path):
    latin_src = os.path.join(src, "NotoSans-%s.ttf" % style)
    arabic_src = os.path.join(src, "NotoSansArabic-%s.ttf" % style)
    arabic_cps = expand(ARABIC_RANGES) | set(ARABIC_SHARED)
    latin_cps = expand(LATIN_RANGES) - arabic_cps
    # Arabic first: its notdef, GDEF classes and cmap take precedence where both overlap.
    parts = [subset_font(arabic_src, arabic_cps), subset_font(latin_src, latin_cps)]
    merger = Merger(options=MergeOptions(drop_tables=["DSIG", "hdmx", "LTSH", "VDMX"]))
    font = merger.merge(parts)
    # Round-trip once so the merged tables are plain compiled data before editing.
    buf = io.BytesIO()
    font.save(buf)
    buf.seek(0)
    font = TTFont(buf, recalcTimestamp=False)
    add_icons(font, weight)
    rename(font, style)
    fix_tables(font, style)
    font.save(out_path)
    return os.path.getsize(out_path)


def write_licence(out_dir):
    """Copies the OFL text out of the Debian copyright file (its DEP-5 stanza unwrapped)."""
    lines = open(NOTO_COPYRIGHT, encoding="utf-8").read().splitlines()
    start = next(i for i, l in enumerate(lines) if l.strip() == "License: OFL-1.1" and
                 i + 1 < len(lines) and lines[i + 1].startswith(" "))
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    header = [
        "vlfont (fn.ttf, fb.ttf) is a modified version of Noto Sans and Noto Sans Arabic.",
        "Copyright 2015-2020 Google LLC. All Rights Reserved.",
        "",
        "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "This license is copied below, as shipped in Debian's fonts-noto-core package.",
        "",
        "-----------------------------------------------------------",
        "SIL OPEN FONT LICENSE Version 1.1",
        "-----------------------------------------------------------",
        "",
    ]
    with open(os.path.join(out_dir, "OFL.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(header + body).rstrip("\n") + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--src", default="/usr/share/fonts/truetype/noto")
    ap.add_argument("--out", default=os.path.join(here, "..", "resources", "font"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    # Stroke widths close to the stems of the letters next to them.
    for style, weight, name in (("Regular", 78, "fn.ttf"), ("Bold", 124, "fb.ttf")):
        size = build(args.src, style, weight, os.path.join(args.out, name))
        print("%s: %d bytes" % (name, size))
    write_licence(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
