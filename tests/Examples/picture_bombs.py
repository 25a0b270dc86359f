#!/usr/bin/env python3
"""Writes a picture file that costs little on disk and declares a picture of billions of bytes.
Usage: picture_bombs.py KIND SIDE OUT
Kinds (SIDE x SIDE pixels, black):
  png-rgb, png-1bit, png-palette  deflated PNG (a few MB at 30000; made in pieces that deflate alike)
  jpeg-grey, jpeg-rgb             a small JPEG of ImageMagick's whose frame header declares the side (the rest is missing),
                                  padded by comments to a byte per 1024 pixels
  tga-rle                         run-length true-colour Targa (one packet per 128 pixels)
  tga-raw, hdr-raw, tiff-raw      uncompressed: the header, then a sparse file as long as the pixels
  hdr-rle                         run-length Radiance RGBE (runs of 127 per component)
  tiff-deflate                    deflated TIFF strips of 256 rows
  webp                            a lossless WebP whose prefix codes all hold one symbol: no bit per pixel (SIDE < 16385)
  ktx2-zstd                       a KTX2 of 8-bit RGBA whose one level is a zstd frame of SIDE x SIDE x 4 zeros
  gltf                            picture_bombs.py gltf COUNT OUT.gltf IMAGE...: COUNT triangles, the n-th textured by the
                                  n-th image (its file name, beside OUT), the last image for the rest
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

CHUNK = 1 << 20


def zeros_deflate(count, wrapped=True):
    """A deflate stream of count zero bytes, made of identical fully flushed blocks of one MiB."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = compressor.compress(b"\0" * CHUNK) + compressor.flush(zlib.Z_FULL_FLUSH)
    tail_compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    tail = tail_compressor.compress(b"\0" * (count % CHUNK)) + tail_compressor.flush(zlib.Z_FINISH)
    body = block * (count // CHUNK) + tail
    if not wrapped:
        return body
    # The Adler-32 of n zero bytes: a stays 1, b adds it n times.
    adler = ((count % 65521) << 16) | 1
    return b"\x78\xda" + body + struct.pack(">I", adler)


def png(side, out, depth, colour):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    channels = {0: 1, 2: 3, 3: 1}[colour]
    row = 1 + (side * channels * depth + 7) // 8
    extra = chunk(b"PLTE", b"\0\0\0\xff\xff\xff") if colour == 3 else b""
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, depth, colour, 0, 0, 0)) + extra
                + chunk(b"IDAT", zeros_deflate(row * side)) + chunk(b"IEND", b""))


