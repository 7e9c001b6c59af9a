// The compiled-in window icon holds exactly the pixels of icons-influencer/32x32.png.
#include "config/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace marlo::config {
namespace {

std::array<std::uint8_t, 4> pixelAt(const IconImage& icon, unsigned x, unsigned y) {
    const std::size_t i = (std::size_t{y} * icon.width + x) * 4;
    return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

TEST(DefaultWindowIconTest, Is32By32Rgba) {
    const IconImage icon = defaultWindowIcon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    EXPECT_EQ(icon.rgba.size(), 4096u);
}

TEST(DefaultWindowIconTest, KnownPixelsOfTheMark) {
    const IconImage icon = defaultWindowIcon();
    constexpr std::array<std::uint8_t, 4> crimson{225, 29, 72, 255};
    constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    // Outside the rounded square's corners: fully transparent.
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
        EXPECT_EQ(pixelAt(icon, x, y)[3], 0) << x << "," << y;
    }
    // The crimson field, left of the "M", below it and between its legs.
    for (auto [x, y] : {std::pair{3u, 16u}, {16u, 28u}, {16u, 22u}, {28u, 16u}}) {
        EXPECT_EQ(pixelAt(icon, x, y), crimson) << x << "," << y;
    }
    // The white legs of the "M" and its middle.
    for (auto [x, y] : {std::pair{8u, 16u}, {23u, 16u}, {16u, 15u}}) {
        EXPECT_EQ(pixelAt(icon, x, y), white) << x << "," << y;
    }
}

TEST(DefaultWindowIconTest, MatchesAnIndependentDecodeOfThePng) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(MARLO_ICONS_DIR "/32x32.png", &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "no pixbuf");
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

    const IconImage icon = defaultWindowIcon();
    int differing = 0;
    for (unsigned y = 0; y < 32; ++y) {
        for (unsigned x = 0; x < 32; ++x) {
            const guint8* p = pixels + y * stride + x * 4;
            if (pixelAt(icon, x, y) != std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}) ++differing;
        }
    }
    g_object_unref(pixbuf);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace marlo::config
