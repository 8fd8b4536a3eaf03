#!/usr/bin/env python3
"""Draws the configuration editor's tool-bar icons and the About picture as PNG files.

Plain geometric glyphs on a transparent background, made with the standard library only, so
the images carry no third-party artwork. Run from the repository root; it rewrites
client/mainwindow/images/editor/*.png and client/mainwindow/images/main.png.
"""
import math
import struct
import zlib
from pathlib import Path


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c, w=2):
        self.rect(x0, y0, x1, y0 + w, c)
        self.rect(x0, y1 - w, x1, y1, c)
        self.rect(x0, y0, x0 + w, y1, c)
        self.rect(x1 - w, y0, x1, y1, c)

    def disc(self, cx, cy, r, c, inner=0.0):
        for y in range(self.size):
            for x in range(self.size):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if inner <= d <= r:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, w=2.0):
        for y in range(self.size):
            for x in range(self.size):
                px, py = x + 0.5, y + 0.5
                dx, dy = x1 - x0, y1 - y0
                t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
                if math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= w / 2:
                    self.put(x, y, c)

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        head = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


INK = (40, 60, 90, 255)
PAPER = (250, 250, 250, 255)
BLUE = (40, 110, 200, 255)
RED = (200, 40, 40, 255)
GREEN = (40, 150, 70, 255)
AMBER = (230, 170, 40, 255)


def page(cv):
    cv.rect(7, 4, 25, 28, PAPER)
    cv.frame(7, 4, 25, 28, INK)


def new(cv):
    page(cv)
    cv.rect(15, 10, 17, 22, GREEN)
    cv.rect(10, 15, 22, 17, GREEN)


def open_(cv):
    cv.rect(3, 9, 14, 12, AMBER)
    cv.rect(3, 11, 29, 26, AMBER)
    cv.frame(3, 11, 29, 26, INK)


def save(cv):
    cv.rect(5, 5, 27, 27, BLUE)
    cv.rect(10, 5, 22, 12, PAPER)
    cv.rect(9, 17, 23, 27, PAPER)
    cv.frame(5, 5, 27, 27, INK)


def cut(cv):
    cv.line(9, 5, 21, 21, INK)
    cv.line(23, 5, 11, 21, INK)
    cv.disc(9, 24, 4, RED, 2)
    cv.disc(23, 24, 4, RED, 2)


def copy(cv):
    cv.rect(5, 3, 19, 21, PAPER)
    cv.frame(5, 3, 19, 21, INK)
    cv.rect(13, 11, 27, 29, PAPER)
    cv.frame(13, 11, 27, 29, INK)


def paste(cv):
    cv.rect(6, 5, 24, 28, AMBER)
    cv.frame(6, 5, 24, 28, INK)
    cv.rect(11, 3, 19, 8, INK)
    cv.rect(13, 12, 28, 30, PAPER)
    cv.frame(13, 12, 28, 30, INK)


def delete(cv):
    cv.line(7, 7, 25, 25, RED, 4)
    cv.line(25, 7, 7, 25, RED, 4)


def recovery(cv):
    cv.disc(16, 16, 11, BLUE, 8)
    cv.rect(16, 3, 30, 16, (0, 0, 0, 0))
    cv.line(18, 4, 27, 6, BLUE, 3)
    cv.line(27, 6, 24, 14, BLUE, 3)


def revoke(cv):
    cv.disc(16, 16, 12, RED, 9)
    cv.line(8, 8, 24, 24, RED, 3)


def main_picture(cv):
    # A shield with a key hole: the application's mark in the About box.
    s = cv.size
    for y in range(s):
        for x in range(s):
            u, v = (x + 0.5) / s - 0.5, (y + 0.5) / s
            half = 0.38 if v < 0.55 else 0.38 * max(0.0, (1.0 - v) / 0.45)
            if 0.08 < v < 0.95 and abs(u) < half:
                shade = int(90 + 80 * v)
                cv.put(x, y, (30, 70, shade + 60 if shade + 60 < 256 else 255, 255))
    cv.disc(s / 2, s * 0.42, s * 0.09, PAPER)
    cv.rect(int(s * 0.47), int(s * 0.45), int(s * 0.53), int(s * 0.68), PAPER)


def main():
    root = Path("client/mainwindow/images")
    icons = {"new": new, "open": open_, "save": save, "cut": cut, "copy": copy, "paste": paste,
             "delete-256": delete, "recovery": recovery, "revoke": revoke}
    (root / "editor").mkdir(parents=True, exist_ok=True)
    for name, draw in icons.items():
        cv = Canvas(32)
        draw(cv)
        (root / "editor" / f"{name}.png").write_bytes(cv.png())
    cv = Canvas(128)
    main_picture(cv)
    (root / "main.png").write_bytes(cv.png())


if __name__ == "__main__":
    main()
