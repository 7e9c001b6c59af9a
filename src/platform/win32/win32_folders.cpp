// Per-user known folders on Windows.
#include "platform/win32/win32_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace marlo::win32 {

namespace {

// The folder as the system reports it, without creating it; the path stays
// UTF-16 so that a user name outside ASCII survives.
std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && raw != nullptr && raw[0] != L'\0') folder = std::filesystem::path(std::wstring(raw));
    CoTaskMemFree(raw);  // also when the call failed, as the documentation asks
    if (folder && !folder->is_absolute()) return std::nullopt;
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> localAppDataFolder() { return knownFolder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> roamingAppDataFolder() { return knownFolder(FOLDERID_RoamingAppData); }

}  // namespace marlo::win32
