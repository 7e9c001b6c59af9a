// Pixel geometry and colours shared by the configuration, the runtime, the
// services and the platforms.
// Window requests, queries and notifications are in physical pixels; the
// configuration speaks logical pixels, multiplied by the monitor's scale
// factor (DPI / 96) when a window is built.
#pragma once

#include <cstdint>
#include <string>

namespace marlo::runtime {

// One byte per channel, straight alpha; alpha 255 is opaque.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Theme : std::uint8_t { Light, Dark };

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// One display as the window layer reports it. `bounds` is the whole monitor
// in virtual-screen coordinates; `workArea` is the part not covered by panels
// or the taskbar (equal to `bounds` when the system cannot tell).
struct Monitor {
    std::string name;
    PhysicalRect bounds;
    PhysicalRect workArea;
    double scaleFactor = 1.0;
    bool primary = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace marlo::runtime
