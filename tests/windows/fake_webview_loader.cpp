// A stand-in for the WebView2 loader DLL that answers the runtime check as
// the test asks through MARLO_FAKE_WEBVIEW_VERSION: "fail" reports failure
// (and still hands out a string, which the caller must free), "null" reports
// success without a version, anything else is the version reported.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

LPWSTR copyOf(const wchar_t* text) {
    const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text, bytes);
    return copy;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
    wchar_t mode[64] = L"";
    GetEnvironmentVariableW(L"MARLO_FAKE_WEBVIEW_VERSION", mode, 64);
    if (std::wcscmp(mode, L"fail") == 0) {
        *versionInfo = copyOf(L"0.0");
        return E_FAIL;
    }
    if (std::wcscmp(mode, L"null") == 0) {
        *versionInfo = nullptr;
        return S_OK;
    }
    *versionInfo = copyOf(mode);
    return S_OK;
}
