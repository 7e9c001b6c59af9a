// The Linux storage of the window-state file: its folder from the XDG
// variables, the bounded read, the replace through a temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/gtk/gtk_state_file.h"
#include "platform/gtk/gtk_folders.h"

namespace marlo::gtk {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "window-state-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets or clears an environment variable for the scope.
class Environment {
public:
    Environment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~Environment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(WindowStateStorageTest, TheFolderFollowsXdgStateHome) {
    struct Case {
        std::optional<std::string> stateHome;
        std::optional<std::string> home;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {"/xdg/state", "/home/u", fs::path("/xdg/state")},
        {std::nullopt, "/home/u", fs::path("/home/u/.local/state")},
        {"", "/home/u", fs::path("/home/u/.local/state")},
        {"relative/state", "/home/u", fs::path("/home/u/.local/state")},
    };
    for (const auto& c : cases) {
        Environment state("XDG_STATE_HOME", c.stateHome);
        Environment home("HOME", c.home);
        EXPECT_EQ(stateFolder(), c.folder) << c.stateHome.value_or("(unset)");
    }
}

TEST(WindowStateStorageTest, ReplaceCreatesTheFolderAndLeavesOnlyTheFile) {
    ScratchFolder scratch;
    PosixFileStore storage;
    const fs::path file = scratch.path / "a" / "b" / ".window-state.json";
    ASSERT_TRUE(storage.replace(file, "{}"));
    ASSERT_TRUE(storage.replace(file, "{\"x\": 1}"));
    EXPECT_EQ(contentOf(file), "{\"x\": 1}");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
    EXPECT_EQ(storage.read(file, 100).value_or("<failed>"), "{\"x\": 1}");
}

TEST(WindowStateStorageTest, AFailedReplaceLeavesNothingBehind) {
    ScratchFolder scratch;
    PosixFileStore storage;
    // The rename fails: a non-empty folder holds the file's name.
    const fs::path taken = scratch.path / ".window-state.json";
    fs::create_directories(taken / "x");
    EXPECT_FALSE(storage.replace(taken, "new"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path)) ++entries;
    EXPECT_EQ(entries, 1) << "the temporary file is removed again";
    // The folder cannot be made: a file stands in its way.
    std::ofstream(scratch.path / "plain") << "x";
    EXPECT_FALSE(storage.replace(scratch.path / "plain" / "sub" / ".window-state.json", "new"));
}

TEST(WindowStateStorageTest, ReadRefusesWhatIsNotASmallRegularFile) {
    ScratchFolder scratch;
    PosixFileStore storage;
    const fs::path big = scratch.path / "big";
    std::ofstream(big) << std::string(20000, ' ');
    const fs::path fifo = scratch.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = scratch.path / "zero";
    fs::create_symlink("/dev/zero", zero);
    EXPECT_EQ(storage.read(big, 20000).value_or("").size(), 20000u);
    EXPECT_FALSE(storage.read(big, 19999)) << "longer than the bound";
    EXPECT_FALSE(storage.read(scratch.path / "missing", 100));
    EXPECT_FALSE(storage.read(fifo, 100)) << "a FIFO neither hangs nor is read";
    EXPECT_FALSE(storage.read(zero, 100));
    EXPECT_FALSE(storage.read(scratch.path, 100)) << "a folder";
}

}  // namespace
}  // namespace marlo::gtk
