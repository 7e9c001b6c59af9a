// The single-instance guard's names and hand-over message.
#include "services/single_instance_message.h"

#include "web/utf8.h"

namespace marlo::services {

SingleInstanceNames singleInstanceNames(std::string_view identifier) {
    std::string id(identifier);
    return {id + "-sim", id + "-sic", id + "-siw"};
}

std::string encodeHandover(std::optional<std::string_view> workingDirectory, std::span<const std::string> arguments) {
    std::string block;
    if (workingDirectory && web::isValidUtf8(*workingDirectory)) block.append(*workingDirectory);
    block.push_back('|');
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) block.push_back('|');
        web::appendRepairedUtf8(block, arguments[i]);
    }
    block.push_back('\0');
    return block;
}

Handover decodeHandover(std::string_view block) {
    if (auto nul = block.find('\0'); nul != std::string_view::npos) block = block.substr(0, nul);
    // Only the fields that are decoded are read at all: the text ends at the
    // bar after the last argument kept.
    std::size_t bars = 0;
    for (std::size_t at = block.find('|'); at != std::string_view::npos; at = block.find('|', at + 1)) {
        if (++bars > kMaxHandoverArguments) {
            block = block.substr(0, at);
            break;
        }
    }
    // The repair never joins a "|" into a replaced sequence (ASCII bytes end
    // every ill-formed one), so splitting after it splits where the sender did.
    std::string storage;
    std::string_view text = web::validUtf8View(block, storage);

    Handover handover;
    std::size_t start = 0;
    std::size_t bar = text.find('|');
    handover.workingDirectory = std::string(text.substr(0, bar));
    while (bar != std::string_view::npos) {
        start = bar + 1;
        bar = text.find('|', start);
        handover.arguments.emplace_back(text.substr(start, bar == std::string_view::npos ? bar : bar - start));
    }
    return handover;
}

}  // namespace marlo::services
