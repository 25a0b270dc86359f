#!/usr/bin/env python3
"""Writes a USDC crate (version 0.8.0) from a JSON description, after the crate layout Pixar publishes: the bootstrap,
the values, then the TOKENS, STRINGS, FIELDS, FIELDSETS, PATHS and SPECS sections and their table of contents. Tokens
and the integer sections are LZ4-compressed in the one-chunk framing, integers delta-coded in 2-bit classes.

Usage: usdc_writer.py <description.json> <output.usdc>

The description: {"metadata": {"upAxis": "Z", "metersPerUnit": 0.01, "defaultPrim": "World"}, "prims": [prim...],
"compressIntArrays": true to store int, float and double arrays of 16 elements or more compressed, as USD's own
writer does, "reverseRecords": true to write the records last to first},
a prim: {"name", "specifier" ("def", "over", "class"), "typeName", "references": [[asset path, prim path or "",
custom data (optional)]...] (prepended; "referenceOperation": "explicit" for an explicit list), "apiSchemas": [name...]
(prepended), "customData" and "assetInfo": dictionaries, "variants": {set: selected variant}, "variantSets": [{"name",
"variants": [prim body named after the variant...]}] (prepended), "attributes": [{"name", "type", "value",
"customData", "markCompressed" (the compressed flag on a plain array), "repeatFields": N (the field set N times over)}], "relationships": [{"name", "targets": [path...]}], "children": [prim...]}. Types: bool, int, uint,
int64, uint64, half, float, double, token, string, asset, float3, double3, point3f, normal3f, color3f, texCoord2f,
float2, quatf, matrix4d, and their arrays ("int[]", "point3f[]", "token[]", ...). Values: numbers, lists of numbers
(one per element, tuples as lists). Dictionaries: JSON objects of strings, booleans, integers, reals and dictionaries.
"""
import json
import struct
import sys

import lz4.block

# Value types of the crate.
BOOL, UCHAR, INT, UINT, INT64, UINT64, HALF, FLOAT, DOUBLE, STRING, TOKEN, ASSET = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
MATRIX4D, QUATF, VEC2F, VEC3D, VEC3F = 15, 17, 20, 23, 24
DICTIONARY, TOKENLISTOP, STRINGLISTOP, PATHLISTOP, REFERENCELISTOP, TOKENVECTOR, SPECIFIER, VARIABILITY = 31, 32, 33, 34, 35, 41, 42, 44
VARIANTSELECTIONMAP = 45

# Record types (the SPECS section).
SPEC_ATTRIBUTE, SPEC_PRIM, SPEC_PSEUDOROOT, SPEC_RELATIONSHIP, SPEC_VARIANT, SPEC_VARIANTSET = 1, 6, 7, 8, 10, 11

# List operation headers: the explicit flag, then which lists follow.
LIST_EXPLICIT, LIST_PREPENDED = 1 | 2, 32

TYPES = {
    'bool': (BOOL, '<?', 1), 'int': (INT, '<i', 1), 'uint': (UINT, '<I', 1), 'int64': (INT64, '<q', 1),
    'uint64': (UINT64, '<Q', 1), 'half': (HALF, '<e', 1), 'float': (FLOAT, '<f', 1), 'double': (DOUBLE, '<d', 1),
    'token': (TOKEN, None, 1), 'string': (STRING, None, 1), 'asset': (ASSET, None, 1),
    'float2': (VEC2F, '<f', 2), 'texCoord2f': (VEC2F, '<f', 2),
    'float3': (VEC3F, '<f', 3), 'point3f': (VEC3F, '<f', 3), 'normal3f': (VEC3F, '<f', 3), 'color3f': (VEC3F, '<f', 3),
    'vector3f': (VEC3F, '<f', 3), 'double3': (VEC3D, '<d', 3), 'quatf': (QUATF, '<f', 4), 'matrix4d': (MATRIX4D, '<d', 16),
}

ARRAY_BIT = 1 << 63
INLINED_BIT = 1 << 62
COMPRESSED_BIT = 1 << 61


def rep(kind, payload, array=False, inlined=False):
    return (ARRAY_BIT if array else 0) | (INLINED_BIT if inlined else 0) | (kind << 48) | (payload & ((1 << 48) - 1))


