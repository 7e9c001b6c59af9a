// Resize edges for a window without a native frame.
#include "platform/win32/win32_frameless_edges.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "platform/win32/win32_metrics.h"

namespace marlo::win32 {

namespace {

// Kept with the child (GWLP_USERDATA) and with the window's subclass.
struct BorderRecord {
    HWND child = nullptr;
    bool shadow = false;
};

constexpr UINT kAsyncResize = SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE;

bool hasSizingBorder(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_SIZEBOX) != 0; }

std::int32_t bandHeight(HWND window) { return systemMetric(SM_CYFRAME, windowDpi(window)); }

// The detach request reaches the subclass through a message of its own, so
// that the subclass frees its record itself (GetWindowSubclass, which could
// read the record from outside, is not available everywhere).
UINT detachMessage() {
    static const UINT message = RegisterWindowMessageW(L"SHELL_DRAG_RESIZE_DETACH");
    return message;
}

// Limits the child's visible part to the top band of a w × h client area.
void applyBandRegion(HWND child, int width, int height, std::int32_t band) {
    HRGN whole = CreateRectRgn(0, 0, width, height);
    HRGN below = CreateRectRgn(0, band, width, height);
    if (whole != nullptr && below != nullptr) CombineRgn(whole, whole, below, RGN_DIFF);
    if (below != nullptr) DeleteObject(below);
    if (whole == nullptr) return;
    // The system owns the region once it is applied.
    if (SetWindowRgn(child, whole, TRUE) == 0) DeleteObject(whole);
}

LRESULT CALLBACK borderProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* record = static_cast<BorderRecord*>(create->lpCreateParams);
            if (record != nullptr) record->child = child;
            SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
            break;
        }
        case WM_NCHITTEST:
            if (hasSizingBorder(GetParent(child))) return HTTOP;
            break;
        case WM_NCLBUTTONDOWN:
            if (HWND parent = GetParent(child); hasSizingBorder(parent)) {
                // The press's screen point, as the message carries it; the
                // system then runs its resize loop from the top edge.
                PostMessageW(parent, WM_NCLBUTTONDOWN, HTTOP, lParam);
                return 0;
            }
            break;
        case WM_NCDESTROY:
            delete reinterpret_cast<BorderRecord*>(GetWindowLongPtrW(child, GWLP_USERDATA));
            SetWindowLongPtrW(child, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(child, message, wParam, lParam);
}

LRESULT CALLBACK borderSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                DWORD_PTR data) {
    auto* record = reinterpret_cast<BorderRecord*>(data);
    if (message == WM_SIZE && record != nullptr && record->child != nullptr && IsWindow(record->child)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        const bool maximized = GetWindowPlacement(window, &placement) && placement.showCmd == SW_SHOWMAXIMIZED;
        if (maximized) {
            // A maximised window offers no resize band.
            SetWindowPos(record->child, nullptr, 0, 0, 0, 0, kAsyncResize | SWP_NOZORDER);
        } else {
            RECT client{};
            GetClientRect(window, &client);
            // Raised with every resize: the web engine's window, a sibling,
            // must never cover the band.
            SetWindowPos(record->child, HWND_TOP, 0, 0, client.right, client.bottom, kAsyncResize);
            applyBandRegion(record->child, client.right, client.bottom, bandHeight(window));
        }
    } else if (message == detachMessage() && message != 0) {
        RemoveWindowSubclass(window, &borderSubclass, id);
        delete record;
        return 0;
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &borderSubclass, id);
        delete record;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void registerBorderClass() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = 0;
    cls.lpfnWndProc = &borderProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kBorderClass;
    (void)RegisterClassExW(&cls);  // already registered, or failing: creation tells
}

