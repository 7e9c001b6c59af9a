// UTF-8 and UTF-16 at the edge of the Windows API.
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <climits>

namespace marlo::win32 {

std::wstring widen(std::string_view utf8) {
    // Zero length is an error to MultiByteToWideChar, and its lengths are int, so empty and
    // oversized input both return an empty string, just as a failed conversion does.
    if (utf8.empty() || utf8.size() > INT_MAX) return {};
    const int length = static_cast<int>(utf8.size());
    // The first call only measures. With an explicit length the count includes no terminator, so
    // `out` is sized exactly.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), needed);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) return {};
    const int length = static_cast<int>(utf16.size());
    // Counts bytes, not characters: a single U+00E9 unit needs 2.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), needed, nullptr, nullptr);
    return out;
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string systemErrorText(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the system store a pointer to its own allocation in `buffer`, hence
    // the cast; IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are
    // passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        std::wstring_view view(buffer, length);
        while (!view.empty() && (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' '))
            view.remove_suffix(1);
        text = narrow(view);
    }
    // Freed only after narrow() has copied the text, because `view` points into this buffer.
    if (buffer != nullptr) LocalFree(buffer);
    // Also reached when trimming leaves nothing; code 5 would then give "system error 5".
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

}  // namespace marlo::win32
