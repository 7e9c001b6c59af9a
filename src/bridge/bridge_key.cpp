// Z85 (ZeroMQ RFC 32) and the bridge key.
#include "bridge/bridge_key.h"

namespace marlo::bridge {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// The remainders in z85Encode run from 0 to 84, so a shorter alphabet would be indexed past its
// end.
static_assert(kZ85Alphabet.size() == 85);

}  // namespace

std::optional<std::string> z85Encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each byte is widened before the shift, so the top byte is not shifted as a signed int.
        // The bytes 0, 0, 0, 86 give 86, which encodes as "00011".
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        // Digits come out lowest first, so the group is filled from its end. Five are enough: 85^5
        // is 4437053125, above 2^32.
        for (int k = 4; k >= 0; --k) {
            group[k] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::string makeBridgeKey(std::span<const std::uint8_t, 16> randomBytes) {
    // 16 is a multiple of 4, so the encoding always succeeds.
    return *z85Encode(std::span<const std::uint8_t>(randomBytes));
}

bool bridgeKeysEqual(std::string_view received, std::string_view expected) {
    if (received.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
        // Differing bits pile up in `difference` instead of ending the loop at the first mismatch.
        difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
    }
    return difference == 0;
}

}  // namespace marlo::bridge
