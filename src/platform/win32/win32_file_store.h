// The window-state file's storage on Windows: whole small files read through
// a bounded buffer and replaced atomically (a temporary file beside the
// target, flushed, then MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH). Paths stay UTF-16 throughout.
#pragma once

#include "runtime/platform.h"

namespace marlo::win32 {

class Win32FileStore final : public runtime::FileStore {
public:
    Result<std::string> read(const std::filesystem::path& file, std::size_t maxBytes) override;
    Result<void> replace(const std::filesystem::path& file, std::string_view bytes) override;
};

}  // namespace marlo::win32
