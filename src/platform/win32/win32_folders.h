// Per-user known folders on Windows (SHGetKnownFolderPath).
#pragma once

#include <filesystem>
#include <optional>

namespace marlo::win32 {

// FOLDERID_LocalAppData: where the engine keeps its per-user profile.
// nullopt when the system cannot name it.
std::optional<std::filesystem::path> localAppDataFolder();

// FOLDERID_RoamingAppData: per-user settings and the remembered placement.
// nullopt when the system cannot name it.
std::optional<std::filesystem::path> roamingAppDataFolder();

}  // namespace marlo::win32
