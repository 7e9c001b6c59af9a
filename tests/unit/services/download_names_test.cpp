// Download file names: what a suggestion becomes, and the numbered names that
// keep existing files.
#include "services/download_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace marlo::services {
namespace {

TEST(DownloadNamesTest, MakesTheSuggestionSafeForAFolder) {
    // What follows the last slash or backslash is kept, leading dots and trailing dots and spaces
    // go, and an empty rest becomes "download": "dir/" leaves nothing after the slash. Control
    // characters are dropped, while each invalid UTF-8 byte becomes one underscore, so FF C0 80
    // gives three. The explicit length 9 carries the embedded NUL into the string, and the split
    // literals stop a hex escape from swallowing the letter after it.
    const struct {
        std::string suggested;
        std::string name;
    } cases[] = {
        {"generated-post.png", "generated-post.png"},
        {"Ünïcødé résumé.pdf", "Ünïcødé résumé.pdf"},
        {"../../.bashrc", "bashrc"},
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {"/etc/passwd", "passwd"},
        {"dir/", "download"},
        {"", "download"},
        {"...", "download"},
        {" . ", "download"},
        {".hidden", "hidden"},
        {"name.  ", "name"},
        {std::string("a\nb\tc\x7f" "d\0e", 9) + ".txt", "abcde.txt"},
        {"a\xC2\x85" "b.txt", "ab.txt"},      // U+0085, a C1 control
        {"a\xFF\xC0\x80" "b.txt", "a___b.txt"},  // invalid and overlong bytes
        {"a\xED\xA0\x80" "b", "a___b"},          // an encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(safeDownloadName(c.suggested), c.name) << c.suggested;
}

TEST(DownloadNamesTest, CutsLongNamesKeepingTheExtension) {
    // 150 two-byte characters: the cut must not split one.
    std::string stem;
    // Each turn adds two bytes, 300 in all, before the extension.
    for (int i = 0; i < 150; ++i) stem += "é";
    const std::string name = safeDownloadName(stem + ".png");
    EXPECT_LE(name.size(), kMaxDownloadNameBytes);
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
    // The 196 bytes are 98 whole characters; the other 4 are ".png". An odd number would mean half
    // a character.
    EXPECT_EQ(name.size(), 196u + 4u);
    // An absurd extension is cut like the rest.
    const std::string longExtension = safeDownloadName("a." + std::string(300, 'x'));
    EXPECT_EQ(longExtension.size(), kMaxDownloadNameBytes);
}

// The number goes before the last dot, so "archive.tar.gz" with 2 becomes "archive.tar (2).gz". A
// dot at the very start does not begin an extension, hence ".env (3)", while a final dot counts as
// an empty one, hence "a (1).".
TEST(DownloadNamesTest, NumbersBeforeTheExtension) {
    const struct {
        std::string name;
        unsigned n;
        std::string numbered;
    } cases[] = {
        {"generated-post.png", 1, "generated-post (1).png"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 1, "README (1)"},
        {".env", 3, ".env (3)"},
        {"a.", 1, "a (1)."},
    };
    for (const auto& c : cases) EXPECT_EQ(numberedDownloadName(c.name, c.n), c.numbered) << c.name;
}

TEST(DownloadNamesTest, ChoosesTheFirstFreeName) {
    std::set<std::string> folder;
    auto taken = [&](const std::string& name) { return folder.count(name) > 0; };
    EXPECT_EQ(chooseDownloadName("generated-post.png", taken), "generated-post.png");
    folder = {"generated-post.png"};
    EXPECT_EQ(chooseDownloadName("generated-post.png", taken), "generated-post (1).png");
    folder = {"generated-post.png", "generated-post (1).png", "generated-post (3).png"};
    // The folder part is removed before the lookup. The plain name and (1) are taken, so the gap
    // at 2 is used even though (3) exists.
    EXPECT_EQ(chooseDownloadName("sub/generated-post.png", taken), "generated-post (2).png");
    // Every name taken: none, after a bounded number of tries.
    unsigned asked = 0;
    EXPECT_EQ(chooseDownloadName("x", [&](const std::string&) { return ++asked, true; }), std::nullopt);
    // The plain name is asked about once, then each number from 1 to kMaxDownloadNumber.
    EXPECT_EQ(asked, kMaxDownloadNumber + 1);
}

}  // namespace
}  // namespace marlo::services
