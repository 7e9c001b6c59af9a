// The Windows platform: the thread's message pump as the shell's event loop,
// the window factory and the platform's facts. A message-only window on the
// loop thread receives the queue's wake-up messages; posted messages reach it
// in the order they were posted, also while a modal loop (a window being
// moved or sized, a dialog) pumps the messages instead of run().
#pragma once

#include <memory>

#include "platform/win32/win32_window_factory.h"
#include "runtime/platform.h"

namespace marlo::win32 {

class Win32Platform final : public runtime::Platform {
public:
    Win32Platform();
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    // Creates the wake-up window on the calling (loop) thread and installs
    // the queue's wake-up hook, which posts it one message per wake-up.
    Result<void> initialize(runtime::LoopQueue& queue) override;
    // Pumps the thread's messages until stop(); `ready` runs from inside the
    // pump, before any task queued earlier.
    void run(const std::function<void()>& ready) override;
    void stop() override;
    runtime::WindowFactory& windowFactory() override { return factory_; }
    const runtime::PlatformFacts& facts() const override { return facts_; }

    // Shared with the wake-up hook, which may outlive the platform in the
    // queue: once the platform is gone the hook posts nothing.
    struct WakeTarget;

private:
    std::shared_ptr<WakeTarget> target_;
    Win32WindowFactory factory_;
    runtime::PlatformFacts facts_;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace marlo::win32
