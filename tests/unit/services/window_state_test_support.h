// Test doubles for the window-state service: the file storage in memory.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "services/window_state_service.h"

namespace marlo::services::fakes {

// Tests look files up by this exact string, because MemoryStorage uses the path's text as its map
// key.
inline const std::filesystem::path kStateFolder = "/state/com.example.app";
inline const std::string kStateFile = (kStateFolder / ".window-state.json").string();

// Keeps files in a map under one non-recursive mutex, so a locked method must not call another
// locked one. The public fields have no lock of their own.
class MemoryStorage final : public PlacementStorage {
public:
    // Counts the call before looking, so failed reads count too. The bound is inclusive: a file of
    // exactly maxBytes is returned.
    Result<std::string> read(const std::filesystem::path& file, std::size_t maxBytes) override {
        std::lock_guard lock(mutex);
        ++reads;
        auto it = files.find(file.string());
        if (it == files.end()) return fail("no such file");
        if (it->second.size() > maxBytes) return fail("too large");
        return it->second;
    }
    Result<void> replace(const std::filesystem::path& file, std::string_view bytes) override {
        std::lock_guard lock(mutex);
        ++writes;
        // Returns before touching the map, so a failed write leaves the old content in place.
        if (failWrites) return fail("disk full");
        files[file.string()] = std::string(bytes);
        return {};
    }
    std::string file(const std::string& name = kStateFile) {
        std::lock_guard lock(mutex);
        // The contains check keeps operator[] from inserting an empty entry for an absent name.
        return files.contains(name) ? files[name] : std::string("<none>");
    }

    std::mutex mutex;
    std::map<std::string, std::string> files;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
};

inline WindowStateSettings testSettings(std::shared_ptr<PlacementStorage> storage) {
    WindowStateSettings settings;
    settings.folder = kStateFolder;
    settings.storage = std::move(storage);
    return settings;
}

}  // namespace marlo::services::fakes
