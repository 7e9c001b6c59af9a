// Text at the edge of the Windows API: the program speaks UTF-8, Windows
// UTF-16. Paths stay UTF-16 (std::filesystem::path's native form on Windows)
// and are turned into UTF-8 only for messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace marlo::win32 {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// A path as UTF-8 text, for messages.
std::string pathText(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path pathFromUtf8(std::string_view utf8);
// The system's text for a Win32 error code (GetLastError), without the
// trailing line break; the code itself when the system has no text.
std::string systemErrorText(std::uint32_t code);

}  // namespace marlo::win32
