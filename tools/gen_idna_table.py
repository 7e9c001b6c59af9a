#!/usr/bin/python3
"""Generate src/web/url_idna_table.cpp, the UTS #46 IDNA mapping table.

Input: the IdnaMappingTable in the JSON form shipped by the npm package tr46
(lib/mappingTable.json): a list of [codePoint or [first, last], status,
mapping?] covering every code point in order. Output: the C++ table of ranges
declared in src/web/url_idna.h, on stdout or in the file named by -o.

    python3 tools/gen_idna_table.py path/to/mappingTable.json -o src/web/url_idna_table.cpp
"""

import argparse
import json
import sys

# Defaults for the header; pass --unicode-version/--package for another release.
UNICODE_VERSION = "17.0.0"
PACKAGE = "tr46@6.0.0"

# Status numbers of mappingTable.json -> Status in url_idna.h.
STATUS = {
    1: 1,  # mapped -> Mapped
    2: 0,  # valid -> Valid
    3: 4,  # disallowed -> Disallowed
    6: 2,  # deviation -> Deviation
    7: 3,  # ignored -> Ignored
}

HEADER = """\
// Generated: the Unicode IDNA mapping table (UTS #46, Unicode {unicode}) as ranges.
// Do not edit by hand. Source: Unicode's IdnaMappingTable in the JSON form
// shipped by the npm package {package} (lib/mappingTable.json: a list of
// [codePoint or [first, last], status, mapping?], status 1 mapped, 2 valid,
// 3 disallowed, 6 deviation, 7 ignored). Adjacent entries with the same status
// and mapping are merged; rows are {{first, status (Status), mapping length,
// offset into kMappingPool}}, each running to the next row's first code point.
// Made by tools/gen_idna_table.py (command in tools/README.md).
"""

POOL_PER_LINE = 12
MAX_CODE_POINT = 0x10FFFF


def fail(message):
    sys.exit(f"gen_idna_table: {message}")


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        fail(f"cannot read {path}: {e}")


def buildRows(entries):
    """Return (rows, pool): rows of (first, status, length, offset), merged."""
    rows = []
    pool = []
    offsets = {}  # mapping text -> its offset in pool
    expected = 0
    lastKey = None
    for entry in entries:
        if not isinstance(entry, list) or len(entry) not in (2, 3):
            fail(f"malformed entry {entry!r}")
        span, status = entry[0], entry[1]
        mapping = entry[2] if len(entry) == 3 else None
        first, last = (span, span) if isinstance(span, int) else span
        if first != expected or last < first:
            fail(f"entry {entry!r} does not start at U+{expected:04X}")
        expected = last + 1
        if status not in STATUS:
            fail(f"unknown status {status} in entry {entry!r}")
        key = (STATUS[status], mapping)
        if key == lastKey:
            continue
        lastKey = key
        length = offset = 0
        if mapping:
            codePoints = [ord(c) for c in mapping]
            length = len(codePoints)
            if mapping not in offsets:
                offsets[mapping] = len(pool)
                pool.extend(codePoints)
            offset = offsets[mapping]
        if length > 0xFF or offset > 0xFFFF:
            fail(f"mapping of U+{first:04X} does not fit a row (length {length}, offset {offset})")
        rows.append((first, STATUS[status], length, offset))
    if expected != MAX_CODE_POINT + 1:
        fail(f"table ends at U+{expected - 1:04X}, not U+{MAX_CODE_POINT:04X}")
    return rows, pool


def render(rows, pool, unicode, package):
    out = [HEADER.format(unicode=unicode, package=package), '#include "web/url_idna.h"\n\nnamespace marlo::web::idna {\n\n']
    out.append(f'const char* const kUnicodeVersion = "{unicode}";\n\n')
    out.append("const char32_t kMappingPool[] = {\n")
    for i in range(0, len(pool), POOL_PER_LINE):
        line = ", ".join(f"0x{c:X}" for c in pool[i:i + POOL_PER_LINE])
        out.append(f"    {line},\n")
    out.append("};\n\nconst TableRange kTable[] = {\n")
    for first, status, length, offset in rows:
        out.append(f"    {{0x{first:X}, {status}, {length}, {offset}}},\n")
    out.append("};\n\nconst std::size_t kTableSize = sizeof kTable / sizeof kTable[0];\n\n")
    out.append("}  // namespace marlo::web::idna\n")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description="Generate the UTS #46 IDNA mapping table (C++).")
    parser.add_argument("mapping_table", help="lib/mappingTable.json of the npm package " + PACKAGE)
    parser.add_argument("-o", "--output", help="write here instead of stdout")
    parser.add_argument("--unicode-version", default=UNICODE_VERSION,
                        help="Unicode version of the table (default %(default)s)")
    parser.add_argument("--package", default=PACKAGE,
                        help="npm package the table came from (default %(default)s)")
    args = parser.parse_args()
    rows, pool = buildRows(load(args.mapping_table))
    text = render(rows, pool, args.unicode_version, args.package)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
