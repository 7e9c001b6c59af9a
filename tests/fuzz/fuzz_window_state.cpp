// libFuzzer target for the window-state file reader. Any bytes must be either
// refused or read into records whose written form reads back to the same
// records and is written again byte for byte.
#include "services/window_state_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace services = marlo::services;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = services::readPlacementFile(text);
    if (!records) return 0;
    const std::string written = services::writePlacementFile(*records);
    const auto again = services::readPlacementFile(written);
    if (!again || *again != *records) {
        std::fprintf(stderr, "the written file does not read back:\n%s\n", written.c_str());
        std::abort();
    }
    if (services::writePlacementFile(*again) != written) {
        std::fprintf(stderr, "writing is not stable:\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
