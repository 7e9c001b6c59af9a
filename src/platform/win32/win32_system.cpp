// Windows system services for start-up.
#include "platform/win32/win32_system.h"

#include <windows.h>
#include <bcrypt.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/win32/win32_engine_check.h"
#include "runtime/desktop_identity.h"
#include "platform/win32/win32_text.h"

namespace marlo::win32 {

namespace {

// SetThreadDescription exists from Windows 10 1607 on; looked up at run
// time so that the program still starts on older systems.
void describeThread(HANDLE thread, const std::string& name) {
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (describe == nullptr) return;
    const std::wstring wide = widen(name);
    (void)describe(thread, wide.c_str());
}

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

DWORD WINAPI threadMain(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    describeThread(GetCurrentThread(), start->name);
    start->body();
    return 0;
}

}  // namespace

void Win32SystemServices::nameCurrentThread(const std::string& name) { describeThread(GetCurrentThread(), name); }

Result<void> Win32SystemServices::fillRandom(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
        const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char text[64];
            std::snprintf(text, sizeof text, "the system's random source failed (status 0x%08lx)",
                          static_cast<unsigned long>(status));
            return fail(text);
        }
        done += chunk;
    }
    return {};
}

// The stack is reserved, not committed: pages are committed as the thread
// touches them.
std::expected<void, runtime::SystemServices::ThreadError> Win32SystemServices::runOnThread(
    const std::string& name, std::size_t stackBytes, std::function<void()> body) {
    using Stage = ThreadError::Stage;
    auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
    HANDLE thread = CreateThread(nullptr, stackBytes, &threadMain, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr);
    if (thread == nullptr) return std::unexpected(ThreadError{Stage::Create, systemErrorText(GetLastError())});
    start.release();  // the thread owns it now
    const DWORD waited = WaitForSingleObject(thread, INFINITE);
    const DWORD error = GetLastError();
    CloseHandle(thread);
    if (waited != WAIT_OBJECT_0) return std::unexpected(ThreadError{Stage::Join, systemErrorText(error)});
    return {};
}

}  // namespace marlo::win32

namespace marlo::runtime {

// SetCurrentProcessExplicitAppUserModelID: without it the engine gives the
// window an id of its own, and the installed shortcut (which carries the
// identifier) and the running window are two taskbar buttons.
void identifyApplication(std::string_view identifier) {
    (void)SetCurrentProcessExplicitAppUserModelID(win32::widen(identifier).c_str());
}

// A message box with the line, once per process; none when the user has
// already been shown why (the runtime-missing dialog).
void showFatalError(std::string_view line) {
    static bool shown = false;
    if (shown || win32::runtimeDialogShown()) return;
    shown = true;
    MessageBoxW(nullptr, win32::widen(line).c_str(), std::wstring(win32::kDialogTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace marlo::runtime
