// The window-state file's storage on Linux (POSIX file calls).
//
// Reading goes through a fixed 8 KiB buffer and stops past the caller's
// bound, so a huge file (or a FIFO, or /dev/zero put in its place) costs no
// more than the bound. Writing never leaves a partial file where the old one
// was: the bytes go to a temporary file in the same folder, which is flushed
// to the disk (fsync) and renamed over the old file, and the folder is
// flushed too so the rename survives a power loss. A crash at any moment
// leaves either the old file or the new one.
#pragma once

#include "runtime/platform.h"

namespace marlo::gtk {

class PosixFileStore final : public runtime::FileStore {
public:
    Result<std::string> read(const std::filesystem::path& file, std::size_t maxBytes) override;
    Result<void> replace(const std::filesystem::path& file, std::string_view bytes) override;
};

}  // namespace marlo::gtk
