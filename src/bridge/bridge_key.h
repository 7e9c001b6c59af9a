// The bridge key: 16 random bytes, Z85-encoded (ZeroMQ RFC 32) into 20
// characters. Made once per run; every page call must carry it. The random
// bytes come from the platform layer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlo::bridge {

// Z85 encoding: each 4-byte group, read as a big-endian 32-bit number, gives 5
// characters of the standard alphabet. nullopt when the length is not a
// multiple of 4.
std::optional<std::string> z85Encode(std::span<const std::uint8_t> bytes);

// The 20-character key for 16 random bytes.
std::string makeBridgeKey(std::span<const std::uint8_t, 16> randomBytes);

// Byte-for-byte comparison whose running time does not depend on where the
// texts first differ (it does depend on their lengths).
bool bridgeKeysEqual(std::string_view received, std::string_view expected);

}  // namespace marlo::bridge
