#!/usr/bin/env python3
"""Writes TopBanner.gif, the 440x49 banner at the top of every HTML report:
a blue band with the product name in a 5x7 pixel font, scaled up.
Usage: make_banner.py OUT.gif"""
import sys

W, H = 440, 49
FONT = {  # 5x7 glyphs, one string per row
    'V': ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    'E': ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    'L': ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    'T': ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    'R': ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    'I': ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    'X': ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    'P': ["XXXX.", "X...X", "X...X", "XXXX.", "X....", "X....", "X...."],
    'O': [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    'S': [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    ' ': ["....."] * 7,
}
# Palette: 0 band top, 1 band bottom, 2 stripe, 3 text, 4 text shadow.
PALETTE = [(0x64, 0x87, 0xD8), (0x3A, 0x5C, 0xB4), (0xF3, 0xF6, 0xFD), (0xFF, 0xFF, 0xFF), (0x1E, 0x32, 0x6E)]


def pixels():
    img = [[0 if y < H // 2 else 1 for x in range(W)] for y in range(H)]
    for x in range(W):
        img[H - 3][x] = 2
    def text(s, x0, y0, scale, colour):
        for ch in s:
            for gy, row in enumerate(FONT[ch]):
                for gx, bit in enumerate(row):
                    if bit == 'X':
                        for dy in range(scale):
                            for dx in range(scale):
                                img[y0 + gy * scale + dy][x0 + gx * scale + dx] = colour
            x0 += 6 * scale
    text("VELTRIX", 14, 9, 4, 4)
    text("VELTRIX", 12, 7, 4, 3)
    text("REPORTS", 250, 22, 2, 2)
    return img


def lzw(data, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes, size, out, bits, nbits = None, 0, bytearray(), 0, 0
    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    def reset():
        nonlocal codes, size
        codes = {bytes([i]): i for i in range(clear)}
        size = min_code_size + 1
    reset()
    emit(clear)
    w = b""
    for b in data:
        wb = w + bytes([b])
        if wb in codes:
            w = wb
            continue
        emit(codes[w])
        nxt = len(codes) + 2
        if nxt < 4096:
            codes[wb] = nxt
            if nxt == (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            reset()
        w = bytes([b])
    if w:
        emit(codes[w])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(img):
    out = bytearray(b"GIF89a")
    out += W.to_bytes(2, "little") + H.to_bytes(2, "little")
    out += bytes([0xF2, 0, 0])  # global table of 8 colours
    pal = PALETTE + [(0, 0, 0)] * (8 - len(PALETTE))
    for r, g, b in pal:
        out += bytes([r, g, b])
    out += b"," + (0).to_bytes(2, "little") * 2 + W.to_bytes(2, "little") + H.to_bytes(2, "little") + b"\x00"
    out += bytes([3])
    data = lzw(bytes(p for row in img for p in row), 3)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    out += b"\x00;"
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(gif(pixels()))
