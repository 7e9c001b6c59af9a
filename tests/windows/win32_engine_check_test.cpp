// The WebView2 runtime check against stand-in loaders, and the runtime-missing
// task dialog as a user meets it: shown once, confirmed by another process,
// and followed by the runtime-not-found error.
#include "platform/win32/win32_engine_check.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace marlo::win32 {
namespace {

std::filesystem::path besideTest(const wchar_t* file) { return webViewLoaderBesideExecutable().parent_path() / file; }

std::filesystem::path systemFile(const wchar_t* file) {
    wchar_t folder[MAX_PATH] = L"";
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::filesystem::path(folder) / file;
}

TEST(WebViewRuntimeCheck, AnswersFromTheLoader) {
    struct Case {
        const char* what;
        std::filesystem::path loader;
        const wchar_t* mode;  // what the stand-in loader reports
        bool available;
    };
    const std::filesystem::path fake = besideTest(L"win32_fake_webview_loader.dll");
    ASSERT_TRUE(std::filesystem::exists(fake));
    const std::vector<Case> cases = {
        {"a version", fake, L"120.0.2210.91", true},
        {"a failure", fake, L"fail", false},
        {"success without a version", fake, L"null", false},
        {"no loader file", besideTest(L"missing\\WebView2Loader.dll"), L"", false},
        {"a DLL without the function", systemFile(L"kernel32.dll"), L"", false},
    };
    for (const Case& c : cases) {
        SetEnvironmentVariableW(L"MARLO_FAKE_WEBVIEW_VERSION", c.mode);
        EXPECT_EQ(webViewRuntimeAvailable(c.loader), c.available) << c.what;
    }
    SetEnvironmentVariableW(L"MARLO_FAKE_WEBVIEW_VERSION", nullptr);
}

TEST(RuntimeMissingDialog, LinkOpensOnlyTheDownloadAddress) {
    struct Case {
        UINT notification;
        std::vector<std::wstring> opened;
    };
    const std::vector<Case> cases = {
        {TDN_HYPERLINK_CLICKED, {std::wstring(kDownloadAddress)}},
        {TDN_CREATED, {}},
        {TDN_BUTTON_CLICKED, {}},
        {TDN_DIALOG_CONSTRUCTED, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> opened;
        // S_OK also lets a button click close the dialog.
        EXPECT_EQ(onRuntimeDialogNotification(c.notification,
                                              [&](std::wstring_view address) { opened.emplace_back(address); }),
                  S_OK);
        EXPECT_EQ(opened, c.opened) << c.notification;
    }
}

// Another process plays the user: it finds the dialog by class and title,
// checks its text and confirms it. The check has no loader beside this test.
TEST(RuntimeMissingDialog, IsShownOnceThenTheCheckFails) {
    ASSERT_FALSE(std::filesystem::exists(webViewLoaderBesideExecutable()));
    const std::wstring stopName = L"marlo-dismisser-stop-" + std::to_wstring(GetCurrentProcessId());
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    ASSERT_NE(stop, nullptr);

    std::wstring commandLine = L"\"" + besideTest(L"win32_dialog_dismisser.exe").wstring() + L"\" " +
                               std::to_wstring(GetCurrentProcessId()) + L" " + stopName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION dismisser{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &dismisser));

    auto result = requireWebViewRuntime(nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kRuntimeNotFound);

    // Give a second dialog, if one came, the time to be seen.
    Sleep(500);
    SetEvent(stop);
    ASSERT_EQ(WaitForSingleObject(dismisser.hProcess, 30000), WAIT_OBJECT_0);
    DWORD confirmed = 0;
    GetExitCodeProcess(dismisser.hProcess, &confirmed);
    EXPECT_EQ(confirmed, 1u) << "dialogs with the expected text + 10 x dialogs without it";
    CloseHandle(dismisser.hThread);
    CloseHandle(dismisser.hProcess);
    CloseHandle(stop);
}

}  // namespace
}  // namespace marlo::win32
