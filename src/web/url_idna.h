// Internals of domain to ASCII (UTS #46 ToASCII as the URL Standard runs it):
// the IDNA mapping table. NFC and the character properties the algorithm needs
// beyond it come from unicode.h.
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

}  // namespace marlo::web::idna
