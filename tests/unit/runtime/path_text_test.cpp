// UTF-8 text to file-system paths and back, and such a path used for real.
#include "runtime/path_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace marlo::runtime {
namespace {

namespace fs = std::filesystem;

TEST(PathText, NonAsciiTextIsTheSameNameInThePath) {
    struct Case {
        const char* utf8;
        std::wstring utf16;  // the path's own text on Windows
    };
    const Case cases[] = {
        {"plain", L"plain"},
        {"Zo\xC3\xAB", L"Zo\u00EB"},                          // two bytes
        {"\xE6\x95\xB0\xE6\x8D\xAE", L"\u6570\u636E"},        // three bytes
        {"a\xF0\x9F\x98\x80z", L"a\xD83D\xDE00z"},            // outside the BMP: a surrogate pair
    };
    for (const Case& c : cases) {
        const fs::path path = pathFromUtf8(c.utf8);
#ifdef _WIN32
        EXPECT_EQ(path.native(), c.utf16) << c.utf8;
#else
        EXPECT_EQ(path.native(), c.utf8);
#endif
        EXPECT_EQ(pathToUtf8(path), c.utf8);
    }
}

#ifdef _WIN32
TEST(PathText, InvalidTextBecomesReplacementCharacters) {
    struct Case {
        const char* utf8;
        std::wstring utf16;
    };
    const Case cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},              // overlong "/"
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
        {"x\xE6\x95", L"x\uFFFD"},                  // cut short at the end
    };
    for (const Case& c : cases) EXPECT_EQ(pathFromUtf8(c.utf8).native(), c.utf16) << c.utf8;
    // An unpaired surrogate in a path from the system reads as U+FFFD.
    EXPECT_EQ(pathToUtf8(fs::path(std::wstring(L"a\xDC00"))), "a\xEF\xBF\xBD");
}
#endif

TEST(PathText, AFolderAndFileWithANonAsciiNameAreCreatedAndListedUnderThatName) {
    const fs::path root = fs::temp_directory_path() / pathFromUtf8("marlo-path-text-\xE6\x95\xB0");
    std::error_code error;
    fs::remove_all(root, error);
    ASSERT_TRUE(fs::create_directories(root / pathFromUtf8("Zo\xC3\xAB \xF0\x9F\x98\x80"), error)) << error.message();
    std::ofstream(root / pathFromUtf8("Zo\xC3\xAB \xF0\x9F\x98\x80") / pathFromUtf8("\xC3\xA9t\xC3\xA9.json")) << "{}";

    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) names.push_back(pathToUtf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Zo\xC3\xAB \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9.json"}));
    fs::remove_all(root, error);
}

}  // namespace
}  // namespace marlo::runtime
