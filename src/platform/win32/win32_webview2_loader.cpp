// The WebView2 loader. See win32_webview2_loader.h.
#include "platform/win32/win32_webview2_loader.h"

#include <objbase.h>

#include <filesystem>

#include "platform/win32/win32_com.h"

namespace marlo::win32 {

namespace {

// The folder of the running executable, so that the loader is never taken
// from the current directory or the search path.
std::filesystem::path executableFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (size == 0) return {};
        // A result equal to the buffer size means the path was cut off, so only a smaller one is a
        // whole path.
        if (size < buffer.size()) {
            buffer.resize(size);
            return std::filesystem::path(buffer).parent_path();
        }
        // Doubling from 260 gives 520, 1040 and so on; the last try is at 33280, past the longest
        // path Windows allows, and then the empty path is returned.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

Result<WebView2Loader> loadWebView2Loader() {
    // Set only by a successful load, so a failed call leaves it null and the next call tries the
    // file again.
    static HMODULE module = nullptr;
    if (module == nullptr) {
        const std::filesystem::path file = executableFolder() / kWebView2LoaderFile;
        // With a full path, this flag makes Windows look for the DLL's own dependencies in the
        // DLL's folder first.
        module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) return fail("cannot load " + narrow(file.wstring()));
    }
    WebView2Loader loader;
    loader.createEnvironment = reinterpret_cast<WebView2Loader::CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    loader.browserVersion = reinterpret_cast<WebView2Loader::BrowserVersion>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    // The module stays loaded on this failure, so later calls skip the load and fail here again.
    if (loader.createEnvironment == nullptr || loader.browserVersion == nullptr)
        return fail("the WebView2 loader lacks its entry points");
    return loader;
}

std::optional<std::wstring> availableWebView2Runtime() {
    auto loader = loadWebView2Loader();
    if (!loader) return std::nullopt;
    CoTaskText version;
    // A null browser folder asks for the installed runtime, not one in a given folder.
    if (FAILED(loader->browserVersion(nullptr, version.put())) || version.view().empty()) return std::nullopt;
    return std::wstring(version.view());
}

}  // namespace marlo::win32
