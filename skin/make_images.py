#!/usr/bin/env python3
"""Draws the skin's images (dark gradients, orange accent #F8AA1F) and writes them as PNG files.

Usage: make_images.py OUTPUT_FOLDER

Only the standard library: shapes are signed distance functions with one pixel of anti-aliasing,
backgrounds are gradients with separable soft glows, and the PNG writer packs RGBA rows with zlib.
"""

import concurrent.futures
import math
import os
import struct
import sys
import zlib

ORANGE = (0xF8 / 255, 0xAA / 255, 0x1F / 255)
LIGHT_ORANGE = (0xFF / 255, 0xC9 / 255, 0x5C / 255)
DEEP_ORANGE = (0xE0 / 255, 0x8E / 255, 0x12 / 255)
WHITE = (1.0, 1.0, 1.0)
INK = (0x21 / 255, 0x24 / 255, 0x29 / 255)
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def hexcolor(text):
    return tuple(int(text[i:i + 2], 16) / 255 for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


class Canvas:
    """Straight-alpha RGBA, one list of floats (0..1) per channel."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        n = width * height
        self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n

    def fill_row(self, y, r, g, b, a=None):
        start, end = y * self.w, (y + 1) * self.w
        self.r[start:end], self.g[start:end], self.b[start:end] = r, g, b
        self.a[start:end] = a if a is not None else [1.0] * self.w

    def blend(self, i, color, alpha):
        """Paints color with the given alpha over pixel i."""
        if alpha <= 0.0:
            return
        da = self.a[i]
        oa = alpha + da * (1.0 - alpha)
        keep = da * (1.0 - alpha)
        self.r[i] = (color[0] * alpha + self.r[i] * keep) / oa
        self.g[i] = (color[1] * alpha + self.g[i] * keep) / oa
        self.b[i] = (color[2] * alpha + self.b[i] * keep) / oa
        self.a[i] = oa

    def draw(self, sdf, paint, opacity=1.0, box=None):
        """Fills the shape sdf(x, y) <= 0; paint(x, y) gives its colour."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                cx = x + 0.5
                coverage = 0.5 - sdf(cx, cy)
                if coverage <= 0.0:
                    continue
                if coverage > 1.0:
                    coverage = 1.0
                self.blend(y * self.w + x, paint(cx, cy), coverage * opacity)

    def png(self, dither=False):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            row = BAYER[y % 4]
            start = y * self.w
            for x in range(self.w):
                i = start + x
                offset = (row[x % 4] + 0.5) / 16.0 if dither else 0.5
                for value in (self.r[i], self.g[i], self.b[i], self.a[i]):
                    v = int(value * 255.0 + offset)
                    raw.append(0 if v < 0 else 255 if v > 255 else v)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


# Signed distances (negative inside).
def round_rect(x0, y0, x1, y1, radius):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return sdf


def outline(sdf, width):
    return lambda x, y: abs(sdf(x, y)) - width / 2


def polyline(points, width):
    segments = list(zip(points, points[1:]))

    def sdf(x, y):
        best = 1e9
        for (ax, ay), (bx, by) in segments:
            dx, dy = bx - ax, by - ay
            t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
            t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
        return best - width / 2

    return sdf


def hexagon(cx, cy, radius):
    """A regular hexagon with flat top and bottom; radius is the distance from the centre to a side."""
    kx, ky, kz = -0.866025404, 0.5, 0.577350269

    def sdf(x, y):
        px, py = abs(x - cx), abs(y - cy)
        d = 2.0 * min(kx * px + ky * py, 0.0)
        px, py = px - d * kx, py - d * ky
        px -= min(max(px, -kz * radius), kz * radius)
        py -= radius
        return math.hypot(px, py) * (1.0 if py > 0 else -1.0)

    return sdf


def solid(color):
    return lambda x, y: color


def vertical(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / (y1 - y0))))


def horizontal(left, right, x0, x1):
    return lambda x, y: mix(left, right, min(1.0, max(0.0, (x - x0) / (x1 - x0))))


# Backgrounds.
def backdrop(width, height, glows, top=hexcolor("23262E"), bottom=hexcolor("101217")):
    """Vertical gradient with soft gaussian glows (cx, cy, sx, sy, colour, strength) and faint diagonals."""
    canvas = Canvas(width, height)
    columns = [[math.exp(-((x + 0.5 - g[0]) / g[2]) ** 2) * g[5] for x in range(width)] for g in glows]
    for y in range(height):
        base = mix(top, bottom, y / max(1, height - 1))
        rows = [math.exp(-((y + 0.5 - g[1]) / g[3]) ** 2) for g in glows]
        channel = []
        for c in range(3):
            values = [base[c]] * width
            for g, column, fy in zip(glows, columns, rows):
                target = g[4][c]
                values = [v + (target - v) * k * fy for v, k in zip(values, column)]
            channel.append(values)
        # Faint diagonal lines, one every 28 pixels.
        for x in range((28 - y % 28) % 28, width, 28):
            for c in range(3):
                channel[c][x] += 0.012
        canvas.fill_row(y, *channel)
    return canvas


