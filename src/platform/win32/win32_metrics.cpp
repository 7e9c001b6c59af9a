// What the window layer reads of the system.
#include "platform/win32/win32_metrics.h"

namespace marlo::win32 {

namespace {

// Reads the Windows build, DPI, frame metrics and monitor rectangles that the window code computes
// with. Functions that may be absent are found by name through lookUp and kept in function-local
// statics, so each lookup runs once per call site and a null result is remembered too, which
// settles the fallback for the life of the process. The value from windowDpi is meant to be handed
// on to systemMetric or frameMetrics, so that sizes match the window's scale. Handles from
// displayMonitors are turned into rectangles by monitorAreas.
template <class F>
F lookUp(const wchar_t* module, const char* name, bool load = false) {
    HMODULE handle = GetModuleHandleW(module);
    // The library is never freed here, so function pointers kept in statics stay valid.
    if (handle == nullptr && load) handle = LoadLibraryW(module);
    if (handle == nullptr) return nullptr;
    // Nothing checks the signature: F must match the export exactly, calling convention included.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    // TRUE keeps the enumeration going; FALSE would stop it after this monitor.
    return TRUE;
}

std::uint32_t deviceDpi(HWND window) {
    if (!IsProcessDPIAware()) return 96;
    HDC dc = GetDC(window);
    if (dc == nullptr) return 96;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    // The context must go back with the same window it was fetched for; null stands for the whole
    // screen in both calls.
    ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<std::uint32_t>(dpi) : 96;
}

}  // namespace

std::uint32_t windowsBuild() {
    // The field order and sizes must match the structure RtlGetVersion fills in, since the pointer
    // is passed without any type check.
    struct VersionInfo {
        ULONG size;
        ULONG major;
        ULONG minor;
        ULONG build;
        ULONG platform;
        WCHAR servicePack[128];
    };
    using RtlGetVersionFn = LONG(WINAPI*)(VersionInfo*);
    static const std::uint32_t build = [] {
        auto get = lookUp<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
        VersionInfo info{};
        // The size has to be set before the call, as it tells the system which layout it is given.
        info.size = sizeof info;
        // A non-zero status means failure. The resulting build 0 compares as older than any
        // threshold, so topInset, for one, then returns 0.
        if (get == nullptr || get(&info) != 0) return std::uint32_t{0};
        return static_cast<std::uint32_t>(info.build);
    }();
    return build;
}

std::uint32_t monitorDpi(HMONITOR monitor) {
    static const auto getDpiForMonitor = lookUp<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
    if (getDpiForMonitor != nullptr && monitor != nullptr) {
        UINT x = 0;
        UINT y = 0;
        // Only the horizontal value is used; a failed call or a zero falls through to the screen's
        // device context.
        if (SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && x > 0) return x;
    }
    return deviceDpi(nullptr);
}

std::uint32_t windowDpi(HWND window) {
    static const auto getDpiForWindow = lookUp<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        return dpi == 0 ? 96 : dpi;
    }
    static const auto getDpiForMonitor = lookUp<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
    // Checked here although monitorDpi has its own fallback: that one reads the screen, while
    // without the function this window's own device context is wanted.
    if (getDpiForMonitor != nullptr) return monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    return deviceDpi(window);
}

int systemMetric(int index, std::uint32_t dpi) {
    static const auto forDpi = lookUp<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
    if (forDpi != nullptr) return forDpi(index, dpi == 0 ? 96 : dpi);
    // This call takes no DPI, so the dpi argument has no effect on older systems.
    return GetSystemMetrics(index);
}

bool adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, std::uint32_t dpi) {
    static const auto forDpi = lookUp<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    // rect is changed in place; FALSE means the window has no menu bar to allow for.
    if (forDpi != nullptr) return forDpi(&rect, style, FALSE, exStyle, dpi == 0 ? 96 : dpi) != 0;
    return AdjustWindowRectEx(&rect, style, FALSE, exStyle) != 0;
}

FrameMetrics frameMetrics(std::uint32_t dpi) {
    FrameMetrics m;
    m.dpi = dpi == 0 ? 96 : dpi;
    m.sizingFrameWidth = systemMetric(SM_CXFRAME, m.dpi);
    m.sizingFrameHeight = systemMetric(SM_CYFRAME, m.dpi);
    m.paddedBorder = systemMetric(SM_CXPADDEDBORDER, m.dpi);
    return m;
}

bool monitorAreas(HMONITOR monitor, MonitorAreas& out) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // On failure out is left as it was, so callers must check the result before reading it.
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return false;
    out.bounds = info.rcMonitor;
    out.work = IsRectEmpty(&info.rcWork) ? info.rcMonitor : info.rcWork;
    out.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    return true;
}

std::vector<HMONITOR> displayMonitors() {
    std::vector<HMONITOR> handles;
    // When the enumeration fails, handles collected so far are dropped rather than returned as a
    // partial list.
    if (!EnumDisplayMonitors(nullptr, nullptr, &collectMonitor, reinterpret_cast<LPARAM>(&handles))) return {};
    return handles;
}

FrameRect toFrameRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

RECT toRect(const FrameRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace marlo::win32
