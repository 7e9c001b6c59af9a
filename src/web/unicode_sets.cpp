// Code point sets over the generated property tables.
#include "web/unicode_sets.h"

#include <algorithm>

#include "web/unicode_tables.h"

namespace marlo::web::unicode {
namespace {

using tables::ByteRange;

// Last code point of row i of a range table: the next row's first, less one.
template <typename Row>
char32_t rowLast(const Row* table, std::size_t size, std::size_t i) {
    // The final row has no successor, so it runs to 10FFFF. With rows starting at 0, 41 and 5B,
    // row 1 ends at 5A.
    return i + 1 < size ? table[i + 1].first - 1 : CodePointSet::kMax;
}

// Binary search, so the table has to be sorted by name in the order string_view compares. The
// match is exact and case-sensitive; nullptr when the search ends past the table or on another
// name.
template <typename Entry>
const Entry* findName(const Entry* table, std::size_t size, std::string_view name) {
    const Entry* end = table + size;
    const Entry* it =
        std::lower_bound(table, end, name, [](const Entry& e, std::string_view v) { return std::string_view(e.name) < v; });
    return it != end && std::string_view(it->name) == name ? it : nullptr;
}

}  // namespace

// Restores the class invariant after ranges were appended in bulk: sort by first, then merge in
// place. `out` counts the finished ranges and never passes the one being read, so writing cannot
// overwrite unread input.
void CodePointSet::normalize() {
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    std::size_t out = 0;
    for (const Range& r : ranges_) {
        // The + 1 also joins ranges that only touch: [10,20] and [21,30] become [10,30]. Without
        // it equal sets could hold different ranges and operator== would tell them apart.
        if (out > 0 && r.first <= ranges_[out - 1].last + 1) {
            ranges_[out - 1].last = std::max(ranges_[out - 1].last, r.last);
        } else {
            ranges_[out++] = r;
        }
    }
    ranges_.resize(out);
}

void CodePointSet::add(char32_t first, char32_t last) {
    // Clipping comes before the emptiness test, so a range wholly above 10FFFF ends up with first
    // > last and adds nothing.
    last = std::min(last, kMax);
    if (first > last) return;
    // Ranges that overlap or touch [first, last] merge into it.
    auto lo = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                               [](const Range& r, char32_t v) { return r.last + 1 < v; });
    // [lo, hi) becomes the run of ranges to replace. With [10,20] and [30,40] stored, adding
    // [21,29] takes both, since 20 + 1 reaches 21 and 30 is within 29 + 1; the result is [10,40].
    auto hi = lo;
    while (hi != ranges_.end() && hi->first <= last + 1) ++hi;
    if (lo != hi) {
        first = std::min(first, lo->first);
        last = std::max(last, (hi - 1)->last);
    }
    lo = ranges_.erase(lo, hi);
    ranges_.insert(lo, Range{first, last});
}

void CodePointSet::addAll(const CodePointSet& other) {
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
    normalize();
}

// Emits the gaps between ranges; `next` is the first code point not yet accounted for. An empty
// set becomes the full range, and a range ending at 10FFFF leaves `next` above kMax, so no tail is
// added.
void CodePointSet::complement() {
    std::vector<Range> out;
    char32_t next = 0;
    for (const Range& r : ranges_) {
        if (r.first > next) out.push_back({next, r.first - 1});
        next = r.last + 1;
    }
    if (next <= kMax) out.push_back({next, kMax});
    ranges_ = std::move(out);
}

// Walks both sorted lists once and keeps each overlap. The result needs no normalize(): two
// neighbouring code points in both sets share a range in each, so they land in the same overlap.
void CodePointSet::retainAll(const CodePointSet& other) {
    std::vector<Range> out;
    auto a = ranges_.begin();
    auto b = other.ranges_.begin();
    while (a != ranges_.end() && b != other.ranges_.end()) {
        const char32_t first = std::max(a->first, b->first);
        const char32_t last = std::min(a->last, b->last);
        if (first <= last) out.push_back({first, last});
        // The range that ends first cannot meet anything further in the other list, so that one is
        // passed.
        if (a->last < b->last) ++a;
        else ++b;
    }
    ranges_ = std::move(out);
}

void CodePointSet::removeAll(const CodePointSet& other) {
    // Works on a copy because complement() changes its set in place; subtracting is then keeping
    // what lies outside `other`.
    CodePointSet kept = other;
    kept.complement();
    retainAll(kept);
}

void CodePointSet::remove(char32_t first, char32_t last) {
    CodePointSet gone;
    gone.add(first, last);
    removeAll(gone);
}

