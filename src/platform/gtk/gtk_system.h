// Linux system services for start-up: thread names (pthread_setname_np), the
// kernel's random source (getrandom) and threads with a chosen stack size
// (pthread_attr_setstacksize).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/system.h"

namespace marlo::gtk {

// Fills `out` from the kernel's random source (getrandom); false when it
// fails. The one reader of that source in this layer.
bool fillFromKernel(std::span<std::uint8_t> out, int* error = nullptr);

class LinuxSystemServices final : public runtime::SystemServices {
public:
    void nameCurrentThread(const std::string& name) override;
    Result<void> fillRandom(std::span<std::uint8_t> out) override;
    std::expected<void, ThreadError> runOnThread(const std::string& name, std::size_t stackBytes,
                                                 std::function<void()> body) override;
};

}  // namespace marlo::gtk
