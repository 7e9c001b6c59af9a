// Sets of code points for regular expression character classes, and the
// Unicode properties and case folding that build them, from the generated
// tables (unicode_tables.cpp). Pure values and functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlo::web::unicode {

// A set of code points in 0..10FFFF, kept as sorted, disjoint, non-adjacent
// ranges.
class CodePointSet {
public:
    struct Range {
        char32_t first;
        char32_t last;
        bool operator==(const Range&) const = default;
    };

    static constexpr char32_t kMax = 0x10FFFF;

    void add(char32_t c) { add(c, c); }
    // Adds [first, last], clipped to 0..10FFFF; nothing when first > last.
    void add(char32_t first, char32_t last);
    void addAll(const CodePointSet& other);
    void remove(char32_t first, char32_t last);
    void removeAll(const CodePointSet& other);
    void retainAll(const CodePointSet& other);
    // Everything in 0..10FFFF that was not in the set.
    void complement();

    bool contains(char32_t c) const;
    bool empty() const { return ranges_.empty(); }
    const std::vector<Range>& ranges() const { return ranges_; }
    bool operator==(const CodePointSet&) const = default;

private:
    void normalize();
    std::vector<Range> ranges_;
};

// Adds every code point that has the same simple case folding as one in the
// set (the classes a case-insensitive expression matches as one).
void closeOverCase(CodePointSet& set);

// The code points of a General_Category value or group (any alias: "L",
// "Letter", "Lu", "Uppercase_Letter", ...); nullopt for an unknown name.
std::optional<CodePointSet> generalCategory(std::string_view name);
// The code points of a Script value (any alias: "Latn", "Latin"), or with
// extensions those whose Script_Extensions holds it.
std::optional<CodePointSet> script(std::string_view name, bool extensions);
// The code points of a binary property (any alias: "Alpha", "Alphabetic").
std::optional<CodePointSet> binaryProperty(std::string_view name);

// An emoji property of strings: its single code points and its longer strings.
struct StringProperty {
    CodePointSet chars;
    std::vector<std::u32string> strings;
};
std::optional<StringProperty> stringProperty(std::string_view name);

}  // namespace marlo::web::unicode
