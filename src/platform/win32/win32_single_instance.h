// The single-instance guard's lock and endpoint on Windows: a named mutex
// marks that a first instance exists, and a small top-level window found by
// class and title takes the second launch's WM_COPYDATA. The window procedure
// runs on the thread that created the window, the event-loop thread, whenever
// that thread pumps messages.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/single_instance.h"

namespace marlo::win32 {

// The endpoint's extended styles: it never takes activation, never shows in
// the taskbar or the task switcher, and lets every click through.
inline constexpr DWORD kEndpointExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
// Set once it exists: a top-level popup, not a message-only window, so that
// FindWindowW in another process sees it.
inline constexpr DWORD kEndpointStyle = WS_POPUP | WS_VISIBLE;

class Win32SingleInstance final : public services::SingleInstanceMechanism {
public:
    // `deliveryTimeout`: how long deliver() waits for the running instance.
    explicit Win32SingleInstance(std::chrono::milliseconds deliveryTimeout = kDeliveryTimeout)
        : deliveryTimeout_(deliveryTimeout) {}
    ~Win32SingleInstance() override;
    Win32SingleInstance(const Win32SingleInstance&) = delete;
    Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

    // CreateMutexW asking for ownership. A mutex that already existed is
    // Taken (its handle is kept, never released, until release()); a new one,
    // or a failure for another reason, makes this process the first, which
    // then opens its endpoint (a failure there is ignored).
    Claim claim(const services::SingleInstanceNames& names, services::MessageHandler handler) override;
    // FindWindowW by class and title, lets the endpoint's process take the
    // foreground, then SendMessageTimeoutW(WM_COPYDATA), which returns once
    // the endpoint's handler has. No endpoint: NoEndpoint; an answer of 0, a
    // hung instance or one that does not answer within the delivery time:
    // Failed.
    Delivery deliver(const services::SingleInstanceNames& names, std::uint64_t tag, std::string_view block) override;
    // GetCurrentDirectoryW as UTF-8; absent when it fails or holds a lone
    // surrogate (not Unicode text).
    std::optional<std::string> workingDirectory() const override;
    // Releases the mutex if this process owns it, closes its handle and
    // destroys the endpoint (which frees its handler).
    void release() override;

    // The endpoint window; null when none is open.
    HWND endpoint() const { return endpoint_; }

private:
    void closeEndpoint();
    void closeLock();

    std::chrono::milliseconds deliveryTimeout_;
    HANDLE lock_ = nullptr;
    bool ownsLock_ = false;
    HWND endpoint_ = nullptr;
};

// This process's arguments as the system splits its command line
// (CommandLineToArgvW over GetCommandLineW), the program's path first, in
// UTF-8; a lone surrogate becomes U+FFFD.
std::vector<std::string> commandLineArguments();

}  // namespace marlo::win32
