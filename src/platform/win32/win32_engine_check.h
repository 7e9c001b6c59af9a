// Whether a WebView2 runtime is there to host the page, asked before the
// window's web view is made. The loader DLL shipped beside the executable is
// asked for the installed runtime's version; without one the user sees the
// runtime-missing task dialog and start-up ends with the runtime-not-found
// error.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "runtime/error.h"

namespace marlo::win32 {

// The loader the program ships beside its executable, and what it is asked.
inline constexpr std::wstring_view kWebViewLoaderFile = L"WebView2Loader.dll";
inline constexpr const char* kBrowserVersionFunction = "GetAvailableCoreWebView2BrowserVersionString";

// The error start-up ends with when there is no runtime.
inline constexpr std::string_view kRuntimeNotFound = "WebView2 runtime not found";

// The task dialog's texts. The link's target and its text are the same
// address, and clicking it opens that address and nothing else.
inline constexpr std::wstring_view kDialogTitle = L"Error";
inline constexpr std::wstring_view kDialogMissing = L"Could not find the WebView2 Runtime.";
inline constexpr std::wstring_view kDialogDownload = L"Make sure it is installed or download it from";
inline constexpr std::wstring_view kDownloadAddress =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section";
inline constexpr std::wstring_view kDialogOtherAccount =
    L"You may have it installed on another user account, but it is not available for this one.";

// Loop thread. Succeeds when a runtime is installed; otherwise shows the task
// dialog owned by `owner` (may be null), waits until it is dismissed and
// fails with kRuntimeNotFound.
Result<void> requireWebViewRuntime(HWND owner);

// Whether requireWebViewRuntime has shown its dialog in this process: the
// user has been told why start-up ends.
bool runtimeDialogShown();

// True when the loader at `loader` loads, exports kBrowserVersionFunction,
// and that reports success with a version. A missing file or function, a
// failure, or no version means no runtime.
bool webViewRuntimeAvailable(const std::filesystem::path& loader);

// The loader beside this executable.
std::filesystem::path webViewLoaderBesideExecutable();

// The dialog's content: the three paragraphs, the middle one ending in the
// link.
std::wstring runtimeMissingContent();

// What the dialog's callback does with one notification: a hyperlink click
// hands kDownloadAddress to `open`, whatever address the notification names;
// every other notification is left alone. Returns the callback's answer.
HRESULT onRuntimeDialogNotification(UINT notification, const std::function<void(std::wstring_view)>& open);

}  // namespace marlo::win32
