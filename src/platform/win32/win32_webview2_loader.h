// The WebView2 loader, WebView2Loader.dll from the SDK, shipped beside the
// executable and loaded explicitly: the SDK's static loader library is built
// for another toolchain, and a loader that is missing or broken then takes
// the same path as a missing runtime instead of stopping the process before
// main. Loop thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "runtime/error.h"

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace marlo::win32 {

inline constexpr wchar_t kWebView2LoaderFile[] = L"WebView2Loader.dll";

struct WebView2Loader {
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                       ICoreWebView2EnvironmentOptions* options,
                                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
    using BrowserVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, LPWSTR* version);

    CreateEnvironment createEnvironment = nullptr;
    BrowserVersion browserVersion = nullptr;
};

// The loader beside the executable, loaded once for the process (it stays
// loaded: the engine's objects live in it). Fails when the file is missing
// or lacks either entry point.
Result<WebView2Loader> loadWebView2Loader();

// The version text of the WebView2 runtime the loader finds for this user;
// nullopt when there is none (or no loader).
std::optional<std::wstring> availableWebView2Runtime();

}  // namespace marlo::win32
