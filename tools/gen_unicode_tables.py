#!/usr/bin/python3
"""Generate src/web/unicode_tables.cpp, the Unicode data the URL code needs.

Input: a folder holding the Unicode Character Database (Debian's unicode-data
package installs it in /usr/share/unicode). Output: the C++ tables declared in
src/web/unicode_tables.h, on stdout or in the file named by -o.

    python3 tools/gen_unicode_tables.py /usr/share/unicode -o src/web/unicode_tables.cpp

Tables:
- canonical combining class, NFC quick check, general category "is a mark",
  joining type, bidi class, ID_Start, ID_Continue: rows {first, value} each
  running to the next row's first code point, together covering 0..10FFFF;
- canonical decompositions (one level: a singleton or a pair, applied again at
  run time) and primary composites (pairs not in Full_Composition_Exclusion),
  sorted for binary search. Hangul syllables are computed, not listed.
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF
PER_LINE = 6

# Values of the enums in unicode.h; classes the URL code does not look at are
# Other.
BIDI = {
    "L": "L", "R": "R", "AL": "AL", "AN": "AN", "EN": "EN", "ES": "ES", "CS": "CS",
    "ET": "ET", "ON": "ON", "BN": "BN", "NSM": "NSM",
}
BIDI_ORDER = ["L", "R", "AL", "AN", "EN", "ES", "CS", "ET", "ON", "BN", "NSM", "Other"]
BIDI_LONG = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL", "Arabic_Number": "AN",
    "European_Number": "EN", "European_Separator": "ES", "Common_Separator": "CS",
    "European_Terminator": "ET", "Other_Neutral": "ON", "Boundary_Neutral": "BN",
    "Nonspacing_Mark": "NSM",
}
JOINING_ORDER = ["U", "L", "R", "D", "T", "C"]  # None, Left, Right, Dual, Transparent, JoinCausing
JOINING_LONG = {"Non_Joining": "U"}
NFC_QC_ORDER = ["Y", "N", "M"]  # Yes, No, Maybe
NFC_QC_LONG = {"Yes": "Y", "No": "N", "Maybe": "M"}

HEADER = """\
// Generated: Unicode {version} character data for the URL code. Do not edit by
// hand. Source: the Unicode Character Database, files
{files}.
// Range tables are rows {{first, value}}, each running to the next row's first
// code point; decompositions are one level deep (applied again at run time);
// Hangul syllables are computed and not listed.
// Made by tools/gen_unicode_tables.py (command in tools/README.md).
"""

FILES = [
    "UnicodeData.txt",
    "DerivedCoreProperties.txt",
    "DerivedNormalizationProps.txt",
    "extracted/DerivedCombiningClass.txt",
    "extracted/DerivedGeneralCategory.txt",
    "extracted/DerivedBidiClass.txt",
    "extracted/DerivedJoiningType.txt",
]


def fail(message):
    sys.exit(f"gen_unicode_tables: {message}")


def readLines(root, name):
    path = os.path.join(root, name)
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError as e:
        fail(f"cannot read {path}: {e}")


def version(root):
    for line in readLines(root, "DerivedCoreProperties.txt")[:3]:
        match = re.match(r"# DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", line)
        if match:
            return match.group(1)
    fail("no version line in DerivedCoreProperties.txt")


def parseSpan(text):
    text = text.strip()
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    return int(text, 16), int(text, 16)


def records(root, name, missing=False):
    """Yield (first, last, fields) of a data file; with missing, also the
    '# @missing:' default lines, which come before the entries they yield to."""
    for line in readLines(root, name):
        if missing and line.startswith("# @missing:"):
            body = line[len("# @missing:"):]
        else:
            body = line.split("#", 1)[0]
        if not body.strip():
            continue
        fields = [f.strip() for f in body.split(";")]
        first, last = parseSpan(fields[0])
        if last < first or last > MAX_CODE_POINT:
            fail(f"{name}: bad range {fields[0]}")
        yield first, last, fields[1:]


def denseValues(default):
    return [default] * (MAX_CODE_POINT + 1)


def assign(values, first, last, value):
    values[first:last + 1] = [value] * (last - first + 1)


def rows(values):
    """Merge a value per code point into (first, value) rows."""
    out = []
    previous = None
    for cp, value in enumerate(values):
        if value != previous:
            out.append((cp, value))
            previous = value
    return out


def enumerated(root, name, order, long, property=None):
    """Values of an enumerated property as indexes into order, defaults from
    the file's @missing lines."""
    values = denseValues(None)
    for first, last, fields in records(root, name, missing=True):
        if property is not None:
            if fields[0] != property:
                continue
            fields = fields[1:]
        key = long.get(fields[0], fields[0])
        if key not in order:
            if "Other" not in order:
                fail(f"{name}: unknown value {fields[0]}")
            key = "Other"
        assign(values, first, last, order.index(key))
    if None in values:
        fail(f"{name}: code points without a value")
    return values


