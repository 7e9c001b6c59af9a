#!/usr/bin/python3
"""Generate src/web/unicode_tables.cpp, the Unicode data the URL code needs.

Input: a folder holding the Unicode Character Database (Debian's unicode-data
package installs it in /usr/share/unicode). Output: the C++ tables declared in
src/web/unicode_tables.h, on stdout or in the file named by -o.

    python3 tools/gen_unicode_tables.py /usr/share/unicode -o src/web/unicode_tables.cpp

Tables for NFC and the URL code's properties:
- canonical combining class, NFC quick check, general category "is a mark",
  joining type, bidi class, ID_Start, ID_Continue: rows {first, value} each
  running to the next row's first code point, together covering 0..10FFFF;
- canonical decompositions (one level: a singleton or a pair, applied again at
  run time) and primary composites (pairs not in Full_Composition_Exclusion),
  sorted for binary search. Hangul syllables are computed, not listed.
Tables for the property escapes and case-insensitive classes of URLPattern's
regular expressions:
- General_Category and Script as range tables, Script_Extensions as a range
  table of lists of scripts, with the value names and aliases each accepts;
- the binary properties regular expressions accept, as [first, last] ranges
  under each of their names;
- the emoji properties of strings, each a run of zero-terminated strings in
  one pool (RGI_Emoji is the run covering the other six);
- case folding classes as cycles: each code point whose folding is shared
  with another points to the next code point of its class.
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
    "PropList.txt",
    "PropertyAliases.txt",
    "PropertyValueAliases.txt",
    "Scripts.txt",
    "ScriptExtensions.txt",
    "CaseFolding.txt",
    "extracted/DerivedCombiningClass.txt",
    "extracted/DerivedGeneralCategory.txt",
    "extracted/DerivedBidiClass.txt",
    "extracted/DerivedJoiningType.txt",
    "extracted/DerivedBinaryProperties.txt",
    "emoji/emoji-data.txt",
    "emoji/emoji-sequences.txt",
    "emoji/emoji-zwj-sequences.txt",
]

# Binary properties regular expressions accept in \p{...}, by long name.
BINARY_PROPERTIES = [
    "ASCII_Hex_Digit", "Alphabetic", "Bidi_Control", "Bidi_Mirrored", "Case_Ignorable", "Cased",
    "Changes_When_Casefolded", "Changes_When_Casemapped", "Changes_When_Lowercased",
    "Changes_When_NFKC_Casefolded", "Changes_When_Titlecased", "Changes_When_Uppercased", "Dash",
    "Default_Ignorable_Code_Point", "Deprecated", "Diacritic", "Emoji", "Emoji_Component", "Emoji_Modifier",
    "Emoji_Modifier_Base", "Emoji_Presentation", "Extended_Pictographic", "Extender", "Grapheme_Base",
    "Grapheme_Extend", "Hex_Digit", "IDS_Binary_Operator", "IDS_Trinary_Operator", "ID_Continue", "ID_Start",
    "Ideographic", "Join_Control", "Logical_Order_Exception", "Lowercase", "Math", "Noncharacter_Code_Point",
    "Pattern_Syntax", "Pattern_White_Space", "Quotation_Mark", "Radical", "Regional_Indicator",
    "Sentence_Terminal", "Soft_Dotted", "Terminal_Punctuation", "Unified_Ideograph", "Uppercase",
    "Variation_Selector", "White_Space", "XID_Continue", "XID_Start",
]
BINARY_FILES = [
    "PropList.txt", "DerivedCoreProperties.txt", "DerivedNormalizationProps.txt",
    "extracted/DerivedBinaryProperties.txt", "emoji/emoji-data.txt",
]
# Properties of strings, in pool order; RGI_Emoji is their union.
STRING_PROPERTIES = [
    "Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Modifier_Sequence", "RGI_Emoji_Flag_Sequence",
    "RGI_Emoji_Tag_Sequence", "RGI_Emoji_ZWJ_Sequence",
]
# General_Category groups.
GC_GROUPS = {
    "C": ["Cc", "Cf", "Cn", "Co", "Cs"], "L": ["Ll", "Lm", "Lo", "Lt", "Lu"], "LC": ["Ll", "Lt", "Lu"],
    "M": ["Mc", "Me", "Mn"], "N": ["Nd", "Nl", "No"], "P": ["Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps"],
    "S": ["Sc", "Sk", "Sm", "So"], "Z": ["Zl", "Zp", "Zs"],
}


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


def valueAliases(root, property):
    """[[short, long, other...]] of a property's values, in file order."""
    out = []
    for line in readLines(root, "PropertyValueAliases.txt"):
        body = line.split("#", 1)[0]
        fields = [f.strip() for f in body.split(";")]
        if fields[0] == property:
            out.append([f for f in fields[1:] if f])
    if not out:
        fail(f"PropertyValueAliases.txt: no values of {property}")
    return out