def fast_compress(data):
    """The one-chunk framing: a chunk count of 0, then one LZ4 block."""
    return b'\0' + lz4.block.compress(bytes(data), store_size=False)


def encode_ints(values, bits=32):
    """Delta coding: the most common delta as the common value, 2-bit codes (0 common, then 1, 2, 3 for int8, int16,
    int32 deltas of 32-bit integers and int16, int32, int64 deltas of 64-bit ones)."""
    deltas = []
    previous = 0
    mask = (1 << bits) - 1
    for value in values:
        # Arithmetic of the width: the field set terminator ~0 is a delta like any other.
        delta = (value - previous) & mask
        deltas.append(delta - (1 << bits) if delta >= 1 << (bits - 1) else delta)
        previous = value
    common = max(set(deltas), key=deltas.count) if deltas else 0
    forms = 'bhi' if bits == 32 else 'hiq'
    codes = bytearray((len(values) * 2 + 7) // 8)
    tail = bytearray()
    for index, delta in enumerate(deltas):
        code = 0
        if delta != common:
            code = next(code for code, form in enumerate(forms, 1) if -(1 << (8 * struct.calcsize(form) - 1)) <= delta < 1 << (8 * struct.calcsize(form) - 1))
            tail += struct.pack('<' + forms[code - 1], delta)
        codes[index // 4] |= code << (2 * (index % 4))
    return struct.pack('<i' if bits == 32 else '<q', common) + bytes(codes) + bytes(tail)


def compressed_ints(values, bits=32):
    data = fast_compress(encode_ints(values, bits))
    return struct.pack('<Q', len(data)) + data


def join(parent, name):
    """A child's path: a variant selection and what lies in it join without a slash ("/A{set=variant}B")."""
    if parent == '/':
        return '/' + name
    return parent + name if parent.endswith('}') or name.startswith('{') else parent + '/' + name


def split(path):
    """A path's parent, its last element and whether that element is a property."""
    if path.endswith('}'):
        at = path.rindex('{')
        return path[:at], path[at:], False
    cut = max(path.rfind('/'), path.rfind('}'))
    last = path[cut + 1:]
    if '.' in last:
        dot = path.rindex('.')
        return path[:dot], path[dot + 1:], True
    if path[cut] == '/':
        return path[:cut] or '/', last, False
    return path[:cut + 1], last, False


class Crate:
    def __init__(self):
        self.tokens = []
        self.token_index = {}
        self.strings = []
        self.fields = []
        self.field_index = {}
        self.field_sets = []
        self.paths = []
        self.path_index = {}
        self.specs = []
        self.values = bytearray()
        self.values_start = 88
        self.compress_ints = False

    def token(self, text):
        if text not in self.token_index:
            self.token_index[text] = len(self.tokens)
            self.tokens.append(text)
        return self.token_index[text]

    def string(self, text):
        self.strings.append(self.token(text))
        return len(self.strings) - 1

    def path(self, text):
        if text not in self.path_index:
            self.path_index[text] = len(self.paths)
            self.paths.append(text)
        return self.path_index[text]

    def offset(self, data):
        """Writes bytes among the values (8-aligned) and answers their file offset."""
        while len(self.values) % 8:
            self.values.append(0)
        at = self.values_start + len(self.values)
        self.values += data
        return at

    def field(self, name, value_rep):
        key = (self.token(name), value_rep)
        if key not in self.field_index:
            self.field_index[key] = len(self.fields)
            self.fields.append(key)
        return self.field_index[key]

    def field_set(self, fields):
        start = len(self.field_sets)
        self.field_sets += fields + [0xFFFFFFFF]
        return start

    def token_vector(self, names):
        return rep(TOKENVECTOR, self.offset(struct.pack('<Q', len(names)) + b''.join(struct.pack('<I', self.token(n)) for n in names)))

    def value(self, type_name, value):
        array = type_name.endswith('[]')
        kind, form, components = TYPES[type_name[:-2] if array else type_name]
        if kind in (TOKEN, ASSET, STRING):
            index = self.string if kind == STRING else self.token
            if not array:
                return rep(kind, index(value), inlined=True)
            return rep(kind, self.offset(struct.pack('<Q', len(value)) + b''.join(struct.pack('<I', index(v)) for v in value)), array=True)
        if not array:
            if kind in (BOOL, INT, UINT):
                return rep(kind, int(value) & 0xFFFFFFFF, inlined=True)
            if kind == HALF:
                return rep(kind, struct.unpack('<H', struct.pack('<e', value))[0], inlined=True)
            if kind == FLOAT:
                return rep(kind, struct.unpack('<I', struct.pack('<f', value))[0], inlined=True)
            scalars = value if isinstance(value, list) else [value]
            if kind == MATRIX4D:
                scalars = [x for row in value for x in row]
            if kind == QUATF:
                scalars = list(value[1:]) + [value[0]]
            return rep(kind, self.offset(b''.join(struct.pack(form, x) for x in scalars)))
        if kind in (HALF, FLOAT, DOUBLE) and self.compress_ints and len(value) >= 16:
            # A compressed array of reals: integers when every value is one ('i'), else a table of the distinct
            # values and each element's index in it ('t').
            data = bytearray(struct.pack('<Q', len(value)))
            if all(float(v).is_integer() for v in value):
                data += b'i' + compressed_ints([int(v) for v in value])
            else:
                table = sorted(set(value))
                data += b't' + struct.pack('<I', len(table)) + b''.join(struct.pack(form, v) for v in table) + compressed_ints([table.index(v) for v in value])
            return rep(kind, self.offset(bytes(data)), array=True) | COMPRESSED_BIT
        if kind in (INT, UINT, INT64, UINT64) and self.compress_ints and len(value) >= 16:
            # A compressed integer array: the count, then the integers as the integer sections hold them (64-bit
            # integers in the 64-bit coding).
            bits = 64 if kind in (INT64, UINT64) else 32
            return rep(kind, self.offset(struct.pack('<Q', len(value)) + compressed_ints([int(v) for v in value], bits)), array=True) | COMPRESSED_BIT
        data = bytearray(struct.pack('<Q', len(value)))
        for element in value:
            scalars = element if isinstance(element, list) else [element]
            if kind == QUATF:
                scalars = list(element[1:]) + [element[0]]
            data += b''.join(struct.pack(form, x) for x in scalars)
        return rep(kind, self.offset(bytes(data)), array=True)

    def dictionary_value(self, value):
        """The value representation of a dictionary entry, its data written at the end of the values."""
        if isinstance(value, dict):
            return rep(DICTIONARY, self.dictionary(value))
        if isinstance(value, str):
            return rep(STRING, self.string(value), inlined=True)
        if isinstance(value, bool):
            return rep(BOOL, int(value), inlined=True)
        if isinstance(value, int):
            return rep(INT, value & 0xFFFFFFFF, inlined=True)
        return rep(DOUBLE, self.offset(struct.pack('<d', value)))

    def inline_dictionary(self, entries):
        """A dictionary where the values end: the count, then per entry (in key order) the key (a string), the offset
        from there to the entry's value representation, the value's own data and its value representation."""
        self.values += struct.pack('<Q', len(entries))
        for key in sorted(entries):
            self.values += struct.pack('<I', self.string(key))
            at = len(self.values)
            self.values += struct.pack('<q', 0)
            value_rep = self.dictionary_value(entries[key])
            self.values[at:at + 8] = struct.pack('<q', len(self.values) - at)
            self.values += struct.pack('<Q', value_rep)

    def dictionary(self, entries):
        """A dictionary among the values (8-aligned); answers its file offset."""
        at = self.offset(b'')
        self.inline_dictionary(entries)
        return at

    def reference_list_op(self, references, operation):
        """A list operation of references (prepended or explicit): asset path as a string, prim path, layer offset
        (offset 0, scale 1) and the custom data inline (an empty dictionary when there is none) each."""
        header = LIST_EXPLICIT if operation == 'explicit' else LIST_PREPENDED
        at = self.offset(struct.pack('<B', header) + struct.pack('<Q', len(references)))
        for reference in references:
            asset, prim = reference[0], reference[1]
            self.values += struct.pack('<II', self.string(asset), self.path(prim) if prim else 0) + struct.pack('<dd', 0.0, 1.0)
            self.inline_dictionary(reference[2] if len(reference) > 2 else {})
        return rep(REFERENCELISTOP, at)

    def list_op(self, kind, indices, header=LIST_PREPENDED):
        """A list operation of token or string indices: the header, then the count and the indices."""
        return rep(kind, self.offset(struct.pack('<BQ', header, len(indices)) + b''.join(struct.pack('<I', i) for i in indices)))

    def variant_selection(self, selections):
        """The variant chosen per set: the count, then (set, variant) string pairs in set order."""
        data = struct.pack('<Q', len(selections)) + b''.join(struct.pack('<II', self.string(k), self.string(selections[k])) for k in sorted(selections))
        return rep(VARIANTSELECTIONMAP, self.offset(data))

    def path_list_op(self, targets):
        """An explicit list operation of paths: the header, then the count and the path indices."""
        data = struct.pack('<B', 1 | 2) + struct.pack('<Q', len(targets)) + b''.join(struct.pack('<I', self.path(t)) for t in targets)
        return rep(PATHLISTOP, self.offset(data))


def write(description, output):
    crate = Crate()
    crate.compress_ints = description.get('compressIntArrays', False)
    crate.token('')
    metadata = description.get('metadata', {})
    roots = description.get('prims', [])
    crate.path('/')

    def dictionaries(body):
        return [crate.field(key, rep(DICTIONARY, crate.dictionary(body[key]))) for key in ('customData', 'assetInfo') if key in body]

    def add_prim(prim, path, spec_type=SPEC_PRIM):
        """A prim, or the body of a variant (then path names the variant and spec_type is SPEC_VARIANT)."""
        fields = []
        specifier = {'def': 0, 'over': 1, 'class': 2}[prim.get('specifier', 'def' if spec_type == SPEC_PRIM else 'over')]
        fields.append(crate.field('specifier', rep(SPECIFIER, specifier, inlined=True)))
        if prim.get('typeName'):
            fields.append(crate.field('typeName', rep(TOKEN, crate.token(prim['typeName']), inlined=True)))
        if prim.get('references'):
            fields.append(crate.field('references', crate.reference_list_op(prim['references'], prim.get('referenceOperation', 'prepend'))))
        if prim.get('apiSchemas'):
            fields.append(crate.field('apiSchemas', crate.list_op(TOKENLISTOP, [crate.token(n) for n in prim['apiSchemas']])))
        fields += dictionaries(prim)
        variant_sets = prim.get('variantSets', [])
        if variant_sets:
            fields.append(crate.field('variantSetNames', crate.list_op(STRINGLISTOP, [crate.string(s['name']) for s in variant_sets])))
            fields.append(crate.field('variantSetChildren', crate.token_vector([s['name'] for s in variant_sets])))
        if prim.get('variants'):
            fields.append(crate.field('variantSelection', crate.variant_selection(prim['variants'])))
        children = prim.get('children', [])
        properties = [a['name'] for a in prim.get('attributes', [])] + [r['name'] for r in prim.get('relationships', [])]
        if children:
            fields.append(crate.field('primChildren', crate.token_vector([c['name'] for c in children])))
        if properties:
            fields.append(crate.field('properties', crate.token_vector(properties)))
        crate.specs.append((crate.path(path), crate.field_set(fields), SPEC_PRIM))
        for attribute in prim.get('attributes', []):
            attribute_fields = [crate.field('typeName', rep(TOKEN, crate.token(attribute['type']), inlined=True))]
            if 'value' in attribute:
                value_rep = crate.value(attribute['type'], attribute['value'])
                # A damaged crate: the compressed flag on an array stored plain.
                attribute_fields.append(crate.field('default', value_rep | COMPRESSED_BIT if attribute.get('markCompressed') else value_rep))
            attribute_fields += dictionaries(attribute)
            # A damaged crate: the record's field set names its fields over and over.
            attribute_fields *= attribute.get('repeatFields', 1)
            crate.specs.append((crate.path(path + '.' + attribute['name']), crate.field_set(attribute_fields), SPEC_ATTRIBUTE))
        for relationship in prim.get('relationships', []):
            relationship_fields = [crate.field('targetPaths', crate.path_list_op(relationship['targets']))]
            crate.specs.append((crate.path(path + '.' + relationship['name']), crate.field_set(relationship_fields), SPEC_RELATIONSHIP))
        for variant_set in variant_sets:
            set_path = path + '{' + variant_set['name'] + '=}'
            names = [v['name'] for v in variant_set['variants']]
            crate.specs.append((crate.path(set_path), crate.field_set([crate.field('variantChildren', crate.token_vector(names))]), SPEC_VARIANTSET))
            for variant in variant_set['variants']:
                add_prim(variant, path + '{' + variant_set['name'] + '=' + variant['name'] + '}', SPEC_VARIANT)
        for child in children:
            add_prim(child, join(path, child['name']))

    root_fields = []
    for key, value in metadata.items():
        if key == 'metersPerUnit':
            root_fields.append(crate.field(key, rep(DOUBLE, crate.offset(struct.pack('<d', value)))))
        else:
            root_fields.append(crate.field(key, rep(TOKEN, crate.token(value), inlined=True)))
    if roots:
        root_fields.append(crate.field('primChildren', crate.token_vector([p['name'] for p in roots])))
    crate.specs.insert(0, (0, crate.field_set(root_fields), SPEC_PSEUDOROOT))
    for prim in roots:
        add_prim(prim, join('/', prim['name']))

    # Every path is reached from the root: a pre-order of the path tree with the jumps the layout describes.
    tree = {}
    for path in crate.paths[1:]:
        tree.setdefault(split(path)[0], []).append(path)
    order = []

    def visit(path):
        order.append(path)
        for child in tree.get(path, []):
            visit(child)

    visit('/')
    position = {path: index for index, path in enumerate(order)}
    path_indexes, element_tokens, jumps = [], [], []
    for index, path in enumerate(order):
        path_indexes.append(crate.path_index[path])
        parent = None
        if path == '/':
            element_tokens.append(0)
        else:
            parent, element, is_property = split(path)
            element_tokens.append(-crate.token(element) if is_property else crate.token(element))
        siblings = tree.get(parent, []) if parent else []
        has_child = bool(tree.get(path))
        next_sibling = siblings[siblings.index(path) + 1] if path in siblings and siblings.index(path) + 1 < len(siblings) else None
        if has_child and next_sibling:
            jumps.append(position[next_sibling] - index)
        elif has_child:
            jumps.append(-1)
        elif next_sibling:
            jumps.append(0)
        else:
            jumps.append(-2)

    sections = []
    body = bytearray(crate.values)
    base = crate.values_start

    def section(name, data):
        while len(body) % 8:
            body.append(0)
        sections.append((name, base + len(body), len(data)))
        body.extend(data)

    token_bytes = b''.join(t.encode() + b'\0' for t in crate.tokens)
    compressed_tokens = fast_compress(token_bytes)
    section('TOKENS', struct.pack('<QQQ', len(crate.tokens), len(token_bytes), len(compressed_tokens)) + compressed_tokens)
    section('STRINGS', struct.pack('<Q', len(crate.strings)) + b''.join(struct.pack('<I', s) for s in crate.strings))
    reps = fast_compress(b''.join(struct.pack('<Q', r) for _, r in crate.fields))
    section('FIELDS', struct.pack('<Q', len(crate.fields)) + compressed_ints([t for t, _ in crate.fields]) + struct.pack('<Q', len(reps)) + reps)
    section('FIELDSETS', struct.pack('<Q', len(crate.field_sets)) + compressed_ints(crate.field_sets))
    section('PATHS', struct.pack('<QQ', len(crate.paths), len(order)) + compressed_ints(path_indexes) + compressed_ints(element_tokens) + compressed_ints(jumps))
    if description.get('reverseRecords', False):
        # Records in no particular order, as a writer of a hashed layer leaves them: the orders are the parents' lists.
        crate.specs.reverse()
    section('SPECS', struct.pack('<Q', len(crate.specs)) + compressed_ints([s[0] for s in crate.specs]) + compressed_ints([s[1] for s in crate.specs]) + compressed_ints([s[2] for s in crate.specs]))

    while len(body) % 8:
        body.append(0)
    toc_offset = base + len(body)
    toc = struct.pack('<Q', len(sections)) + b''.join(name.encode().ljust(16, b'\0') + struct.pack('<qq', start, size) for name, start, size in sections)
    bootstrap = b'PXR-USDC' + bytes([0, 8, 0, 0, 0, 0, 0, 0]) + struct.pack('<q', toc_offset) + bytes(64)
    with open(output, 'wb') as stream:
        stream.write(bootstrap + bytes(body) + toc)


if __name__ == '__main__':
    # Dictionaries nest as deep as the reader's limit and past it.
    sys.setrecursionlimit(20000)
    with open(sys.argv[1]) as stream:
        write(json.load(stream), sys.argv[2])