def emblem(canvas, cx, cy, size, strength=1.0):
    """Nested hexagons: faint rings, an orange outline and a filled core."""
    for radius, alpha in ((size * 2.3, 0.05), (size * 1.7, 0.08)):
        canvas.draw(outline(hexagon(cx, cy, radius), 1.2), solid(WHITE), alpha * strength,
                    (cx - radius * 1.2 - 2, cy - radius - 2, cx + radius * 1.2 + 2, cy + radius + 2))
    box = (cx - size * 1.2 - 4, cy - size - 4, cx + size * 1.2 + 4, cy + size + 4)
    canvas.draw(outline(hexagon(cx, cy, size), 3.0), vertical(LIGHT_ORANGE, DEEP_ORANGE, cy - size, cy + size),
                strength, box)
    core = size * 0.55
    canvas.draw(hexagon(cx, cy, core), vertical(LIGHT_ORANGE, ORANGE, cy - core, cy + core), 0.9 * strength,
                (cx - core * 1.2 - 2, cy - core - 2, cx + core * 1.2 + 2, cy + core + 2))
    inner = size * 0.22
    canvas.draw(hexagon(cx, cy, inner), solid(INK), strength,
                (cx - inner * 1.2 - 2, cy - inner - 2, cx + inner * 1.2 + 2, cy + inner + 2))


def accent_bar(canvas, y, x0, x1):
    canvas.draw(round_rect(x0, y, x1, y + 3, 1.5), horizontal(ORANGE, LIGHT_ORANGE, x0, x1), 1.0,
                (x0 - 1, y - 1, x1 + 1, y + 4))


WARM = (640, 30, 250, 190, ORANGE, 0.30)
COOL = (90, 450, 300, 220, hexcolor("3350C8"), 0.16)


def bg_install(height=440):
    canvas = backdrop(770, height, [WARM, COOL])
    emblem(canvas, 385, 150, 58)
    return canvas


def bg_install_custom():
    canvas = bg_install(590)
    # The light custom pane below the start page, with a soft edge above it.
    for y in range(426, 436):
        t = (y - 426) / 10
        canvas.draw(lambda x, yy: -1.0, solid((0, 0, 0)), 0.25 * t * t, (0, y, 770, y + 1))
    canvas.draw(lambda x, y: -1.0, vertical(hexcolor("FFFFFF"), hexcolor("F7F7F8"), 436, 590), 1.0,
                (0, 436, 770, 590))
    accent_bar(canvas, 436, 0, 770)
    return canvas


def bg_installing():
    canvas = backdrop(770, 440, [WARM, COOL])
    emblem(canvas, 385, 170, 70)
    # A partial ring around the emblem, as a hint of progress.
    ring = lambda x, y: abs(math.hypot(x - 385, y - 170) - 118) - 2.0
    arc = lambda x, y: ring(x, y) if math.atan2(y - 170, x - 385) < 0.9 else 1e9
    canvas.draw(arc, horizontal(ORANGE, LIGHT_ORANGE, 265, 505), 0.9, (262, 47, 508, 293))
    return canvas


def bg_uninstall():
    canvas = backdrop(770, 440, [(700, 200, 230, 260, ORANGE, 0.22), COOL])
    emblem(canvas, 600, 205, 64, 0.85)
    accent_bar(canvas, 86, 39, 99)
    return canvas


def bg_uninstalling():
    canvas = backdrop(770, 440, [(700, 200, 230, 260, ORANGE, 0.16), COOL])
    emblem(canvas, 600, 190, 56, 0.6)
    accent_bar(canvas, 84, 38, 98)
    return canvas


def bg_uninstall_finish():
    canvas = backdrop(770, 440, [(700, 200, 230, 260, ORANGE, 0.20), COOL])
    emblem(canvas, 600, 190, 56, 0.75)
    accent_bar(canvas, 84, 38, 98)
    # Waves under the emblem: a friendly farewell.
    for i, alpha in enumerate((0.5, 0.3, 0.16)):
        base = 300 + i * 14
        wave = lambda x, y, b=base: abs(y - (b + 6 * math.sin((x - 470) / 22))) - 1.2
        canvas.draw(wave, solid(ORANGE), alpha, (470, base - 10, 730, base + 10))
    return canvas