def propertyAliases(root):
    """{long name: [all names]} of PropertyAliases.txt."""
    out = {}
    for line in readLines(root, "PropertyAliases.txt"):
        body = line.split("#", 1)[0]
        fields = [f.strip() for f in body.split(";") if f.strip()]
        if len(fields) >= 2:
            out[fields[1]] = fields
    return out


def generalCategories(root):
    """(values per code point as indexes, [(name, mask)])."""
    aliases = [a for a in valueAliases(root, "gc") if a[0] not in GC_GROUPS]
    index = {a[0]: i for i, a in enumerate(aliases)}
    values = denseValues(index["Cn"])
    for first, last, fields in records(root, "extracted/DerivedGeneralCategory.txt"):
        assign(values, first, last, index[fields[0]])
    names = []
    for a in valueAliases(root, "gc"):
        members = GC_GROUPS.get(a[0], [a[0]])
        mask = 0
        for m in members:
            mask |= 1 << index[m]
        names += [(n, mask) for n in a]
    return values, names


def scripts(root):
    """(script per code point, script extensions per code point as tuples,
    [(name, index)]); indexes follow the order of PropertyValueAliases.txt."""
    aliases = valueAliases(root, "sc")
    index = {}
    for i, a in enumerate(aliases):
        for n in a:
            index[n] = i
    if len(aliases) > 255:
        fail("more scripts than fit a byte")
    values = denseValues(index["Unknown"])
    for first, last, fields in records(root, "Scripts.txt"):
        assign(values, first, last, index[fields[0]])
    extensions = [(v,) for v in values]
    for first, last, fields in records(root, "ScriptExtensions.txt"):
        listed = tuple(sorted(index[n] for n in fields[0].split()))
        assign(extensions, first, last, listed)
    names = [(n, i) for i, a in enumerate(aliases) for n in a]
    return values, extensions, names


def binaryProperties(root):
    """{long name: values per code point} of BINARY_PROPERTIES."""
    wanted = set(BINARY_PROPERTIES)
    out = {}
    for name in BINARY_FILES:
        for first, last, fields in records(root, name):
            if len(fields) == 1 and fields[0] in wanted:
                values = out.setdefault(fields[0], denseValues(0))
                assign(values, first, last, 1)
    missing = wanted - set(out)
    if missing:
        fail(f"no data for {sorted(missing)}")
    return out


def stringProperties(root):
    """{name: sorted list of tuples of code points}."""
    out = {name: set() for name in STRING_PROPERTIES}
    for name in ("emoji/emoji-sequences.txt", "emoji/emoji-zwj-sequences.txt"):
        for line in readLines(root, name):
            body = line.split("#", 1)[0]
            if not body.strip():
                continue
            fields = [f.strip() for f in body.split(";")]
            if fields[1] not in out:
                fail(f"{name}: unknown property {fields[1]}")
            if ".." in fields[0]:
                first, last = parseSpan(fields[0])
                out[fields[1]].update((cp,) for cp in range(first, last + 1))
            else:
                out[fields[1]].add(tuple(int(p, 16) for p in fields[0].split()))
    return {name: sorted(strings) for name, strings in out.items()}


