// What start-up needs of the operating system beyond windows: naming the
// current thread, the cryptographic random source, and a thread with a given
// stack reservation. Each platform implements it (gtk_system.cpp on Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "runtime/error.h"

namespace marlo::runtime {

class SystemServices {
public:
    virtual ~SystemServices() = default;

    // Gives the calling thread a description seen by debuggers and process
    // listings. Failures are ignored: the name is a convenience.
    virtual void nameCurrentThread(const std::string& name) = 0;

    // Fills `out` from the operating system's cryptographic random source.
    virtual Result<void> fillRandom(std::span<std::uint8_t> out) = 0;

    // Runs `body` on a new thread named `name` whose stack reservation is
    // `stackBytes`, and waits for it to end. Fails with the system's error
    // text when the thread cannot be created (body not run) or when waiting
    // for it fails.
    struct ThreadError {
        enum class Stage { Create, Join } stage;
        std::string systemText;
    };
    virtual std::expected<void, ThreadError> runOnThread(const std::string& name, std::size_t stackBytes,
                                                         std::function<void()> body) = 0;
};

}  // namespace marlo::runtime
