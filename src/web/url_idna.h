// Internals of domain to ASCII (UTS #46 ToASCII as the URL Standard runs it):
// the IDNA mapping table and the few Unicode services the algorithm needs
// beyond it (NFC and character properties), which idna_icu.cpp provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlo::web::idna {

enum class Status : std::uint8_t { Valid = 0, Mapped = 1, Deviation = 2, Ignored = 3, Disallowed = 4 };

// One range of the mapping table: it starts at `first` and runs to the next
// range's start. A mapped range maps each of its code points to the
// `length` code points at kMappingPool[offset].
struct TableRange {
    char32_t first;
    std::uint8_t status;
    std::uint8_t length;
    std::uint16_t offset;
};

extern const char* const kUnicodeVersion;
extern const char32_t kMappingPool[];
extern const TableRange kTable[];
extern const std::size_t kTableSize;

// --- Unicode services (idna_icu.cpp) ---------------------------------------------

// Normalization Form C of `text`.
std::u32string toNfc(std::u32string_view text);
bool isNfc(std::u32string_view text);
// General_Category is a Mark (Mn, Mc, Me).
bool isMark(char32_t c);
// Canonical_Combining_Class is Virama (9).
bool isVirama(char32_t c);

enum class JoiningType : std::uint8_t { None, Left, Right, Dual, Transparent, JoinCausing };
JoiningType joiningType(char32_t c);

enum class BidiClass : std::uint8_t { L, R, AL, AN, EN, ES, CS, ET, ON, BN, NSM, Other };
BidiClass bidiClass(char32_t c);

}  // namespace marlo::web::idna
