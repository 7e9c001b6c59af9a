// Placeholder filling for the bridge's texts.
#include "bridge/bridge_texts.h"

namespace marlo::bridge::texts {

std::string fillText(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = values.begin();
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t hole = pattern.find("{}", at);
        // Once the values run out, the rest of the pattern is copied as it stands.
        if (hole == std::string_view::npos || next == values.end()) {
            out.append(pattern.substr(at));
            break;
        }
        out.append(pattern.substr(at, hole - at));
        out.append(*next++);
        // The search goes on in the pattern, behind the hole, so a "{}" inside an inserted value
        // is not filled in turn.
        at = hole + 2;
    }
    return out;
}

}  // namespace marlo::bridge::texts
