// Build-time tool: decodes a PNG into straight (not premultiplied) 8-bit RGBA
// and writes a C++ source that defines the pixels as a constant array, so the
// program carries the image compiled in and never reads it from disk.
//
//   png_to_rgba INPUT.png OUTPUT.cpp NAMESPACE SYMBOL WIDTH HEIGHT
//
// The image must have exactly WIDTH x HEIGHT pixels; anything else fails the
// build rather than shipping a wrong-sized icon.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::cerr << "png_to_rgba: " << message << '\n';
    return 1;
}

bool parseDimension(const char* text, png_uint_32& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 4096) return false;
    out = static_cast<png_uint_32>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return fail("usage: png_to_rgba INPUT.png OUTPUT.cpp NAMESPACE SYMBOL WIDTH HEIGHT");
    const std::string input = argv[1];
    const std::string output = argv[2];
    const std::string ns = argv[3];
    const std::string symbol = argv[4];
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!parseDimension(argv[5], width) || !parseDimension(argv[6], height)) {
        return fail("WIDTH and HEIGHT must be whole numbers from 1 to 4096");
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, input.c_str()) == 0) {
        return fail(input + ": " + image.message);
    }
    if (image.width != width || image.height != height) {
        const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        png_image_free(&image);
        return fail(input + " is " + size + ", expected " + argv[5] + "x" + argv[6]);
    }
    // 8-bit sRGB RGBA: libpng's simplified API gives straight alpha for this format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return fail(input + ": " + image.message);
    }

    std::ostringstream out;
    out << "// Generated at build time by png_to_rgba from " << input << "; do not edit.\n"
        << "#include <array>\n#include <cstdint>\n\n"
        << "namespace " << ns << " {\n\n"
        << "// " << width << " x " << height << " pixels, 4 bytes each: red, green, blue, alpha.\n"
        << "extern const std::array<std::uint8_t, " << pixels.size() << "> " << symbol << ";\n"
        << "const std::array<std::uint8_t, " << pixels.size() << "> " << symbol << " = {\n";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        out << (i % 16 == 0 ? "    " : " ") << static_cast<unsigned>(pixels[i]) << ',';
        if (i % 16 == 15 || i + 1 == pixels.size()) out << '\n';
    }
    out << "};\n\n}  // namespace " << ns << '\n';

    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::remove(output.c_str());
        return fail("cannot write " + output);
    }
    return 0;
}
