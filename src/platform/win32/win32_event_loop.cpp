// The Windows message pump driving the runtime's queue.
#include "platform/win32/win32_event_loop.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/win32/win32_file_store.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_text.h"

namespace marlo::win32 {

namespace {

constexpr wchar_t kWakeClass[] = L"MarlocastersLoopWake";
constexpr UINT kDrainMessage = WM_APP + 1;
constexpr UINT kReadyMessage = WM_APP + 2;

}  // namespace

struct Win32Platform::WakeTarget {
    std::mutex mutex;
    HWND window = nullptr;  // null once the platform is gone
    runtime::LoopQueue* queue = nullptr;
    const std::function<void()>* ready = nullptr;
};

namespace {

LRESULT CALLBACK wakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* target = reinterpret_cast<Win32Platform::WakeTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (target == nullptr || (message != kDrainMessage && message != kReadyMessage))
        return DefWindowProcW(window, message, wParam, lParam);
    // The ready step runs before any queued task, whichever message comes
    // first.
    if (const auto* ready = target->ready) {
        target->ready = nullptr;
        (*ready)();
    }
    if (message == kDrainMessage && target->queue != nullptr) target->queue->drain();
    return 0;
}

bool registerWakeClass(HINSTANCE instance) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &wakeProc;
    cls.hInstance = instance;
    cls.lpszClassName = kWakeClass;
    return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// The page sees a Windows system: "windows", "\" between path parts and ";"
// between paths. Settings and the remembered placement both live in the
// roaming application-data folder.
Win32Platform::Win32Platform() : target_(std::make_shared<WakeTarget>()) {
    facts_.osName = "windows";
    facts_.pathSeparator = "\\";
    facts_.pathDelimiter = ";";
    facts_.localDataFolder = localAppDataFolder();
    facts_.configFolder = roamingAppDataFolder();
    facts_.stateFolder = facts_.configFolder;
}

Win32Platform::~Win32Platform() {
    HWND window = nullptr;
    {
        std::lock_guard lock(target_->mutex);
        window = target_->window;
        target_->window = nullptr;
        target_->queue = nullptr;
    }
    if (window != nullptr) DestroyWindow(window);
}

Result<void> Win32Platform::initialize(runtime::LoopQueue& queue) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registerWakeClass(instance)) return fail("cannot register the loop's window class: " + systemErrorText(GetLastError()));
    HWND window = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window == nullptr) return fail("cannot create the loop's message window: " + systemErrorText(GetLastError()));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target_.get()));
    {
        std::lock_guard lock(target_->mutex);
        target_->window = window;
        target_->queue = &queue;
    }
    auto target = target_;
    queue.setWakeHook([target] {
        std::lock_guard lock(target->mutex);
        if (target->window != nullptr) PostMessageW(target->window, kDrainMessage, 0, 0);
    });
    return {};
}

void Win32Platform::run(const std::function<void()>& ready) {
    HWND window = nullptr;
    {
        std::lock_guard lock(target_->mutex);
        window = target_->window;
    }
    if (window == nullptr) return;
    target_->ready = &ready;
    running_ = true;
    if (!stopRequested_) {
        PostMessageW(window, kReadyMessage, 0, 0);
        MSG message;
        // Ends with the WM_QUIT of stop(), taken off the queue here so that
        // it does not end a later loop on this thread.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    running_ = false;
    target_->ready = nullptr;
    std::lock_guard lock(target_->mutex);
    target_->queue = nullptr;
}

void Win32Platform::stop() {
    stopRequested_ = true;
    // Wakes GetMessageW in case nothing else is waiting.
    if (running_) PostQuitMessage(0);
}

}  // namespace marlo::win32

namespace marlo::runtime {

std::unique_ptr<SystemServices> makeSystemServices() { return std::make_unique<win32::Win32SystemServices>(); }

std::unique_ptr<Platform> makePlatform() { return std::make_unique<win32::Win32Platform>(); }

std::shared_ptr<FileStore> makeFileStore() { return std::make_shared<win32::Win32FileStore>(); }

// main()'s argv is in the ANSI code page: the wide command line is the text.
std::vector<std::string> processArguments(int, char**) { return win32::commandLineArguments(); }

}  // namespace marlo::runtime