def caseCycles(root):
    """[(code point, next code point of its case folding class)]: classes of
    equal simple case folding, joined where full case foldings are equal
    (U+0390 and U+1FD3 both fold to 03B9 0308 0301, as do ligatures FB05
    and FB06 to "st"), as a case-insensitive match of the two expects."""
    parent = {}

    def find(cp):
        parent.setdefault(cp, cp)
        while parent[cp] != cp:
            parent[cp] = parent[parent[cp]]
            cp = parent[cp]
        return cp

    def join(a, b):
        parent[find(a)] = find(b)

    full = {}
    for line in readLines(root, "CaseFolding.txt"):
        body = line.split("#", 1)[0]
        fields = [f.strip() for f in body.split(";")]
        if len(fields) < 3:
            continue
        cp = int(fields[0], 16)
        folded = tuple(int(p, 16) for p in fields[2].split())
        if fields[1] in ("C", "S"):
            join(cp, folded[0])
        if fields[1] in ("C", "F"):
            if folded in full:
                join(cp, full[folded])
            else:
                full[folded] = cp
    classes = {}
    for cp in list(parent):
        classes.setdefault(find(cp), []).append(cp)
    out = []
    for members in classes.values():
        ordered = sorted(members)
        if len(ordered) < 2:
            continue
        for i, cp in enumerate(ordered):
            out.append((cp, ordered[(i + 1) % len(ordered)]))
    return sorted(out)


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
    emitRegexTables(root, out)
    out.append("}  // namespace marlo::web::unicode::tables")
    return "\n".join(out) + "\n"


def emitLines(out, items, perLine):
    for i in range(0, len(items), perLine):
        out.append("    " + hexList(items[i:i + perLine]) + ",")


def emitArray(out, type, name, items, perLine):
    out.append(f"const {type} {name}[] = {{")
    emitLines(out, items, perLine)
    out.append("};")
    out.append(f"const std::size_t {name}Size = sizeof {name} / sizeof {name}[0];")
    out.append("")


def rangesOf(values):
    """[first, last] spans where values is 1."""
    out = []
    start = None
    for cp, value in enumerate(values + [0]):
        if value and start is None:
            start = cp
        elif not value and start is not None:
            out.append((start, cp - 1))
            start = None
    return out


def emitRegexTables(root, out):
    number = lambda v: str(v)
    gc, gcNames = generalCategories(root)
    emitRows(out, "kGeneralCategory", rows(gc), "ByteRange", number)
    emitArray(out, "NameValue", "kGeneralCategoryNames",
              [f'{{"{n}", 0x{m:X}}}' for n, m in sorted(set(gcNames))], 3)

    sc, scx, scNames = scripts(root)
    emitRows(out, "kScript", rows(sc), "ByteRange", number)
    pool = []
    offsets = {}
    scxRows = []
    for first, listed in rows(scx):
        if listed not in offsets:
            offsets[listed] = len(pool)
            pool += listed
        scxRows.append(f"{{0x{first:X}, {offsets[listed]}, {len(listed)}}}")
    emitArray(out, "std::uint8_t", "kScriptListPool", [str(v) for v in pool], 16)
    emitArray(out, "ListRange", "kScriptExtensions", scxRows, 5)
    emitArray(out, "NameValue", "kScriptNames", [f'{{"{n}", {i}}}' for n, i in sorted(set(scNames))], 4)

    aliases = propertyAliases(root)
    binary = binaryProperties(root)
    spans = []
    named = []
    for long in BINARY_PROPERTIES:
        ranges = rangesOf(binary[long])
        offset = len(spans)
        spans += ranges
        for n in aliases.get(long, [long]):
            named.append((n, offset, len(ranges)))
    emitArray(out, "CodeRange", "kBinaryRanges", [f"{{0x{a:X}, 0x{b:X}}}" for a, b in spans], 6)
    emitArray(out, "NamedSpan", "kBinaryProperties", [f'{{"{n}", {o}, {c}}}' for n, o, c in sorted(set(named))], 3)

    strings = stringProperties(root)
    pool = []
    named = []
    for name in STRING_PROPERTIES:
        start = len(pool)
        for s in strings[name]:
            pool += list(s) + [0]
        named.append((name, start, len(pool) - start))
    named.append(("RGI_Emoji", 0, len(pool)))
    emitArray(out, "char32_t", "kStringPool", [f"0x{c:X}" for c in pool], 10)
    emitArray(out, "NamedSpan", "kStringProperties", [f'{{"{n}", {o}, {c}}}' for n, o, c in sorted(named)], 3)

    emitArray(out, "CaseCycle", "kCaseCycles", [f"{{0x{a:X}, 0x{b:X}}}" for a, b in caseCycles(root)], 6)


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
