// The file name a download is saved under in the user's download folder: the
// name the page or the server suggests, made safe for a folder (no path, no
// control characters, no hidden or empty name, bounded length), and never an
// existing file's: "name.ext", then "name (1).ext", "name (2).ext", ...
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace marlo::services {

// The name used when the suggestion leaves nothing.
inline constexpr std::string_view kDefaultDownloadName = "download";
// Longest name in bytes (file systems take 255).
inline constexpr std::size_t kMaxDownloadNameBytes = 200;
// Numbered names tried before giving up.
inline constexpr unsigned kMaxDownloadNumber = 9999;

// The last path component of `suggested` (either slash), without control
// characters, leading dots and spaces and trailing dots and spaces, cut to
// kMaxDownloadNameBytes on a UTF-8 boundary keeping its extension; invalid
// UTF-8 bytes become "_". kDefaultDownloadName when nothing is left.
std::string safeDownloadName(std::string_view suggested);

// `name` with " (n)" before its extension (the part from the last dot that
// is not the first character): "a.png" -> "a (1).png", "archive" ->
// "archive (1)", ".env" stays whole -> ".env (1)".
std::string numberedDownloadName(std::string_view name, unsigned n);

// The first of safeDownloadName(suggested), then its numbered forms 1 ...
// kMaxDownloadNumber, for which `taken` is false; nullopt when all are taken.
std::optional<std::string> chooseDownloadName(std::string_view suggested,
                                              const std::function<bool(const std::string&)>& taken);

}  // namespace marlo::services
