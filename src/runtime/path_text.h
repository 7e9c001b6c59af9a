// The program's text is UTF-8; file-system paths hold the system's own text
// (bytes on Linux, UTF-16 on Windows). Text becomes a path, and a path text,
// only through these two, never through path(std::string) or path::string(),
// which read and write the Windows code page. Neither throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace marlo::runtime {

// On Windows invalid UTF-8 becomes U+FFFD; on Linux the bytes are the path.
std::filesystem::path pathFromUtf8(std::string_view text);

// On Windows an unpaired surrogate becomes U+FFFD; on Linux the path's bytes.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace marlo::runtime
