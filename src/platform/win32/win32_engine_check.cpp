// The WebView2 runtime check and the runtime-missing task dialog.
#include "platform/win32/win32_engine_check.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

namespace marlo::win32 {

namespace {

using BrowserVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

void openInSystemShell(std::wstring_view address) {
    const std::wstring target(address);
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

HRESULT CALLBACK runtimeDialogCallback(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR) {
    // The link's address in lParam is not looked at: the dialog has one link.
    return onRuntimeDialogNotification(notification, &openInSystemShell);
}

}  // namespace

std::wstring runtimeMissingContent() {
    std::wstring content(kDialogMissing);
    content += L"\n\n";
    content += kDialogDownload;
    content += L" <a href=\"";
    content += kDownloadAddress;
    content += L"\">";
    content += kDownloadAddress;
    content += L"</a>\n\n";
    content += kDialogOtherAccount;
    return content;
}

HRESULT onRuntimeDialogNotification(UINT notification, const std::function<void(std::wstring_view)>& open) {
    if (notification == TDN_HYPERLINK_CLICKED && open) open(kDownloadAddress);
    return S_OK;
}

std::filesystem::path webViewLoaderBesideExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::filesystem::path(kWebViewLoaderFile);
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Truncated: try again with room to spare (long paths reach 32767).
        if (path.size() >= 32768) return std::filesystem::path(kWebViewLoaderFile);
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path() / kWebViewLoaderFile;
}

bool webViewRuntimeAvailable(const std::filesystem::path& loader) {
    // A missing or broken file is an answer, not a reason for the system to
    // show a box of its own.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryW(loader.c_str());
    SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) return false;

    bool available = false;
    auto function = reinterpret_cast<BrowserVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, kBrowserVersionFunction)));
    if (function != nullptr) {
        LPWSTR version = nullptr;
        const HRESULT result = function(nullptr, &version);
        available = SUCCEEDED(result) && version != nullptr;
        if (version != nullptr) CoTaskMemFree(version);
    }
    FreeLibrary(module);
    return available;
}

namespace {
bool dialogShown = false;
}  // namespace

bool runtimeDialogShown() { return dialogShown; }

Result<void> requireWebViewRuntime(HWND owner) {
    if (webViewRuntimeAvailable(webViewLoaderBesideExecutable())) return {};

    const std::wstring title(kDialogTitle);
    const std::wstring content = runtimeMissingContent();
    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    dialog.hwndParent = owner;
    dialog.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    dialog.dwCommonButtons = TDCBF_OK_BUTTON;
    dialog.pszWindowTitle = title.c_str();
    dialog.pszMainIcon = TD_ERROR_ICON;
    dialog.pszContent = content.c_str();
    dialog.pfCallback = &runtimeDialogCallback;
    // How it was dismissed does not matter: there is no runtime either way.
    dialogShown = true;
    (void)TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
    return fail(std::string(kRuntimeNotFound));
}

}  // namespace marlo::win32
