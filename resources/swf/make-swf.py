#!/usr/bin/env python3
"""Writes WebSocketMainInsecure.swf: the smallest valid Flash 10 movie, compressed ("CWS").

The page script's WebSocket stand-in needs no movie; the file exists so that the movie's
address answers with a well-formed Flash file. One frame of 1 by 1 pixels, nothing on it.
Run it again only to change the movie; the output is committed.
"""
import os
import struct
import zlib


def rect(xmin, xmax, ymin, ymax):
    values = (xmin, xmax, ymin, ymax)
    nbits = max(v.bit_length() for v in values) + 1  # signed fields
    bits = format(nbits, "05b") + "".join(format(v & ((1 << nbits) - 1), "0%db" % nbits) for v in values)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def tag(code, body=b""):
    return struct.pack("<H", (code << 6) | len(body)) + body


body = (rect(0, 20, 0, 20)                      # 1 by 1 pixel, in twips
        + struct.pack("<HH", 1 << 8, 1)        # 1 frame a second, 1 frame
        + tag(69, struct.pack("<I", 0))        # FileAttributes (first tag from version 8 on)
        + tag(9, b"\xff\xff\xff")              # SetBackgroundColor: white
        + tag(1)                               # ShowFrame
        + tag(0))                              # End
movie = b"CWS" + bytes([10]) + struct.pack("<I", 8 + len(body)) + zlib.compress(body, 9)
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "WebSocketMainInsecure.swf"), "wb") as out:
    out.write(movie)