def jpeg(side, out, grey):
    with tempfile.TemporaryDirectory() as scratch:
        small = os.path.join(scratch, "small.jpg")
        subprocess.run(["convert", "-size", "16x16", "xc:black"] + (["-colorspace", "Gray"] if grey else []) + [small], check=True)
        data = bytearray(open(small, "rb").read())
    position = 2
    while position < len(data):
        marker, length = data[position + 1], struct.unpack(">H", data[position + 2:position + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            data[position + 5:position + 9] = struct.pack(">HH", side, side)
            break
        position += 2 + length
    # Comments after the start make the file as long as the old plausibility check asked (a byte per 1024 pixels).
    padding = b""
    while len(data) + len(padding) <= side * side // 1024:
        padding += b"\xff\xfe" + struct.pack(">H", 65535) + b"\0" * 65533
    open(out, "wb").write(bytes(data[:2]) + padding + bytes(data[2:]))


def tga(side, out, rle):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, side, side, 24, 0x20)
    with open(out, "wb") as f:
        f.write(header)
        if rle:
            pixels = side * side
            f.write(b"\xff\0\0\0" * (pixels // 128))
            if pixels % 128:
                f.write(bytes([0x80 | (pixels % 128 - 1)]) + b"\0\0\0")
        else:
            f.truncate(len(header) + side * side * 3)


def hdr(side, out, rle):
    header = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (side, side)
    with open(out, "wb") as f:
        f.write(header)
        if rle:
            runs = b"\xff\0" * (side // 127) + (bytes([128 + side % 127, 0]) if side % 127 else b"")
            f.write((bytes([2, 2, side >> 8, side & 0xff]) + runs * 4) * side)
        else:
            f.truncate(len(header) + side * side * 4)


def tiff(side, out, deflate):
    rows = 256
    strips = (side + rows - 1) // rows
    stripBytes = [side * 3 * min(rows, side - index * rows) for index in range(strips)]
    payloads = [zeros_deflate(count) for count in stripBytes] if deflate else []
    entries = 11
    ifd = 8
    arrays = ifd + 2 + entries * 12 + 4
    offsets_at, counts_at, bits_at = arrays, arrays + 4 * strips, arrays + 8 * strips
    data_at = bits_at + 6
    offsets, position = [], data_at
    for index in range(strips):
        offsets.append(position)
        position += len(payloads[index]) if deflate else stripBytes[index]
    counts = [len(p) for p in payloads] if deflate else stripBytes

    def entry(tag, kind, count, value):
        return struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value))
    body = struct.pack("<H", entries) + b"".join([
        entry(256, 4, 1, side), entry(257, 4, 1, side), entry(258, 3, 3, bits_at), entry(259, 3, 1, 8 if deflate else 1),
        entry(262, 3, 1, 2), entry(273, 4, strips, offsets_at), entry(277, 3, 1, 3), entry(278, 4, 1, rows),
        entry(279, 4, strips, counts_at), entry(284, 3, 1, 1), entry(339, 3, 1, 1)]) + b"\0\0\0\0"
    with open(out, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd) + body + struct.pack("<%dI" % strips, *offsets)
                + struct.pack("<%dI" % strips, *counts) + struct.pack("<HHH", 8, 8, 8))
        if deflate:
            for payload in payloads:
                f.write(payload)
        else:
            f.truncate(position)


def webp(side, out):
    bits, count = 0, 0

    def put(value, width):
        nonlocal bits, count
        bits |= value << count
        count += width
    put(0x2f, 8)
    put(side - 1, 14)
    put(side - 1, 14)
    put(0, 1)  # no alpha
    put(0, 3)  # version
    put(0, 1)  # no transform
    put(0, 1)  # no colour cache
    put(0, 1)  # no meta prefix codes
    for _ in range(5):  # green, red, blue, alpha, distance: one symbol each, 0
        put(1, 1)
        put(0, 1)
        put(0, 1)
        put(0, 1)
    stream = bits.to_bytes((count + 7) // 8, "little")
    chunk = b"VP8L" + struct.pack("<I", len(stream)) + stream + (b"\0" if len(stream) % 2 else b"")
    open(out, "wb").write(b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk)


def ktx2(side, out):
    inflated = side * side * 4
    # A zstd frame of run-length blocks of 128 KiB zeros (4 bytes each), its content size declared.
    block = 1 << 17
    blocks = []
    for start in range(0, inflated, block):
        size = min(block, inflated - start)
        last = 1 if start + size >= inflated else 0
        blocks.append((last | (1 << 1) | (size << 3)).to_bytes(3, "little") + b"\0")
    frame = struct.pack("<I", 0xFD2FB528) + bytes([0xC0, 0x38]) + struct.pack("<Q", inflated) + b"".join(blocks)
    samples = b"".join(struct.pack("<HBB", 8 * channel, 7, code) + b"\0\0\0\0" + struct.pack("<II", 0, 255)
                       for channel, code in enumerate((0, 1, 2, 15)))
    block = struct.pack("<IHH", 0, 2, 24 + len(samples)) + bytes([1, 1, 1, 0]) + b"\0\0\0\0" + bytes([4, 0, 0, 0, 0, 0, 0, 0]) + samples
    dfd = struct.pack("<I", 4 + len(block)) + block
    index_at, dfd_at = 80, 104
    data_at = dfd_at + len(dfd)
    header = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A])
    header += struct.pack("<9I", 37, 1, side, side, 0, 0, 1, 1, 2)
    header += struct.pack("<IIIIQQ", dfd_at, len(dfd), 0, 0, 0, 0)
    assert len(header) == index_at
    with open(out, "wb") as f:
        f.write(header + struct.pack("<QQQ", data_at, len(frame), inflated) + dfd + frame)


def gltf(count, out, images):
    positions = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    texcoords = struct.pack("<6f", 0, 0, 1, 0, 0, 1)
    data = positions + texcoords
    document = {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(data), "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}],
        "images": [{"uri": os.path.basename(image)} for image in images],
        "textures": [{"source": index} for index in range(len(images))],
        "materials": [{"name": "M%d" % index, "pbrMetallicRoughness": {"baseColorTexture": {"index": min(index, len(images) - 1)}}}
                      for index in range(count)],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": index} for index in range(count)]}],
        "nodes": [{"mesh": 0}],
        "scenes": [{"nodes": [0]}],
        "scene": 0,
    }
    open(out, "w").write(json.dumps(document))


kind, side, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
{
    "gltf": lambda: gltf(side, out, sys.argv[4:]),
    "png-rgb": lambda: png(side, out, 8, 2), "png-1bit": lambda: png(side, out, 1, 0), "png-palette": lambda: png(side, out, 8, 3),
    "jpeg-grey": lambda: jpeg(side, out, True), "jpeg-rgb": lambda: jpeg(side, out, False),
    "tga-rle": lambda: tga(side, out, True), "tga-raw": lambda: tga(side, out, False),
    "hdr-rle": lambda: hdr(side, out, True), "hdr-raw": lambda: hdr(side, out, False),
    "tiff-deflate": lambda: tiff(side, out, True), "tiff-raw": lambda: tiff(side, out, False),
    "webp": lambda: webp(side, out), "ktx2-zstd": lambda: ktx2(side, out),
}[kind]()
