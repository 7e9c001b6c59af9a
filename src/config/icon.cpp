// Wraps the pixels the build decoded from icons-influencer/32x32.png.
#include "config/icon.h"

#include <array>

namespace marlo::config {
namespace generated {
// Defined in the source the build generates (tools/png_to_rgba.cpp).
extern const std::array<std::uint8_t, kDefaultWindowIconBytes> kDefaultWindowIconRgba;
}  // namespace generated

IconImage defaultWindowIcon() {
    return IconImage{kDefaultWindowIconSize, kDefaultWindowIconSize, generated::kDefaultWindowIconRgba};
}

}  // namespace marlo::config