// Every monitor with its work area and the edges where an auto-hiding
// taskbar is docked on it. The maximised window's monitor is chosen among
// them by the rectangle the system proposes (monitorFor), not by where the
// window is now: moved to another monitor, it is still on the one it leaves.
std::vector<MonitorArea> framingMonitors() {
    HWND bars[4] = {};
    const UINT edges[4] = {ABE_LEFT, ABE_TOP, ABE_RIGHT, ABE_BOTTOM};
    for (int i = 0; i < 4; ++i) {
        APPBARDATA bar{};
        bar.cbSize = sizeof bar;
        bar.uEdge = edges[i];
        bars[i] = reinterpret_cast<HWND>(SHAppBarMessage(ABM_GETAUTOHIDEBAR, &bar));
    }
    std::vector<MonitorArea> out;
    for (HMONITOR monitor : displayMonitors()) {
        MonitorAreas areas;
        if (!monitorAreas(monitor, areas)) continue;
        auto docked = [&](int i) {
            return bars[i] != nullptr && MonitorFromWindow(bars[i], MONITOR_DEFAULTTONEAREST) == monitor;
        };
        out.push_back({toFrameRect(areas.bounds), toFrameRect(areas.work), {docked(0), docked(1), docked(2), docked(3)}});
    }
    return out;
}

}  // namespace

void calculateFramelessClient(HWND window, NCCALCSIZE_PARAMS* params, bool fullscreen) {
    RECT& proposed = params->rgrc[0];
    const SizeState state =
        fullscreen ? SizeState::Fullscreen : (IsZoomed(window) ? SizeState::Maximized : SizeState::Normal);
    std::vector<MonitorArea> monitors;
    if (state == SizeState::Maximized) monitors = framingMonitors();
    proposed = toRect(frameClientRect(toFrameRect(proposed), state, frameMetrics(windowDpi(window)), windowsBuild(),
                                      monitors));
}

std::optional<LRESULT> topBandHit(HWND window, POINT screenPoint, bool frameless, bool fullscreen) {
    if (!frameless || fullscreen || !hasSizingBorder(window) || IsZoomed(window)) return std::nullopt;
    POINT point = screenPoint;
    if (!ScreenToClient(window, &point)) return std::nullopt;
    RECT client{};
    GetClientRect(window, &client);
    if (inTopBand(point.x, point.y, client.right, bandHeight(window))) return HTTOP;
    return std::nullopt;
}

HWND findBorderChild(HWND window) { return FindWindowExW(window, nullptr, kBorderClass, kBorderTitle); }

void attachBorderChild(HWND window, bool shadow) {
    if (findBorderChild(window) != nullptr) return;
    registerBorderClass();
    RECT client{};
    GetClientRect(window, &client);
    auto* record = new BorderRecord{nullptr, shadow};
    HWND child = CreateWindowExW(0, kBorderClass, kBorderTitle, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                 client.right, client.bottom, window, nullptr, GetModuleHandleW(nullptr), record);
    if (child == nullptr) {
        // WM_NCDESTROY frees the record only when WM_NCCREATE kept it.
        if (record->child == nullptr) delete record;
        return;
    }
    if (IsZoomed(window)) {
        SetWindowPos(child, nullptr, 0, 0, 0, 0, kAsyncResize | SWP_NOZORDER);
    } else {
        applyBandRegion(child, client.right, client.bottom, bandHeight(window));
    }
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    // The window's record: a copy, freed by the subclass. A subclass left
    // from an earlier attach goes first, with its record.
    if (UINT message = detachMessage(); message != 0) SendMessageW(window, message, 0, 0);
    auto* parentRecord = new BorderRecord{child, shadow};
    if (!SetWindowSubclass(window, &borderSubclass, kBorderSubclassId, reinterpret_cast<DWORD_PTR>(parentRecord))) {
        delete parentRecord;
        // Without the subclass the band would not follow the window's size.
        DestroyWindow(child);
    }
}

void detachBorderChild(HWND window) {
    if (HWND child = findBorderChild(window)) DestroyWindow(child);
    if (UINT message = detachMessage(); message != 0) SendMessageW(window, message, 0, 0);
}

}  // namespace marlo::win32
