#!/usr/bin/env python3
"""An independent reader of WAD files, from the public lump layout, for the WAD parser's checks.

Usage: wad_reference.py WAD OUTPUT.json

Writes, for every map of the file: its record counts (lump size / record size), its first player-1 start with the floor
of the sector holding it, and the area of its sectors traced from their linedefs (shoelace over each sector's boundary,
holes subtracted); for the file: the palette, the flats between F_START and F_END (their lump offsets), and, for every
composite texture of TEXTURE1 and TEXTURE2, its size, its pixel coverage computed from the patch posts, and the SHA-1
of its RGBA bytes (PLAYPAL colour and alpha 255 where a post covers the pixel, the later patch over the earlier, all
four bytes 0 elsewhere).
"""

import hashlib
import json
import re
import struct
import sys

RECORD_SIZES = {
    "THINGS": 10, "LINEDEFS": 14, "SIDEDEFS": 30, "VERTEXES": 4,
    "SEGS": 12, "SSECTORS": 4, "NODES": 28, "SECTORS": 26,
}

MARKER = re.compile(r"^(E\dM\d|MAP\d\d)$")


def lump_name(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1").upper()


def read_directory(data):
    count, offset = struct.unpack_from("<II", data, 4)
    entries = []
    for index in range(count):
        position, size, raw = struct.unpack_from("<II8s", data, offset + 16 * index)
        entries.append((lump_name(raw), position, size))
    return entries


def first_lump(entries, name):
    for entry in entries:
        if entry[0] == name:
            return entry
    return None


def map_lumps(entries, marker):
    lumps = {}
    for name, position, size in entries[marker + 1:marker + 11]:
        if MARKER.match(name):
            break
        lumps.setdefault(name, (position, size))
    return lumps


def sector_areas(vertices, linedefs, sidedefs, sector_count):
    """Green's theorem over every side: a sector lies on the right of its front sides, so its boundary turns clockwise."""
    areas = [0.0] * sector_count
    for start, end, front, back in linedefs:
        if start >= len(vertices) or end >= len(vertices):
            continue
        (x1, y1), (x2, y2) = vertices[start], vertices[end]
        cross = x1 * y2 - x2 * y1
        for side, sign in ((front, -0.5), (back, 0.5)):
            if 0 <= side < len(sidedefs):
                sector = sidedefs[side]
                if 0 <= sector < sector_count:
                    areas[sector] += sign * cross
    return areas


def sector_at(x, y, vertices, linedefs, sidedefs, sector_count, areas):
    """The smallest sector whose boundary a ray from (x, y) crosses an odd number of times."""
    crossings = [0] * sector_count
    for start, end, front, back in linedefs:
        if start >= len(vertices) or end >= len(vertices):
            continue
        (x1, y1), (x2, y2) = vertices[start], vertices[end]
        if (y1 > y) == (y2 > y):
            continue
        if x1 + (y - y1) * (x2 - x1) / (y2 - y1) <= x:
            continue
        sectors = set()
        for side in (front, back):
            if 0 <= side < len(sidedefs) and 0 <= sidedefs[side] < sector_count:
                sectors.symmetric_difference_update({sidedefs[side]})
        for sector in sectors:
            crossings[sector] += 1
    inside = [sector for sector in range(sector_count) if crossings[sector] % 2 == 1]
    return min(inside, key=lambda sector: abs(areas[sector])) if inside else None


def read_map(data, entries, marker):
    lumps = map_lumps(entries, marker)
    counts = {name: lumps[name][1] // size if name in lumps else 0 for name, size in RECORD_SIZES.items()}

    def records(name, layout):
        position, size = lumps.get(name, (0, 0))
        step = struct.calcsize(layout)
        return [struct.unpack_from(layout, data, position + step * index) for index in range(size // step)]

    vertices = records("VERTEXES", "<hh")
    linedefs = [(start, end, front, back) for start, end, _, _, _, front, back in records("LINEDEFS", "<HHHHHhh")]
    sidedefs = [sector for *_, sector in records("SIDEDEFS", "<hh8s8s8sh")]
    sectors = records("SECTORS", "<hh8s8shhh")
    areas = sector_areas(vertices, linedefs, sidedefs, len(sectors))

    start = None
    for x, y, angle, kind, _ in records("THINGS", "<hhhhh"):
        if kind == 1:
            holder = sector_at(x, y, vertices, linedefs, sidedefs, len(sectors), areas)
            start = {"x": x, "y": y, "angle": angle, "floor": sectors[holder][0] if holder is not None else 0}
            break

    return {"name": entries[marker][0], "counts": counts, "start": start, "sectorArea": sum(areas)}


def compose(data, entries, patch_names, width, height, patches):
    """The coverage (0 or 1) and the palette index of every pixel, row by row."""
    covered = bytearray(width * height)
    indices = bytearray(width * height)
    for origin_x, origin_y, patch in patches:
        if patch >= len(patch_names):
            continue
        lump = first_lump(entries, patch_names[patch])
        if lump is None or lump[2] < 8:
            continue
        _, position, size = lump
        picture = data[position:position + size]
        (patch_width,) = struct.unpack_from("<H", picture, 0)
        for column in range(patch_width):
            x = origin_x + column
            if x < 0 or x >= width:
                continue
            if 12 + 4 * column > size:
                break
            (offset,) = struct.unpack_from("<I", picture, 8 + 4 * column)
            while offset + 2 <= size and picture[offset] != 255:
                length = picture[offset + 1]
                if offset + 3 + length > size:
                    break
                top = origin_y + picture[offset]
                first = max(0, top)
                end = min(height, top + length)
                if first < end:
                    covered[first * width + x:end * width:width] = b"\1" * len(range(first, end))
                    indices[first * width + x:end * width:width] = picture[offset + 3 + first - top:offset + 3 + end - top]
                offset += length + 4
    return covered, indices


def rgba_digest(palette, covered, indices):
    """The SHA-1 of the RGBA bytes: uncovered pixels all 0, covered ones their colour and 255."""
    count = len(covered)
    rgba = bytearray(4 * count)
    for channel in range(3):
        rgba[channel::4] = indices.translate(bytes(palette[3 * index + channel] for index in range(256)))
    rgba[3::4] = covered.translate(bytes([0, 255] + [0] * 254))
    mask = covered.translate(bytes([0, 255] + [0] * 254))
    mask4 = bytearray(4 * count)
    for channel in range(4):
        mask4[channel::4] = mask
    masked = (int.from_bytes(rgba, "little") & int.from_bytes(mask4, "little")).to_bytes(4 * count, "little")
    return hashlib.sha1(masked).hexdigest()


def read_textures(data, entries, palette):
    patch_names = []
    pnames = first_lump(entries, "PNAMES")
    if pnames is not None:
        (count,) = struct.unpack_from("<I", data, pnames[1])
        patch_names = [lump_name(data[pnames[1] + 4 + 8 * index:pnames[1] + 12 + 8 * index]) for index in range(count)]

    definitions = {}
    for table in ("TEXTURE1", "TEXTURE2"):
        lump = first_lump(entries, table)
        if lump is None:
            continue
        base = lump[1]
        (count,) = struct.unpack_from("<i", data, base)
        for index in range(count):
            (offset,) = struct.unpack_from("<i", data, base + 4 + 4 * index)
            raw, _, width, height, _, patch_count = struct.unpack_from("<8sIHHIH", data, base + offset)
            patches = [struct.unpack_from("<hhH", data, base + offset + 22 + 10 * patch) for patch in range(patch_count)]
            definitions[lump_name(raw)] = (width, height, patches)

    textures = {}
    for name, (width, height, patches) in definitions.items():
        covered, indices = compose(data, entries, patch_names, width, height, patches)
        holes = covered.count(0)
        texture = {"width": width, "height": height, "holes": holes}
        if palette:
            texture["rgba"] = rgba_digest(palette, covered, indices)
        if holes:
            texture["coverage"] = covered.hex()
        textures[name] = texture
    return textures


def main():
    path, output = sys.argv[1], sys.argv[2]
    with open(path, "rb") as handle:
        data = handle.read()
    entries = read_directory(data)

    maps = [read_map(data, entries, index) for index in range(len(entries) - 1)
            if MARKER.match(entries[index][0]) and entries[index + 1][0] == "THINGS"]

    playpal = first_lump(entries, "PLAYPAL")
    palette = data[playpal[1]:playpal[1] + 768] if playpal is not None and playpal[2] >= 768 else b""

    flats = {}
    names = [entry[0] for entry in entries]
    if "F_START" in names and "F_END" in names:
        for name, position, size in entries[names.index("F_START"):names.index("F_END") + 1]:
            if size >= 4096:
                flats.setdefault(name, position)

    with open(output, "w") as handle:
        json.dump({"maps": maps, "palette": palette.hex(), "flats": flats, "textures": read_textures(data, entries, palette)}, handle)


if __name__ == "__main__":
    main()
