// The single-instance guard's names and its hand-over message: what a second
// launch sends to the running instance, byte for byte, and how the running
// instance reads it back. Pure functions, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlo::services {

// The three names the guard's lock and endpoint are known by, each the
// application identifier with a fixed suffix and no prefix.
struct SingleInstanceNames {
    std::string lock;           // identifier + "-sim"
    std::string endpointClass;  // identifier + "-sic"
    std::string endpointTitle;  // identifier + "-siw"
    friend bool operator==(const SingleInstanceNames&, const SingleInstanceNames&) = default;
};

SingleInstanceNames singleInstanceNames(std::string_view identifier);

// The tag every hand-over message carries; a message with any other tag is
// answered and ignored.
inline constexpr std::uint64_t kHandoverTag = 1542;

// The largest message block the running instance reads. A launch's working
// directory and arguments are a few hundred bytes; anything past this is
// refused before it is decoded, whoever sent it.
inline constexpr std::size_t kMaxHandoverBytes = 1024 * 1024;

// The most arguments the running instance decodes from one block; the rest of
// the block is not read. A Windows command line holds at most 32,767
// characters, so at most 16,384 arguments (one character and a separator
// each); no launcher hands a desktop program more. The bound is for blocks
// made to cost: 1 MiB of "|" is a million empty arguments, about 32 MB of
// strings and 280 ms of the UI thread when each one is decoded.
inline constexpr std::size_t kMaxHandoverArguments = 16'384;

// What a second launch hands over: its working directory and its arguments,
// the program's own path first. The running instance receives them but does
// not act on them.
struct Handover {
    std::string workingDirectory;
    std::vector<std::string> arguments;
    friend bool operator==(const Handover&, const Handover&) = default;
};

// The message block: UTF-8 text of the working directory, "|", the arguments
// joined by "|" (a "|" inside an argument goes as it is), then one NUL byte.
// A working directory that is absent or not valid UTF-8 is sent as empty
// text; arguments that are not valid UTF-8 are carried with U+FFFD in place
// of each ill-formed part, so the block is always valid UTF-8.
std::string encodeHandover(std::optional<std::string_view> workingDirectory, std::span<const std::string> arguments);

// Reads a received block: the text up to the first NUL byte (the whole block
// when it holds none), invalid UTF-8 replaced with U+FFFD, split at every "|"
// keeping empty fields. The first field is the working directory, the rest in
// order the arguments (none when there was no "|"), at most
// kMaxHandoverArguments of them: what follows is not decoded.
Handover decodeHandover(std::string_view block);

}  // namespace marlo::services
