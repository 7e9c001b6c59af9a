// The default window icon: 32 x 32 pixels of straight RGBA, decoded at build
// time from icons-influencer/32x32.png and compiled into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace marlo::config {

// A view of compiled-in pixels, row by row from the top, 4 bytes per pixel in
// red, green, blue, alpha order (alpha not premultiplied).
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

inline constexpr std::uint32_t kDefaultWindowIconSize = 32;
inline constexpr std::size_t kDefaultWindowIconBytes = 4096;  // 32 * 32 * 4

// The compiled-in pixels; valid for the life of the process.
IconImage defaultWindowIcon();

}  // namespace marlo::config
