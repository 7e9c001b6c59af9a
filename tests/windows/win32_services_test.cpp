// The Windows layer's file store, known folders and system services, under
// Wine.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_file_store.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_text.h"
#include "runtime/desktop_identity.h"

namespace marlo::win32 {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder whose name is not ASCII.
class FileStoreTest : public ::testing::Test {
protected:
    // Leaves the folder absent on purpose: each test's first replace() has to make it. The process
    // id in the name keeps test processes that run at the same time apart, and remove_all clears
    // what an earlier process with the same id may have left.
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        root = fs::path(temp) / (L"marlo-\u00fc\u0442\u0435\u0441\u0442-\u65e5\u672c-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a file that is still held open cannot
        // turn cleanup into a test failure.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    Win32FileStore store;
};

TEST_F(FileStoreTest, ReplacesAndReadsAFileInAFolderWithANonAsciiName) {
    // Neither this subfolder nor root exists yet, so replace() has to create two levels before it
    // can write.
    const fs::path file = root / L"\u00e7al\u0131\u015fma" / ".window-state.json";
    ASSERT_TRUE(store.replace(file, "{\"main\": 1}"));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(store.read(file, 1024).value(), "{\"main\": 1}");

    // The explicit length keeps the NUL: 6 bytes of "second", 1 NUL and 4 of "text" make 11. Built
    // from the bare literal, the string would end after 6.
    ASSERT_TRUE(store.replace(file, std::string("second\0text", 11)));
    EXPECT_EQ(store.read(file, 1024).value(), std::string("second\0text", 11));
    // Only the file itself is left: no temporary file beside it.
    const auto entries = std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator());
    EXPECT_EQ(entries, 1);
}

TEST_F(FileStoreTest, ReadFailsForAMissingOrOversizedFileAndNamesItInUtf8) {
    const fs::path file = root / ".window-state.json";
    auto missing = store.read(file, 1024);
    ASSERT_FALSE(missing);
    // The path is wide inside the store, so this matches only if the message converts it to UTF-8.
    // It also needs a compiler that encodes narrow literals as UTF-8.
    EXPECT_NE(missing.error().message.find("marlo-\u00fc\u0442\u0435\u0441\u0442"), std::string::npos)
        << missing.error().message;

    ASSERT_TRUE(store.replace(file, std::string(100, 'x')));
    // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99.
    EXPECT_TRUE(store.read(file, 100));
    auto oversize = store.read(file, 99);
    ASSERT_FALSE(oversize);
    EXPECT_NE(oversize.error().message.find("too large"), std::string::npos) << oversize.error().message;
}

TEST_F(FileStoreTest, ReplaceFailsWhereTheFolderCannotBeMade) {
    // A file stands where the folder should be.
    ASSERT_TRUE(store.replace(root / "blocker", "x"));
    auto result = store.replace(root / "blocker" / "state.json", "y");
    ASSERT_FALSE(result);
    // The failed replace must also leave the file that stood in the way as it was.
    EXPECT_EQ(store.read(root / "blocker", 10).value(), "x");
}

TEST(Win32Folders, KnownFoldersAreTheRoamingAndLocalAppDataFolders) {
    struct Case {
        const char* name;
        std::optional<fs::path> folder;
        int csidl;
    };
    const Case cases[] = {
        {"roaming", roamingAppDataFolder(), CSIDL_APPDATA},
        {"local", localAppDataFolder(), CSIDL_LOCAL_APPDATA},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.folder) << c.name;
        EXPECT_TRUE(c.folder->is_absolute()) << c.name;
        wchar_t expected[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK) << c.name;
        // Compares the native strings, so a trailing separator or a forward slash would already
        // count as a difference.
        EXPECT_EQ(c.folder->native(), std::wstring(expected)) << c.name;
    }
    EXPECT_NE(*roamingAppDataFolder(), *localAppDataFolder());
}

TEST(Win32Folders, ThePlatformKeepsStateAndSettingsInTheRoamingFolder) {
    Win32Platform platform;
    const auto& facts = platform.facts();
    EXPECT_EQ(facts.osName, "windows");
    EXPECT_EQ(facts.pathSeparator, "\\");
    EXPECT_EQ(facts.pathDelimiter, ";");
    EXPECT_EQ(facts.stateFolder, roamingAppDataFolder());
    EXPECT_EQ(facts.configFolder, roamingAppDataFolder());
    EXPECT_EQ(facts.localDataFolder, localAppDataFolder());
}

