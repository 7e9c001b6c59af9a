// The JSON values a page of the program's own was built with, read back out
// of its script ("const page = {...};").
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace marlo::app::own_pages {

inline nlohmann::json pageValues(const std::string& html) {
    const std::string start = "const page = ";
    const std::size_t from = html.find(start);
    if (from == std::string::npos) return nullptr;
    const std::size_t to = html.find(";\n", from);
    return nlohmann::json::parse(html.substr(from + start.size(), to - from - start.size()), nullptr, false);
}

}  // namespace marlo::app::own_pages