def shadow():
    size, inset, depth = 300, 44, 44
    canvas = Canvas(size, size)
    inner = round_rect(inset, inset, size - inset, size - inset, 4)
    for y in range(size):
        for x in range(size):
            d = inner(x + 0.5, y + 0.5)
            if 0.0 < d < depth:
                t = 1.0 - d / depth
                canvas.blend(y * size + x, (0, 0, 0), 0.42 * t * t)
    return canvas


# Buttons and controls.
def pill_button(width, height, radius, fill, border=None, border_alpha=1.0, highlight=0.0):
    canvas = Canvas(width, height)
    body = round_rect(0.5, 0.5, width - 0.5, height - 0.5, radius)
    top, bottom, alpha = fill
    canvas.draw(body, vertical(top, bottom, 0, height), alpha)
    if border:
        canvas.draw(outline(round_rect(1.25, 1.25, width - 1.25, height - 1.25, radius - 0.75), 1.5), solid(border),
                    border_alpha)
    if highlight > 0.0:
        canvas.draw(outline(round_rect(1.5, 1.5, width - 1.5, height - 1.5, radius - 1), 1.0),
                    lambda x, y: WHITE, highlight, (0, 0, width, height / 2))
    return canvas


ORANGE_STATES = {
    "normal": ((hexcolor("FFC552"), ORANGE, 1.0), 0.35),
    "hover": ((hexcolor("FFD47A"), hexcolor("FFBA3C"), 1.0), 0.45),
    "pressed": ((hexcolor("E99A1C"), hexcolor("D4860F"), 1.0), 0.15),
    "disabled": ((hexcolor("6E7179"), hexcolor("5B5E65"), 1.0), 0.10),
}


def orange_button(width, height, radius, state):
    fill, highlight = ORANGE_STATES[state]
    return pill_button(width, height, radius, fill, highlight=highlight)


def ghost_button(width, height, radius, state):
    fill_alpha, border_alpha = {"normal": (0.10, 0.50), "hover": (0.18, 0.75), "pressed": (0.26, 0.85),
                                "disabled": (0.05, 0.22)}[state]
    return pill_button(width, height, radius, (WHITE, WHITE, fill_alpha), WHITE, border_alpha)


def dark_button(width, height, radius, state):
    top, bottom, border = {"normal": ("40454F", "363A42", "565C67"), "hover": ("4B515C", "41464F", "6A717D"),
                           "pressed": ("30343B", "2C2F35", "4A4F58"), "disabled": ("2D3036", "2A2D32", "3A3E45")}[state]
    return pill_button(width, height, radius, (hexcolor(top), hexcolor(bottom), 1.0), hexcolor(border))


def caption_button(glyph, state, danger=False):
    canvas = Canvas(30, 30)
    backing = {"normal": 0.0, "hover": 0.14, "pressed": 0.24, "disabled": 0.0}[state]
    if danger and state in ("hover", "pressed"):
        color = hexcolor("E5484D") if state == "hover" else hexcolor("C7383D")
        canvas.draw(round_rect(0, 0, 30, 30, 6), solid(color), 0.95)
    elif backing > 0.0:
        canvas.draw(round_rect(0, 0, 30, 30, 6), solid(WHITE), backing)
    alpha = 0.35 if state == "disabled" else 1.0
    canvas.draw(polyline(glyph[0], 2.0), solid(WHITE), alpha)
    for extra in glyph[1:]:
        canvas.draw(polyline(extra, 2.0), solid(WHITE), alpha)
    return canvas


MINIMIZE = [[(9.5, 15.5), (20.5, 15.5)]]
CLOSE = [[(10.0, 10.0), (20.0, 20.0)], [(20.0, 10.0), (10.0, 20.0)]]


def checkbox(state):
    canvas = Canvas(30, 30)
    box = round_rect(6, 6, 24, 24, 4)
    edge = outline(round_rect(6.75, 6.75, 23.25, 23.25, 3.25), 1.5)
    if state == "pressed":
        canvas.draw(box, vertical(LIGHT_ORANGE, ORANGE, 6, 24))
        canvas.draw(polyline([(10.5, 15.2), (13.8, 18.5), (19.8, 11.5)], 2.4), solid(INK))
    elif state == "hover":
        canvas.draw(box, solid(ORANGE), 0.14)
        canvas.draw(edge, solid(ORANGE))
    elif state == "disabled":
        canvas.draw(box, solid(WHITE), 0.03)
        canvas.draw(edge, solid(WHITE), 0.28)
    else:
        canvas.draw(box, solid(WHITE), 0.06)
        canvas.draw(edge, solid(WHITE), 0.78)
    return canvas