bool CodePointSet::contains(char32_t c) const {
    // Finds the first range starting after c. Ranges are sorted and disjoint, so only the one
    // before it can hold c.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c, [](char32_t v, const Range& r) { return v < r.first; });
    return it != ranges_.begin() && (it - 1)->last >= c;
}

void closeOverCase(CodePointSet& set) {
    // Collected apart so that the scan tests membership in the set as it was passed in.
    CodePointSet added;
    for (std::size_t i = 0; i < tables::kCaseCyclesSize; ++i) {
        const tables::CaseCycle& entry = tables::kCaseCycles[i];
        if (!set.contains(entry.code)) continue;
        // The rest of the class: follow the cycle back to this code point.
        for (char32_t c = entry.next; c != entry.code;) {
            added.add(c);
            const auto* end = tables::kCaseCycles + tables::kCaseCyclesSize;
            // The walk ends only because the links close into a cycle. K, k and U+212A (Kelvin
            // sign) fold alike: starting from K it adds the other two and stops on returning to K.
            const auto* next = std::lower_bound(tables::kCaseCycles, end, c,
                                                [](const tables::CaseCycle& e, char32_t v) { return e.code < v; });
            c = next->next;  // every member of a cycle has its own entry
        }
    }
    set.addAll(added);
}

std::optional<CodePointSet> generalCategory(std::string_view name) {
    const tables::NameValue* entry = findName(tables::kGeneralCategoryNames, tables::kGeneralCategoryNamesSize, name);
    if (entry == nullptr) return std::nullopt;
    CodePointSet set;
    for (std::size_t i = 0; i < tables::kGeneralCategorySize; ++i) {
        const ByteRange& row = tables::kGeneralCategory[i];
        // The name's value is a mask with one bit per category, so a group is just several bits:
        // mask 6 (binary 110) takes the rows whose value is 1 or 2.
        if ((entry->value >> row.value) & 1) {
            set.add(row.first, rowLast(tables::kGeneralCategory, tables::kGeneralCategorySize, i));
        }
    }
    return set;
}

std::optional<CodePointSet> script(std::string_view name, bool extensions) {
    const tables::NameValue* entry = findName(tables::kScriptNames, tables::kScriptNamesSize, name);
    if (entry == nullptr) return std::nullopt;
    CodePointSet set;
    if (!extensions) {
        for (std::size_t i = 0; i < tables::kScriptSize; ++i) {
            if (tables::kScript[i].value == entry->value) {
                set.add(tables::kScript[i].first, rowLast(tables::kScript, tables::kScriptSize, i));
            }
        }
        return set;
    }
    // Here each row refers to a list of scripts in the pool, so one code point can belong to the
    // sets of several scripts.
    for (std::size_t i = 0; i < tables::kScriptExtensionsSize; ++i) {
        const tables::ListRange& row = tables::kScriptExtensions[i];
        const std::uint8_t* list = tables::kScriptListPool + row.offset;
        if (std::find(list, list + row.count, entry->value) != list + row.count) {
            set.add(row.first, rowLast(tables::kScriptExtensions, tables::kScriptExtensionsSize, i));
        }
    }
    return set;
}

std::optional<CodePointSet> binaryProperty(std::string_view name) {
    const tables::NamedSpan* entry = findName(tables::kBinaryProperties, tables::kBinaryPropertiesSize, name);
    if (entry == nullptr) return std::nullopt;
    CodePointSet set;
    // These ranges store their own last code point, so rowLast is not needed.
    for (std::uint32_t i = 0; i < entry->count; ++i) {
        const tables::CodeRange& r = tables::kBinaryRanges[entry->offset + i];
        set.add(r.first, r.last);
    }
    return set;
}

std::optional<StringProperty> stringProperty(std::string_view name) {
    const tables::NamedSpan* entry = findName(tables::kStringProperties, tables::kStringPropertiesSize, name);
    if (entry == nullptr) return std::nullopt;
    StringProperty property;
    const char32_t* p = tables::kStringPool + entry->offset;
    const char32_t* end = p + entry->count;
    // `count` is in pool elements, terminators included. For a, 0, b, c, 0 the count is 5: "a"
    // goes to chars and p moves by 2, "bc" goes to strings and p moves by 3, reaching `end`.
    while (p < end) {
        const std::u32string_view s(p);
        if (s.size() == 1) property.chars.add(s[0]);
        else property.strings.emplace_back(s);
        p += s.size() + 1;
    }
    return property;
}

}  // namespace marlo::web::unicode
