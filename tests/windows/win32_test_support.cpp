// What the Windows layer's tests share.
#include "win32_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/win32_text.h"

namespace marlo::win32::testing {

// Waiting here means running the calling thread's own message loop, so window procedures keep
// working while a test waits for a condition. Rectangles are read in screen coordinates. Pointer
// steps go to another process through numbered files in the folder that MARLO_POINTER_DIR names,
// and the wait for its answer pumps messages too.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Wakes on new input or after 10 ms. Without the timeout, a condition that sends no
        // message, such as a file appearing, would not be looked at again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void pumpFor(std::chrono::milliseconds time) { pumpUntil([] { return false; }, time); }

RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT clientScreenRect(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    POINT topLeft{r.left, r.top};
    POINT bottomRight{r.right, r.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

RECT workAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

bool pointerAvailable() { return std::getenv("MARLO_POINTER_DIR") != nullptr; }

bool pointer(const std::string& args) {
    const char* folder = std::getenv("MARLO_POINTER_DIR");
    if (folder == nullptr) return false;
    static int next = 0;
    const int n = ++next;
    const std::filesystem::path dir = pathFromUtf8(folder);
    // Written under a temporary name and renamed once closed, so that a request is complete when
    // it appears: the first call writes tmp.1, renames it to req.1 and waits for done.1.
    const auto staged = dir / ("tmp." + std::to_string(n));
    {
        std::ofstream out(staged, std::ios::binary);
        out << args;
    }
    std::error_code error;
    std::filesystem::rename(staged, dir / ("req." + std::to_string(n)), error);
    if (error) return false;
    const auto done = dir / ("done." + std::to_string(n));
    if (!pumpUntil([&] { return std::filesystem::exists(done); }, std::chrono::seconds(20))) return false;
    // The driver writes xdotool's exit status.
    std::ifstream status(done);
    // Stays -1, a failure, when the answer cannot be opened or is empty.
    int code = -1;
    status >> code;
    return code == 0;
}

}  // namespace marlo::win32::testing
