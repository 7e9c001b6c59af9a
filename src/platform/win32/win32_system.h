// Windows system services for start-up: thread descriptions
// (SetThreadDescription), the cryptographic random source (BCryptGenRandom
// with the system's preferred generator) and threads whose stack is reserved
// to a chosen size (CreateThread with STACK_SIZE_PARAM_IS_A_RESERVATION).
// win32_system.cpp also sets the application user-model id and shows the
// message box for a fatal error (runtime/desktop_identity.h): the program is
// a GUI-subsystem executable, whose error stream reaches nobody.
#pragma once

#include "runtime/system.h"

namespace marlo::win32 {

class Win32SystemServices final : public runtime::SystemServices {
public:
    void nameCurrentThread(const std::string& name) override;
    Result<void> fillRandom(std::span<std::uint8_t> out) override;
    std::expected<void, ThreadError> runOnThread(const std::string& name, std::size_t stackBytes,
                                                 std::function<void()> body) override;
};

}  // namespace marlo::win32
