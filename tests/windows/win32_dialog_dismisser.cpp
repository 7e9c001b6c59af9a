// Watches for the runtime-missing task dialog of one process and confirms
// each one it sees with a posted IDOK, as a user pressing OK would.
//
//   win32_dialog_dismisser <pid> <stop-event-name>
//
// Runs until the named event is set (or 60 s pass) and exits with the number
// of dialogs it confirmed whose text held every expected part, plus 10 for
// each one whose text did not.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_engine_check.h"

namespace {

struct Search {
    DWORD process = 0;
    std::vector<HWND> found;
};

BOOL CALLBACK collectDialogs(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[64] = L"";
    wchar_t title[64] = L"";
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 64);
    // Only once shown: by then the dialog has made its controls.
    if (owner == search->process && IsWindowVisible(window) && std::wcscmp(className, L"#32770") == 0 &&
        std::wstring_view(title) == marlo::win32::kDialogTitle) {
        search->found.push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK collectText(HWND child, LPARAM data) {
    auto* text = reinterpret_cast<std::wstring*>(data);
    const int length = GetWindowTextLengthW(child);
    std::wstring part(static_cast<std::size_t>(length) + 1, L'\0');
    part.resize(static_cast<std::size_t>(GetWindowTextW(child, part.data(), length + 1)));
    *text += part;
    *text += L'\n';
    return TRUE;
}

bool holdsEveryPart(HWND dialog) {
    std::wstring text;
    EnumChildWindows(dialog, &collectText, reinterpret_cast<LPARAM>(&text));
    for (std::wstring_view part : {marlo::win32::kDialogMissing, marlo::win32::kDialogDownload,
                                   marlo::win32::kDownloadAddress, marlo::win32::kDialogOtherAccount}) {
        if (text.find(part) == std::wstring::npos) return false;
    }
    return true;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr || count != 3) return 100;
    Search search;
    search.process = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (stop == nullptr) return 101;

    std::set<HWND> confirmed;
    int good = 0;
    int bad = 0;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (WaitForSingleObject(stop, 20) == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        search.found.clear();
        EnumWindows(&collectDialogs, reinterpret_cast<LPARAM>(&search));
        for (HWND dialog : search.found) {
            if (!confirmed.insert(dialog).second) continue;
            if (holdsEveryPart(dialog)) {
                ++good;
            } else {
                ++bad;
            }
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    CloseHandle(stop);
    return good + 10 * bad;
}