// The process carries the identifier as its application user-model id, the
// one the installed shortcut has: the engine then gives the window no id of
// its own, and the pinned shortcut and the running window are one button.
TEST(Win32System, TheProcessCarriesTheApplicationsUserModelId) {
    runtime::identifyApplication("com.talvorenix.influencer.desktop");
    PWSTR id = nullptr;
    const HRESULT read = GetCurrentProcessExplicitAppUserModelID(&id);
    // Only E_NOTIMPL skips. Any other failure, such as no id having been set, still fails at the
    // assertion below.
    if (read == E_NOTIMPL) GTEST_SKIP() << "this Wine does not implement GetCurrentProcessExplicitAppUserModelID";
    ASSERT_EQ(read, S_OK);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::wstring(id), L"com.talvorenix.influencer.desktop");
    // The call hands over a string allocated with the COM task allocator, which the caller has to
    // free.
    CoTaskMemFree(id);
}

TEST(Win32System, RandomBytesComeFromTheSystemAndDifferEachTime) {
    Win32SystemServices system;
    std::array<std::uint8_t, 64> first{};
    std::array<std::uint8_t, 64> second{};
    ASSERT_TRUE(system.fillRandom(first));
    ASSERT_TRUE(system.fillRandom(second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](std::uint8_t b) { return b != 0; }));
    // An empty span is a valid request that succeeds without writing anything.
    EXPECT_TRUE(system.fillRandom(std::span<std::uint8_t>{}));
}

// Deep enough to need more than the default 1 MiB stack.
int descend(int depth) {
    // volatile keeps the compiler from dropping the array, which would shrink the frames and leave
    // the large stack untested.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return 0;
    // The frame is read again after this call, so it must stay alive during the recursion. For
    // depth 4000 the byte kept is 4000 mod 256 = 160, and the same cast on both sides makes its
    // sign irrelevant.
    const int below = descend(depth - 1);
    // 0 when every frame still holds its own byte.
    return below + (frame[0] == static_cast<char>(depth) ? 0 : 1);
}

TEST(Win32System, ThreadsRunWithTheirNameAndReservedStack) {
    Win32SystemServices system;
    using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time because older systems lack the function; a null result only drops the
    // name check.
    auto getDescription = reinterpret_cast<Describe>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    DWORD thread = 0;
    std::wstring name;
    // Starts at -1 so that a body that never ran cannot pass for descend's 0.
    int result = -1;
    // The body writes this test's locals by reference and they are read right afterwards, so
    // runOnThread has to return only once the body has finished. 8u << 20 reserves 8 MiB, about
    // twice what descend uses.
    auto ran = system.runOnThread("config-builder", 8u << 20, [&] {
        thread = GetCurrentThreadId();
        if (getDescription != nullptr) {
            PWSTR raw = nullptr;
            if (SUCCEEDED(getDescription(GetCurrentThread(), &raw)) && raw != nullptr) name = raw;
            LocalFree(raw);
        }
        result = descend(4000);  // about 4 MiB of frames
    });
    ASSERT_TRUE(ran) << ran.error().systemText;
    EXPECT_NE(thread, 0u);
    // A different id shows that the body did not simply run on the calling thread.
    EXPECT_NE(thread, GetCurrentThreadId());
    EXPECT_EQ(result, 0);
    if (getDescription != nullptr) {
        EXPECT_EQ(name, L"config-builder");
    }
}

TEST(Win32System, AThreadThatCannotBeCreatedReportsTheSystemsTextAndRunsNothing) {
    Win32SystemServices system;
    bool ran = false;
    // 1 << 46 bytes is 64 TiB of stack, a reservation expected to fail; the shift needs a 64-bit
    // size_t.
    auto result = system.runOnThread("huge", std::size_t{1} << 46, [&] { ran = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().stage, runtime::SystemServices::ThreadError::Stage::Create);
    EXPECT_FALSE(result.error().systemText.empty());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace marlo::win32
