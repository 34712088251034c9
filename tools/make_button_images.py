#!/usr/bin/env python3
"""Draws the program's button images and its icon as 16-colour (4-bit) Windows bitmap files.

Writes resources/NNN_NAME.bmp (NNN is the bitmap resource id). With --development DIR it writes
the same images as DIR/OPEN0.BMP ... DIR/SWAP1.BMP, the files the development mode loads.
Each button has a normal image (a raised face) and a pressed image (a sunken face whose motif
is moved one pixel right and down). Run from the repository root: python3 tools/make_button_images.py
"""
import os
import struct
import sys

# The standard 16-colour palette (index: (r, g, b)).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


class Image:
    def __init__(self, width, height, fill=SILVER):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]
        self.dx = 0
        self.dy = 0

    def set(self, x, y, colour):
        x += self.dx
        y += self.dy
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def raw(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def box(self, left, top, right, bottom, colour):
        """Fills left..right-1 x top..bottom-1."""
        for y in range(top, bottom):
            for x in range(left, right):
                self.set(x, y, colour)

    def frame(self, left, top, right, bottom, colour):
        for x in range(left, right):
            self.set(x, top, colour)
            self.set(x, bottom - 1, colour)
        for y in range(top, bottom):
            self.set(left, y, colour)
            self.set(right - 1, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def pattern(self, left, top, rows, colours):
        """Draws rows of characters; each character maps to a colour, '.' is transparent."""
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch in colours:
                    self.set(left + i, top + j, colours[ch])


def bevel(img, pressed):
    """The button face: raised (light top-left, dark bottom-right) or sunken (the reverse)."""
    w, h = img.width, img.height
    if not pressed:
        for x in range(w):
            img.raw(x, 0, WHITE)
            img.raw(x, h - 1, BLACK)
            img.raw(x, h - 2, GREY)
        for y in range(h):
            img.raw(0, y, WHITE)
            img.raw(w - 1, y, BLACK)
            img.raw(w - 2, y, GREY)
        img.raw(w - 1, 0, BLACK)
        img.raw(0, h - 1, BLACK)
        img.raw(w - 2, 0, WHITE)
        img.raw(0, h - 2, WHITE)
    else:
        for x in range(w):
            img.raw(x, 0, BLACK)
            img.raw(x, 1, GREY)
            img.raw(x, h - 1, WHITE)
        for y in range(h):
            img.raw(0, y, BLACK)
            img.raw(1, y, GREY)
            img.raw(w - 1, y, WHITE)
        img.raw(0, h - 1, BLACK)
        img.raw(w - 1, 0, BLACK)


def draw_open(img):
    # An open yellow folder with a curved arrow leaving it to the upper right.
    img.pattern(3, 7, [
        ".KKKK...........",
        "KYYYYK..........",
        "KYYYYKKKKKKKK...",
        "KYYYYYYYYYYYK...",
        "KYYKKKKKKKKKKKK.",
        "KYKYYYYYYYYYYYK.",
        "KYKYYYYYYYYYYK..",
        "KKYYYYYYYYYYYK..",
        "KKYYYYYYYYYYK...",
        "KYYYYYYYYYYYK...",
        "KKKKKKKKKKKKK...",
    ], {"K": BLACK, "Y": YELLOW})
    img.pattern(11, 2, [
        "..BBBB...",
        ".B....B..",
        "B......B.",
        "......BBB",
        ".......B.",
    ], {"B": NAVY})


def draw_save(img):
    # A floppy disk: dark body, metal shutter at the top, white label below.
    img.box(5, 3, 19, 18, NAVY)
    img.frame(5, 3, 19, 18, BLACK)
    img.box(8, 4, 16, 9, SILVER)
    img.box(13, 5, 15, 8, NAVY)
    img.box(7, 11, 17, 17, WHITE)
    img.line(8, 13, 15, 13, GREY)
    img.line(8, 15, 15, 15, GREY)
    img.set(6, 4, BLACK)


def draw_scan(img):
    # A capital sigma.
    img.pattern(6, 3, [
        "KKKKKKKKKKK",
        "KKKKKKKKKKK",
        ".KK......KK",
        "..KK.....K.",
        "...KK......",
        "....KK.....",
        ".....KK....",
        "....KK.....",
        "...KK......",
        "..KK.....K.",
        ".KK......KK",
        "KKKKKKKKKKK",
        "KKKKKKKKKKK",
    ], {"K": BLACK})


def draw_info(img):
    # A question mark.
    img.pattern(7, 3, [
        "..BBBBBB..",
        ".BBBBBBBB.",
        "BBB....BBB",
        "BB......BB",
        ".......BBB",
        "......BBB.",
        ".....BBB..",
        "....BBB...",
        "....BB....",
        "....BB....",
        "..........",
        "....BB....",
        "....BB....",
    ], {"B": NAVY})


def draw_play(img):
    # A right-pointing triangle.
    for x in range(17, 33):
        span = (x - 17) // 2
        img.line(x, 8 + span, x, 24 - span, GREEN)
    for x in range(17, 33):
        span = (x - 17) // 2
        img.set(x, 8 + span, BLACK)
        img.set(x, 24 - span, BLACK)
    img.line(17, 8, 17, 24, BLACK)


def draw_stop(img):
    # Two vertical bars.
    for left in (16, 27):
        img.box(left, 8, left + 6, 25, BLUE)
        img.frame(left, 8, left + 6, 25, BLACK)


def draw_ende(img):
    # A filled square.
    img.box(16, 8, 33, 25, MAROON)
    img.frame(16, 8, 33, 25, BLACK)


GLYPHS = {
    "L": ["K....", "K....", "K....", "K....", "K....", "K....", "KKKKK"],
    "O": [".KKK.", "K...K", "K...K", "K...K", "K...K", "K...K", ".KKK."],
    "N": ["K...K", "KK..K", "K.K.K", "K.K.K", "K..KK", "K...K", "K...K"],
    "G": [".KKK.", "K...K", "K....", "K.KKK", "K...K", "K...K", ".KKK."],
}


def draw_swap(img, with_word):
    # Two curved arrows: one bending down on the left, one bending up on the right.
    img.pattern(3, 4, [
        "..KKKK.......",
        ".K....K......",
        "K......K.....",
        "K......K.....",
        "K.....KKK....",
        "K......K.....",
        "...........K.",
        "..........KKK",
        ".....K.....K.",
        ".....K......K",
        ".....K......K",
        "......K....K.",
        ".......KKKK..",
    ], {"K": NAVY})
    if with_word:
        top = 24
        for letter in "LONG":
            img.pattern(7, top, GLYPHS[letter], {"K": BLACK})
            top += 9


def make(width, height, draw, pressed):
    img = Image(width, height)
    if pressed:
        img.dx = img.dy = 1
    draw(img)
    img.dx = img.dy = 0
    bevel(img, pressed)
    return img


def bmp_bytes(img):
    row_bytes = ((img.width + 1) // 2 + 3) // 4 * 4
    rows = []
    for y in range(img.height - 1, -1, -1):  # Bottom-up.
        row = bytearray(row_bytes)
        for x in range(img.width):
            v = img.pixels[y][x]
            if x % 2 == 0:
                row[x // 2] |= v << 4
            else:
                row[x // 2] |= v
        rows.append(bytes(row))
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, img.width, img.height, 1, 4, 0, len(pixels), 2835,
                       2835, 16, 16)
    return header + info + palette + pixels


def draw_icon(img):
    # The program icon: a note and a small picture frame on a teal disc.
    for y in range(32):
        for x in range(32):
            if (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 15.5 ** 2:
                img.raw(x, y, TEAL)
    img.box(6, 15, 19, 26, WHITE)
    img.frame(6, 15, 19, 26, BLACK)
    img.box(8, 20, 12, 25, GREEN)
    img.box(12, 18, 17, 25, BLUE)
    img.box(21, 6, 23, 20, BLACK)
    img.box(18, 18, 23, 22, BLACK)
    img.box(23, 6, 27, 8, BLACK)


BUTTONS = [
    (100, "OPEN", 24, 22, draw_open),
    (102, "SAVE", 24, 22, draw_save),
    (104, "SCAN", 24, 22, draw_scan),
    (106, "INFO", 24, 22, draw_info),
    (110, "PLAY", 48, 32, draw_play),
    (112, "STOP", 48, 32, draw_stop),
    (114, "ENDE", 48, 32, draw_ende),
]


def main():
    development = len(sys.argv) > 2 and sys.argv[1] == "--development"
    out = sys.argv[2] if development else (sys.argv[1] if len(sys.argv) > 1 else "resources")
    os.makedirs(out, exist_ok=True)
    files = {}
    for rid, name, w, h, draw in BUTTONS:
        files["%03d_%s0.bmp" % (rid, name)] = make(w, h, draw, False)
        files["%03d_%s1.bmp" % (rid + 1, name)] = make(w, h, draw, True)
    files["120_SWAP0.bmp"] = make(20, 64, lambda i: draw_swap(i, True), False)
    files["121_SWAP1.bmp"] = make(20, 64, lambda i: draw_swap(i, False), True)
    icon = Image(32, 32, SILVER)
    draw_icon(icon)
    files["001_ICON.bmp"] = icon
    for name, img in files.items():
        if development:
            if name.startswith("001_"):
                continue
            name = name.split("_", 1)[1].upper()
        with open(os.path.join(out, name), "wb") as f:
            f.write(bmp_bytes(img))


if __name__ == "__main__":
    main()
