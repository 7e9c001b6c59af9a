// The Linux storage of the window-state file: its folder from the XDG
// variables, the bounded read, the replace through a temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Sets the process's file-mode mask for the scope.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The folders the program makes for the user's data (the web profile with its
// cookies, the window state) are the user's alone; folders that exist keep
// their mode, whatever the mask of the process would give a new one.
TEST(PrivateFolders, NewFoldersAreMadePrivateAndExistingOnesKeepTheirMode) {
    struct Case {
        const char* name;
        std::function<Result<void>(const fs::path&)> make;
    };
    const Case cases[] = {
        {"makePrivateFolder (the web profile)", [](const fs::path& folder) { return makePrivateFolder(folder); }},
        {"the window-state file's folder",
         [](const fs::path& folder) { return PosixFileStore().replace(folder / ".window-state.json", "{}"); }},
    };
    Umask mask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const fs::path kept = scratch.path / "kept";
        fs::create_directory(kept);
        ::chmod(kept.c_str(), 0751);
        const fs::path folder = kept / "new" / "com.talvorenix.influencer.desktop";
        ASSERT_TRUE(c.make(folder));
        EXPECT_EQ(modeOf(kept), 0751u);
        EXPECT_EQ(modeOf(kept / "new"), 0700u);
        EXPECT_EQ(modeOf(folder), 0700u);

        // Made again: nothing changes, an open folder stays open.
        ::chmod(folder.c_str(), 0755);
        ASSERT_TRUE(c.make(folder));
        EXPECT_EQ(modeOf(folder), 0755u);
    }
}

TEST(PrivateFolders, AFileInTheWayIsAnErrorThatNamesThePlace) {
    ScratchFolder scratch;
    std::ofstream(scratch.path / "plain") << "x";
    auto at = makePrivateFolder(scratch.path / "plain");
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error().message,
              "cannot create the folder " + (scratch.path / "plain").string() + ": a file of that name is in the way");
    // A file where a parent should be: the error names that file.
    auto under = makePrivateFolder(scratch.path / "plain" / "sub");
    ASSERT_FALSE(under);
    EXPECT_EQ(under.error().message, at.error().message);
    EXPECT_TRUE(makePrivateFolder(scratch.path / "a" / "b" / ""));
    EXPECT_TRUE(fs::is_directory(scratch.path / "a" / "b"));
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
