// Failures as values: every fallible operation returns Result<T>, whose error
// carries the text the page or the log will see.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace marlo {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace marlo
