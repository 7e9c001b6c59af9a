// COM helpers. See win32_com.h.
#include "platform/win32/win32_com.h"

#include <cstring>

namespace marlo::win32 {

// Allocates one wchar_t beyond the text, since a view need not end in a terminator: L"abc" takes
// four, the last L'\0'.
LPWSTR coTaskCopy(std::wstring_view text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
    out[text.size()] = L'\0';
    return out;
}

}  // namespace marlo::win32
