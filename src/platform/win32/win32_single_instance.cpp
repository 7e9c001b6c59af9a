// The single-instance guard's named mutex and endpoint window.
#include "platform/win32/win32_single_instance.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "platform/win32/win32_text.h"
#include "runtime/utf8.h"

namespace marlo::win32 {

namespace {

// UTF-16 to UTF-8. A lone surrogate is U+FFFD when `repair` is set and makes
// the text unrepresentable (nullopt) otherwise.
std::optional<std::string> utf8Of(std::wstring_view text, bool repair) {
    return runtime::utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
                                  repair);
}

// What the endpoint holds: the guard's handler. It belongs to the window once
// creation has succeeded and is freed by WM_DESTROY; until then (and when
// creation fails) claim() still owns it.
struct EndpointContext {
    services::MessageHandler handler;
    bool ownedByWindow = false;
};

EndpointContext* contextOf(HWND window) {
    return reinterpret_cast<EndpointContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK endpointProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case WM_DESTROY: {
            EndpointContext* context = contextOf(window);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            if (context != nullptr && context->ownedByWindow) delete context;
            return 0;
        }
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            EndpointContext* context = contextOf(window);
            if (data == nullptr || context == nullptr || !context->handler) return 1;
            std::string_view block;
            if (data->lpData != nullptr) block = {static_cast<const char*>(data->lpData), data->cbData};
            // A copy: the hand-over callback runs inside and may, in principle,
            // close the endpoint that holds the handler.
            services::MessageHandler handler = context->handler;
            const services::MessageReply reply = handler(static_cast<std::uint64_t>(data->dwData), block);
            // A block too large to read is the one message not taken.
            return reply == services::MessageReply::Refused ? 0 : 1;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

Win32SingleInstance::~Win32SingleInstance() { release(); }

services::SingleInstanceMechanism::Claim Win32SingleInstance::claim(const services::SingleInstanceNames& names,
                                                                    services::MessageHandler handler) {
    release();
    const std::wstring lockName = widen(names.lock);
    HANDLE lock = CreateMutexW(nullptr, TRUE, lockName.c_str());
    const DWORD error = GetLastError();
    if (lock != nullptr && error == ERROR_ALREADY_EXISTS) {
        // Someone else's lock: not ours to release; the handle stays open
        // until this process lets the mechanism go.
        lock_ = lock;
        ownsLock_ = false;
        return {ClaimOutcome::Taken, {}};
    }
    // A new lock, or none at all because the call failed for another reason:
    // either way this process is the first.
    lock_ = lock;
    ownsLock_ = lock != nullptr;

    const std::wstring className = widen(names.endpointClass);
    const std::wstring title = widen(names.endpointTitle);
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW endpointClass{};
    endpointClass.cbSize = sizeof endpointClass;
    endpointClass.style = 0;
    endpointClass.lpfnWndProc = &endpointProcedure;
    endpointClass.hInstance = module;
    endpointClass.lpszClassName = className.c_str();
    // Already registered by an earlier claim in this process is as good.
    (void)RegisterClassExW(&endpointClass);

    auto context = std::make_unique<EndpointContext>(EndpointContext{std::move(handler), false});
    HWND endpoint = CreateWindowExW(kEndpointExStyle, className.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr,
                                    nullptr, module, context.get());
    if (endpoint == nullptr) {
        // Later launches find no endpoint and run on their own.
        return {ClaimOutcome::First, {}};
    }
    context.release()->ownedByWindow = true;
    SetWindowLongPtrW(endpoint, GWL_STYLE, static_cast<LONG_PTR>(kEndpointStyle));
    endpoint_ = endpoint;
    return {ClaimOutcome::First, {}};
}

services::SingleInstanceMechanism::Delivery Win32SingleInstance::deliver(const services::SingleInstanceNames& names,
                                                                         std::uint64_t tag, std::string_view block) {
    const std::wstring className = widen(names.endpointClass);
    const std::wstring title = widen(names.endpointTitle);
    HWND endpoint = FindWindowW(className.c_str(), title.c_str());
    if (endpoint == nullptr) return Delivery::NoEndpoint;
    if (block.size() > std::numeric_limits<DWORD>::max()) return Delivery::Failed;

    // The launch that started us may take the foreground; the running
    // instance may not unless we pass the right on before it asks for it.
    DWORD holder = 0;
    GetWindowThreadProcessId(endpoint, &holder);
    if (holder != 0) AllowSetForegroundWindow(holder);

    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(tag);
    data.cbData = static_cast<DWORD>(block.size());
    data.lpData = const_cast<char*>(block.data());
    // A running instance that is stuck would keep a plain SendMessageW, and
    // with it this launch, waiting for ever: the wait is bounded as on Linux,
    // and a hung instance fails at once.
    DWORD_PTR answer = 0;
    const auto timeout = static_cast<UINT>(std::min<std::chrono::milliseconds::rep>(
        deliveryTimeout_.count(), std::numeric_limits<UINT>::max()));
    if (SendMessageTimeoutW(endpoint, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, timeout,
                            &answer) == 0)
        return Delivery::Failed;
    return answer != 0 ? Delivery::Delivered : Delivery::Failed;
}

std::optional<std::string> Win32SingleInstance::workingDirectory() const {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring directory(needed, L'\0');
    const DWORD written = GetCurrentDirectoryW(needed, directory.data());
    if (written == 0 || written >= needed) return std::nullopt;
    directory.resize(written);
    return utf8Of(directory, false);
}

void Win32SingleInstance::closeEndpoint() {
    if (endpoint_ != nullptr) DestroyWindow(endpoint_);
    endpoint_ = nullptr;
}

void Win32SingleInstance::closeLock() {
    if (lock_ != nullptr) {
        if (ownsLock_) ReleaseMutex(lock_);
        CloseHandle(lock_);
    }
    lock_ = nullptr;
    ownsLock_ = false;
}

void Win32SingleInstance::release() {
    closeLock();
    closeEndpoint();
}

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(*utf8Of(split[i], true));
    LocalFree(split);
    return arguments;
}

}  // namespace marlo::win32

namespace marlo::services {

std::shared_ptr<SingleInstanceMechanism> makeSingleInstanceMechanism() {
    return std::make_shared<win32::Win32SingleInstance>();
}

}  // namespace marlo::services