def chevron(up):
    canvas = Canvas(20, 20)
    points = [(5.5, 12.0), (10.0, 7.5), (14.5, 12.0)] if up else [(5.5, 8.0), (10.0, 12.5), (14.5, 8.0)]
    canvas.draw(polyline(points, 2.0), solid(WHITE))
    return canvas


def edit_background():
    canvas = Canvas(620, 48)
    canvas.draw(round_rect(0.5, 0.5, 619.5, 47.5, 6), solid(hexcolor("F4F4F5")))
    canvas.draw(outline(round_rect(1, 1, 619, 47, 5.5), 1.0), solid(hexcolor("D9DAE0")))
    return canvas


def select_button(state):
    # Drawn at 0,0,120,72 over the 100 x 72 button: the body lines up with the path edit beside it.
    canvas = Canvas(120, 72)
    fill = {"normal": "FFFFFF", "hover": "FFF6E3", "pressed": "FDE6BD"}[state]
    canvas.draw(round_rect(2, 13, 98, 61, 6), solid(hexcolor(fill)))
    canvas.draw(outline(round_rect(2.75, 13.75, 97.25, 60.25, 5.25), 1.5), solid(ORANGE))
    return canvas


def progress(fore):
    canvas = Canvas(690, 14)
    bar = round_rect(0, 0, 690, 14, 7)
    if fore:
        canvas.draw(bar, horizontal(ORANGE, LIGHT_ORANGE, 0, 690))
        canvas.draw(outline(round_rect(1, 1, 689, 13, 6), 1.0), solid(WHITE), 0.25, (0, 0, 690, 6))
    else:
        canvas.draw(bar, solid(WHITE), 0.16)
    return canvas


def msgbox_panel():
    canvas = Canvas(400, 205)
    canvas.draw(round_rect(0, 0, 400, 205, 10), solid(hexcolor("212429")))
    canvas.draw(outline(round_rect(0.5, 0.5, 399.5, 204.5, 9.5), 1.0), solid(WHITE), 0.07)
    return canvas


STATES = ("normal", "hover", "pressed", "disabled")


def images():
    """Every image of the skin: file name -> (draw function, dithered)."""
    table = {
        "shadow.png": (shadow, False),
        "bg_install.png": (bg_install, True),
        "bg_install_custom.png": (bg_install_custom, True),
        "bg_installing.png": (bg_installing, True),
        "bg_uninstall.png": (bg_uninstall, True),
        "bg_uninstalling.png": (bg_uninstalling, True),
        "bg_uninstall_finish.png": (bg_uninstall_finish, True),
        "edit_bg.png": (edit_background, False),
        "progress_bg.png": (lambda: progress(False), False),
        "progress_fore.png": (lambda: progress(True), False),
        "btn_custom_down_white.png": (lambda: chevron(False), False),
        "btn_custom_up_white.png": (lambda: chevron(True), False),
        "msgbox_panel.png": (msgbox_panel, False),
    }
    for s in STATES:
        table["btn_install_%s.png" % s] = (lambda s=s: orange_button(170, 56, 12, s), False)
        table["btn_uninstall_%s.png" % s] = (lambda s=s: ghost_button(170, 56, 12, s), False)
        table["btn_confirm_%s.png" % s] = (lambda s=s: orange_button(96, 40, 8, s), False)
        table["btn_cancel_%s.png" % s] = (lambda s=s: dark_button(96, 40, 8, s), False)
        table["btn_minimize_%s.png" % s] = (lambda s=s: caption_button(MINIMIZE, s), False)
        table["btn_close_%s.png" % s] = (lambda s=s: caption_button(CLOSE, s, danger=True), False)
        table["checkbox_%s.png" % s] = (lambda s=s: checkbox(s), False)
    for s in ("normal", "hover", "pressed"):
        table["select_%s.png" % s] = (lambda s=s: select_button(s), False)
    return table


def write(folder, name):
    draw, dither = images()[name]
    data = draw().png(dither)
    temp = os.path.join(folder, name + ".tmp")
    with open(temp, "wb") as out:
        out.write(data)
    os.replace(temp, os.path.join(folder, name))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_images.py OUTPUT_FOLDER\n")
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    names = sorted(images())
    try:
        with concurrent.futures.ProcessPoolExecutor() as pool:
            list(pool.map(write, [folder] * len(names), names))
    except (OSError, NotImplementedError):
        # No worker processes here: draw them one after another.
        for name in names:
            write(folder, name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
