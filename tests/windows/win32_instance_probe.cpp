// A small program that plays the running instance and the second launch for
// the single-instance tests: it takes the guard's lock with the Windows
// mechanism, hands over to a running probe when the lock is taken, and
// otherwise shows a plain window labelled as the program's main window.
//
// Environment:
//   MARLO_PROBE_IDENTIFIER  the identifier the guard's names derive from
//   MARLO_PROBE_REPORT      a file this probe appends its lines to (UTF-8):
//     "started <pid> first|unguarded"
//     "handover <pid> wd=<hex> arg=<hex> arg=<hex> ..."   (hex of UTF-8 bytes)
//     "forward <pid> iconic=<0|1> foreground=<0|1>"
// The window's class is kProbeWindowClass and its title the identifier, so a
// test can find it. Closing it ends the probe with exit code 0.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/win32_single_instance.h"
#include "services/single_instance.h"

namespace {

constexpr const wchar_t* kProbeWindowClass = L"marlo-instance-probe";

HWND gMainWindow = nullptr;
std::string gReportPath;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::wstring wide(std::string_view utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                           static_cast<int>(out.size()));
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

void report(const std::string& line) {
    if (gReportPath.empty()) return;
    const std::wstring path = wide(gReportPath);
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr) return;
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string pid() { return std::to_string(GetCurrentProcessId()); }

// What the program's hand-over callback does: out of the minimised state,
// then to the foreground.
void onHandover(const marlo::services::Handover& handover) {
    std::string line = "handover " + pid() + " wd=" + hex(handover.workingDirectory);
    for (const std::string& argument : handover.arguments) line += " arg=" + hex(argument);
    report(line);
    if (gMainWindow == nullptr) return;
    if (IsIconic(gMainWindow)) ShowWindow(gMainWindow, SW_RESTORE);
    if (GetForegroundWindow() != gMainWindow) SetForegroundWindow(gMainWindow);
    report("forward " + pid() + " iconic=" + (IsIconic(gMainWindow) ? "1" : "0") +
           " foreground=" + (GetForegroundWindow() == gMainWindow ? "1" : "0"));
}

LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
    gReportPath = environment("MARLO_PROBE_REPORT");
    const std::string identifier = environment("MARLO_PROBE_IDENTIFIER");
    if (identifier.empty()) return 2;
    const auto names = marlo::services::singleInstanceNames(identifier);

    marlo::win32::Win32SingleInstance guard;
    marlo::services::MessageHandler handler = [](std::uint64_t tag, std::string_view block) {
        return marlo::services::receiveMessage(tag, block, &onHandover);
    };
    const auto claim = guard.claim(names, std::move(handler));
    std::string role = "first";
    if (claim.outcome == marlo::services::SingleInstanceMechanism::ClaimOutcome::Taken) {
        const std::string block =
            marlo::services::encodeHandover(guard.workingDirectory(), marlo::win32::commandLineArguments());
        if (guard.deliver(names, marlo::services::kHandoverTag, block) !=
            marlo::services::SingleInstanceMechanism::Delivery::NoEndpoint) {
            return 0;
        }
        role = "unguarded";
    }

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &mainProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kProbeWindowClass;
    RegisterClassExW(&windowClass);
    const std::wstring title = wide(identifier);
    gMainWindow = CreateWindowExW(0, kProbeWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (gMainWindow == nullptr) return 3;
    ShowWindow(gMainWindow, SW_SHOWNORMAL);
    report("started " + pid() + " " + role);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    guard.release();
    return 0;
}