def binary(root, name, property):
    values = denseValues(0)
    found = False
    for first, last, fields in records(root, name):
        if fields[0] == property:
            assign(values, first, last, 1)
            found = True
    if not found:
        fail(f"{name}: no {property}")
    return values


def combiningClasses(root):
    values = denseValues(0)
    for first, last, fields in records(root, "extracted/DerivedCombiningClass.txt"):
        assign(values, first, last, int(fields[0]))
    return values


def marks(root):
    values = denseValues(0)
    for first, last, fields in records(root, "extracted/DerivedGeneralCategory.txt"):
        if fields[0] in ("Mn", "Mc", "Me"):
            assign(values, first, last, 1)
    return values


def decompositions(root):
    """{code point: (first, second or 0)} of the canonical decompositions."""
    out = {}
    for line in readLines(root, "UnicodeData.txt"):
        fields = line.split(";")
        if len(fields) != 15:
            fail(f"UnicodeData.txt: malformed line {line!r}")
        mapping = fields[5].split()
        if not mapping or mapping[0].startswith("<"):
            continue
        parts = [int(p, 16) for p in mapping]
        if len(parts) > 2:
            fail(f"UnicodeData.txt: canonical decomposition longer than two at {fields[0]}")
        out[int(fields[0], 16)] = (parts[0], parts[1] if len(parts) == 2 else 0)
    return out


def composites(root, decomposed):
    excluded = binary(root, "DerivedNormalizationProps.txt", "Full_Composition_Exclusion")
    out = []
    for cp, (first, second) in decomposed.items():
        if second and not excluded[cp]:
            out.append((first, second, cp))
    out.sort()
    return out


def hexList(items):
    return ", ".join(items)


def emitRows(out, name, table, valueType, valueName):
    out.append(f"const {valueType} {name}[] = {{")
    items = [f"{{0x{first:X}, {valueName(value)}}}" for first, value in table]
    for i in range(0, len(items), PER_LINE):
        out.append("    " + hexList(items[i:i + PER_LINE]) + ",")
    out.append("};")
    out.append(f"const std::size_t {name}Size = sizeof {name} / sizeof {name}[0];")
    out.append("")


def generate(root):
    ver = version(root)
    decomposed = decompositions(root)
    composed = composites(root, decomposed)
    out = [HEADER.format(version=ver, files=",\n".join("//   " + f for f in FILES)).rstrip("\n")]
    out.append('#include "web/unicode_tables.h"')
    out.append("")
    out.append("namespace marlo::web::unicode::tables {")
    out.append("")
    out.append(f'const char* const kUnicodeVersion = "{ver}";')
    out.append("")

    number = lambda v: str(v)
    emitRows(out, "kCombiningClass", rows(combiningClasses(root)), "ByteRange", number)
    emitRows(out, "kNfcQuickCheck",
             rows(enumerated(root, "DerivedNormalizationProps.txt", NFC_QC_ORDER, NFC_QC_LONG, "NFC_QC")),
             "ByteRange", number)
    emitRows(out, "kMark", rows(marks(root)), "ByteRange", number)
    emitRows(out, "kJoiningType",
             rows(enumerated(root, "extracted/DerivedJoiningType.txt", JOINING_ORDER, JOINING_LONG)),
             "ByteRange", number)
    emitRows(out, "kBidiClass",
             rows(enumerated(root, "extracted/DerivedBidiClass.txt", BIDI_ORDER, BIDI_LONG)),
             "ByteRange", number)
    emitRows(out, "kIdStart", rows(binary(root, "DerivedCoreProperties.txt", "ID_Start")), "ByteRange", number)
    emitRows(out, "kIdContinue", rows(binary(root, "DerivedCoreProperties.txt", "ID_Continue")),
             "ByteRange", number)

    out.append("const Decomposition kDecompositions[] = {")
    items = [f"{{0x{cp:X}, 0x{a:X}, 0x{b:X}}}" for cp, (a, b) in sorted(decomposed.items())]
    for i in range(0, len(items), 4):
        out.append("    " + hexList(items[i:i + 4]) + ",")
    out.append("};")
    out.append("const std::size_t kDecompositionsSize = sizeof kDecompositions / sizeof kDecompositions[0];")
    out.append("")
    out.append("const Composition kCompositions[] = {")
    items = [f"{{0x{a:X}, 0x{b:X}, 0x{cp:X}}}" for a, b, cp in composed]
    for i in range(0, len(items), 4):
        out.append("    " + hexList(items[i:i + 4]) + ",")
    out.append("};")
    out.append("const std::size_t kCompositionsSize = sizeof kCompositions / sizeof kCompositions[0];")
    out.append("")
    out.append("}  // namespace marlo::web::unicode::tables")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ucd", help="folder of the Unicode Character Database (e.g. /usr/share/unicode)")
    parser.add_argument("-o", "--output", help="output file (default: stdout)")
    args = parser.parse_args()
    text = generate(args.ucd)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
