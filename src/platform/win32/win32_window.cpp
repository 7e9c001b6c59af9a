// The native window on Windows.
//
// The process is DPI-aware per monitor (the program's manifest), so every
// coordinate the system gives or takes here is in physical pixels; the
// configuration's logical sizes are multiplied by the DPI / 96 of the
// monitor the window is on.
#include "platform/win32/win32_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/win32/win32_frameless_edges.h"
#include "platform/win32/win32_metrics.h"
#include "platform/win32/win32_page_fullscreen.h"
#include "platform/win32/win32_text.h"
#include "runtime/messages.h"
#include "runtime/placement.h"
#include "services/system_theme.h"

namespace marlo::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"MarlocastersWindow";
#ifndef WM_DPICHANGED
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

bool registerWindowClass(WNDPROC procedure) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = procedure;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.lpszClassName = kWindowClass;
    return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// An icon from straight-alpha RGBA pixels: a top-down 32-bit colour bitmap
// with its alpha channel and an empty mask.
HICON iconFromPixels(const runtime::IconPixels& pixels) {
    const std::size_t count = static_cast<std::size_t>(pixels.width) * pixels.height;
    if (count == 0 || pixels.width > 1024 || pixels.height > 1024 || pixels.rgba.size() < count * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(pixels.width);
    header.bV5Height = -static_cast<LONG>(pixels.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr || bits == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    const std::uint8_t* in = pixels.rgba.data();
    for (std::size_t i = 0; i < count; ++i) {
        out[i * 4 + 0] = in[i * 4 + 2];
        out[i * 4 + 1] = in[i * 4 + 1];
        out[i * 4 + 2] = in[i * 4 + 0];
        out[i * 4 + 3] = in[i * 4 + 3];
    }
    HBITMAP mask = CreateBitmap(static_cast<int>(pixels.width), static_cast<int>(pixels.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

runtime::PhysicalRect toPhysicalRect(const RECT& r) {
    return {{r.left, r.top},
            {static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
             static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))}};
}

Result<void> refused(const char* what) { return fail(std::string(what) + ": " + systemErrorText(GetLastError())); }

// The system's light or dark setting for apps, from the value the system's
// settings write (absent until the user first chooses).
runtime::Theme readAppsTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS read =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return services::appsTheme(read == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
}

}  // namespace

Result<std::shared_ptr<Win32NativeWindow>> Win32NativeWindow::create(const runtime::WindowOptions& options) {
    if (!registerWindowClass(&Win32NativeWindow::windowProc))
        return fail("cannot register the window class: " + systemErrorText(GetLastError()));
    std::shared_ptr<Win32NativeWindow> self(new Win32NativeWindow());
    self->decorated_ = options.decorated;
    self->resizable_ = options.resizable;
    self->minInner_ = options.minInnerSize;
    self->maxInner_ = options.maxInnerSize;
    self->theme_ = readAppsTheme();
    if (options.background) {
        const auto& c = *options.background;
        self->background_ = CreateSolidBrush(RGB(c.red, c.green, c.blue));
    }

    // WS_THICKFRAME stays also without a frame: the system keeps offering
    // resizing and the compositor keeps the shadow; the frame calculation
    // takes the visible frame away.
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    DWORD exStyle = 0;
    if (options.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
    if (options.skipTaskbar) exStyle |= WS_EX_TOOLWINDOW;

    // Sizes and the position are computed for the primary monitor before the
    // window exists.
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    runtime::PlacementMonitor monitor;
    MonitorAreas areas;
    if (monitorAreas(primary, areas)) {
        monitor.bounds = toPhysicalRect(areas.bounds);
        monitor.workArea = toPhysicalRect(areas.work);
    }
    monitor.scaleFactor = monitorDpi(primary) / 96.0;
    // Only a framed window adds its frame and caption to the inner size.
    runtime::PhysicalSize frame;
    if (options.decorated) {
        RECT r{0, 0, 0, 0};
        if (adjustWindowRect(r, style, exStyle, monitorDpi(primary)))
            frame = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
    }
    const auto placed = runtime::centreOnMonitor(options.innerSize, monitor, frame);
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (options.centre) {
        x = placed.position.x;
        y = placed.position.y;
    } else if (options.position) {
        x = static_cast<int>(std::llround(options.position->x * placed.scaleFactor));
        y = static_cast<int>(std::llround(options.position->y * placed.scaleFactor));
    }
    const int width = static_cast<int>(placed.size.width + frame.width);
    const int height = static_cast<int>(placed.size.height + frame.height);

    const std::wstring title = widen(options.title);
    HWND window = CreateWindowExW(exStyle, kWindowClass, title.c_str(), style, x, y, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), self.get());
    if (window == nullptr) return fail("cannot create the window: " + systemErrorText(GetLastError()));

    if (!options.decorated) {
        // The frame calculation runs again, now with the window's own state.
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        if (options.resizable) attachBorderChild(window, true);
    }
    // Files dragged onto the window are the shell's: it reports them to the
    // page as drag events, and the engine inside takes no external drops.
    Win32NativeWindow* raw = self.get();
    self->dropTarget_ = Win32DropTarget::registerOn(window, [raw] { return raw->sink_; });
    if (options.icon) {
        self->icon_ = iconFromPixels(*options.icon);
        if (self->icon_ != nullptr) {
            SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->icon_));
            SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_));
        }
    }

    if (options.visible) {
        int show = options.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
        if (options.maximized) show = SW_SHOWMAXIMIZED;
        ShowWindow(window, show);
        if (options.fullscreen) (void)self->setFullscreen(true);
        if (options.focus) SetForegroundWindow(window);
    } else if (options.fullscreen) {
        (void)self->setFullscreen(true);
    }
    return self;
}

Win32NativeWindow::~Win32NativeWindow() { destroy(); }

Result<void> Win32NativeWindow::alive() const {
    if (window_ == nullptr) return fail(std::string(runtime::messages::kWindowDestroyed));
    return {};
}

SIZE Win32NativeWindow::windowSizeFor(SIZE client) const {
    if (fullscreen_) return client;
    const std::uint32_t dpi = windowDpi(window_);
    if (!decorated_) {
        const FrameRect insets = normalInsets(frameMetrics(dpi), windowsBuild());
        return {client.cx + insets.left + insets.right, client.cy + insets.top + insets.bottom};
    }
    RECT r{0, 0, client.cx, client.cy};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    adjustWindowRect(r, style, exStyle, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

// ---- Requests ----

Result<void> Win32NativeWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(window_, SW_HIDE);
    return {};
}

Result<void> Win32NativeWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(window_, SW_SHOW);
    return {};
}

Result<void> Win32NativeWindow::minimize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(window_, SW_MINIMIZE);
    return {};
}

Result<void> Win32NativeWindow::unminimize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(window_, SW_RESTORE);
    return {};
}

// SW_SHOWMAXIMIZED also leaves the minimised state.
Result<void> Win32NativeWindow::maximize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(window_, SW_SHOWMAXIMIZED);
    return {};
}

Result<void> Win32NativeWindow::unmaximize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(window_, SW_RESTORE);
    return {};
}

// The style keeps its frame bits either way; the frame calculation decides
// what is drawn. The border child comes with the frameless, resizable window
// and goes with the frame.
Result<void> Win32NativeWindow::setDecorations(bool decorated) {
    if (auto ok = alive(); !ok) return ok;
    if (decorated == decorated_) return {};
    decorated_ = decorated;
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    if (decorated) {
        detachBorderChild(window_);
    } else if (resizable_ && !fullscreen_) {
        attachBorderChild(window_, true);
    }
    return {};
}

Result<void> Win32NativeWindow::setPosition(runtime::PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    if (!SetWindowPos(window_, nullptr, position.x, position.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER))
        return refused("cannot move the window");
    return {};
}

Result<void> Win32NativeWindow::setClientSize(runtime::PhysicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    if (size.width == 0 || size.height == 0) return fail("a window cannot be 0 pixels wide or high");
    if (size.width > 0x7FFF || size.height > 0x7FFF) return fail("a window cannot be that large");
    const SIZE outer = windowSizeFor({static_cast<LONG>(size.width), static_cast<LONG>(size.height)});
    if (!SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER))
        return refused("cannot size the window");
    return {};
}

// Borderless full screen on the window's monitor: the caption and the sizing
// border leave the style and the window covers the whole monitor; leaving it
// gives back the style and the placement it had.
Result<void> Win32NativeWindow::setFullscreen(bool fullscreen) {
    if (auto ok = alive(); !ok) return ok;
    if (fullscreen == fullscreen_) {
        // Asked for while a page's element holds the screen: from now on
        // the window's own.
        if (fullscreen && pageFullscreen_) {
            pageFullscreen_ = false;
            reportState(false, false);
        }
        return {};
    }
    if (fullscreen) {
        placementBeforeFullscreen_ = WINDOWPLACEMENT{};
        placementBeforeFullscreen_.length = sizeof placementBeforeFullscreen_;
        GetWindowPlacement(window_, &placementBeforeFullscreen_);
        MonitorAreas areas;
        if (!monitorAreas(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), areas))
            return refused("cannot read the window's monitor");
        if (IsZoomed(window_) || IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
        styleBeforeFullscreen_ = GetWindowLongPtrW(window_, GWL_STYLE);
        detachBorderChild(window_);
        fullscreen_ = true;
        // Reported before the system moves the window (WM_MOVE comes ahead of
        // WM_SIZE), so the moves and sizes of the full screen are known as such.
        reportState(false, false);
        SetWindowLongPtrW(window_, GWL_STYLE, styleBeforeFullscreen_ & ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME));
        const RECT& r = areas.bounds;
        SetWindowPos(window_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
        return {};
    }
    fullscreen_ = false;
    SetWindowLongPtrW(window_, GWL_STYLE,
                      (styleBeforeFullscreen_ & ~static_cast<LONG_PTR>(WS_MAXIMIZE | WS_MINIMIZE | WS_VISIBLE)) |
                          (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE));
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    WINDOWPLACEMENT placement = placementBeforeFullscreen_;
    if (placement.showCmd == SW_SHOWMINIMIZED) placement.showCmd = SW_SHOWNORMAL;
    if (!IsWindowVisible(window_)) placement.showCmd = SW_HIDE;
    SetWindowPlacement(window_, &placement);
    if (!decorated_ && resizable_) attachBorderChild(window_, true);
    // A page's full screen is over only now: the sizes on the way back were
    // still the full screen's.
    pageFullscreen_ = false;
    reportState(IsZoomed(window_) != 0, IsIconic(window_) != 0);
    return {};
}

Result<void> Win32NativeWindow::setFocus() {
    if (auto ok = alive(); !ok) return ok;
    if (GetForegroundWindow() == window_) return {};
    if (!SetForegroundWindow(window_)) return fail("the system did not bring the window forward");
    return {};
}

// The caption press: the system's standard handling of a press on the
// caption runs its modal move loop, and the window follows the pointer until
// the button is released.
Result<void> Win32NativeWindow::beginMove() {
    if (auto ok = alive(); !ok) return ok;
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return refused("cannot read the pointer's position");
    const auto x = static_cast<std::int16_t>(cursor.x);
    const auto y = static_cast<std::int16_t>(cursor.y);
    if (!ReleaseCapture()) return refused("cannot release the mouse capture");
    dragging_ = true;
    if (!PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y))) {
        dragging_ = false;
        return refused("cannot start the move");
    }
    return {};
}

// ---- Queries ----

Result<runtime::PhysicalSize> Win32NativeWindow::clientSize() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    RECT r{};
    if (!GetClientRect(window_, &r)) return std::unexpected(refused("cannot read the client area").error());
    return toPhysicalRect(r).size;
}

Result<runtime::PhysicalPosition> Win32NativeWindow::outerPosition() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    RECT r{};
    if (!GetWindowRect(window_, &r)) return std::unexpected(refused("cannot read the window's position").error());
    return runtime::PhysicalPosition{r.left, r.top};
}

Result<bool> Win32NativeWindow::isVisible() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return IsWindowVisible(window_) != 0;
}

Result<bool> Win32NativeWindow::isDecorated() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return decorated_;
}

Result<double> Win32NativeWindow::scaleFactor() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return windowDpi(window_) / 96.0;
}

Result<std::vector<runtime::Monitor>> Win32NativeWindow::monitors() const {
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    const std::vector<HMONITOR> handles = displayMonitors();
    if (handles.empty()) return std::unexpected(refused("cannot list the monitors").error());
    std::vector<runtime::Monitor> out;
    for (HMONITOR handle : handles) {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(handle, &info)) continue;
        runtime::Monitor m;
        m.name = narrow(std::wstring_view(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME)));
        m.bounds = toPhysicalRect(info.rcMonitor);
        m.workArea = IsRectEmpty(&info.rcWork) ? m.bounds : toPhysicalRect(info.rcWork);
        m.scaleFactor = monitorDpi(handle) / 96.0;
        m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        out.push_back(std::move(m));
    }
    return out;
}

void Win32NativeWindow::destroy() {
    sink_ = nullptr;
    if (dropTarget_) dropTarget_->revoke();
    dropTarget_.reset();
    if (window_ != nullptr) {
        HWND window = window_;
        DestroyWindow(window);  // WM_NCDESTROY clears window_
        window_ = nullptr;
    }
    if (background_ != nullptr) DeleteObject(background_);
    background_ = nullptr;
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = nullptr;
    dragging_ = false;
}

// ---- Notifications ----

void Win32NativeWindow::reportState(bool maximized, bool minimized) {
    const runtime::WindowStateFlags flags{maximized, minimized, fullscreen_, pageFullscreen_};
    if (lastState_ == flags) return;
    lastState_ = flags;
    if (sink_ != nullptr) sink_->stateChanged(flags);
}

// The size state follows the system's size notification: maximised exactly
// when it says so, so a minimised window is not maximised.
void Win32NativeWindow::onSize(WPARAM kind) {
    const bool minimized = kind == SIZE_MINIMIZED;
    reportState(kind == SIZE_MAXIMIZED, minimized);
    // A minimised window's client area is empty: not a size of its own.
    if (minimized || sink_ == nullptr) return;
    if (auto size = clientSize(); size && lastSize_ != *size) {
        lastSize_ = *size;
        sink_->notify(runtime::window_event::Resized{*size});
    }
}

void Win32NativeWindow::onMove() {
    // A minimised window is parked far off screen: not a position of its own.
    if (sink_ == nullptr || IsIconic(window_)) return;
    if (auto position = outerPosition(); position && lastPosition_ != *position) {
        lastPosition_ = *position;
        sink_->notify(runtime::window_event::Moved{*position});
    }
}

// WebView2 leaves the window to the program when a page's element goes full
// screen (WebKitGTK's enter-fullscreen / leave-fullscreen on Linux): the
// window takes its own borderless full screen, marked as the page's before
// the first report of it, so no geometry of it is taken for the window's own.
// A window already in its own full screen stays as it is.
void Win32NativeWindow::pageFullscreenChanged(bool on) {
    if (window_ == nullptr) return;
    if (on) {
        if (fullscreen_) return;
        pageFullscreen_ = true;
        if (!setFullscreen(true)) pageFullscreen_ = false;
        return;
    }
    if (pageFullscreen_) (void)setFullscreen(false);
}

void Win32NativeWindow::themeSettingChanged() {
    const runtime::Theme theme = readAppsTheme();
    if (theme == theme_) return;
    theme_ = theme;
    if (sink_ != nullptr) sink_->notify(runtime::window_event::ThemeChanged{theme});
}

LRESULT CALLBACK Win32NativeWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32NativeWindow*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self != nullptr) self->window_ = window;
    }
    auto* self = reinterpret_cast<Win32NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT Win32NativeWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == pageFullscreenMessage() && message != 0) {
        pageFullscreenChanged(wParam != FALSE);
        return 0;
    }
    switch (message) {
        case WM_NCCALCSIZE:
            if (!decorated_ && wParam != 0) {
                calculateFramelessClient(window_, reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam), fullscreen_);
                return 0;
            }
            break;
        case WM_NCHITTEST:
            if (auto hit = topBandHit(window_, POINT{static_cast<std::int16_t>(LOWORD(lParam)),
                                                     static_cast<std::int16_t>(HIWORD(lParam))},
                                      !decorated_, fullscreen_))
                return *hit;
            break;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const double scale = windowDpi(window_) / 96.0;
            auto scaled = [&](const runtime::LogicalSize& s) {
                return windowSizeFor({static_cast<LONG>(runtime::toPhysicalLength(s.width, scale)),
                                      static_cast<LONG>(runtime::toPhysicalLength(s.height, scale))});
            };
            if (minInner_ && !fullscreen_) {
                const SIZE min = scaled(*minInner_);
                info->ptMinTrackSize = {min.cx, min.cy};
            }
            if (maxInner_ && !fullscreen_) {
                const SIZE max = scaled(*maxInner_);
                if (maxInner_->width > 0) info->ptMaxTrackSize.x = max.cx;
                if (maxInner_->height > 0) info->ptMaxTrackSize.y = max.cy;
            }
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window_, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client,
                     background_ != nullptr ? background_ : GetSysColorBrush(COLOR_WINDOW));
            return 1;
        }
        case WM_SIZE:
            onSize(wParam);
            return 0;
        case WM_MOVE:
            onMove();
            return 0;
        case WM_ACTIVATE:
            if (sink_ != nullptr) sink_->notify(runtime::window_event::Focused{LOWORD(wParam) != WA_INACTIVE});
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            if (sink_ != nullptr) {
                if (auto size = clientSize())
                    sink_->notify(runtime::window_event::ScaleFactorChanged{LOWORD(wParam) / 96.0, *size});
            }
            return 0;
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) {
                PostMessageW(window_, WM_MOUSEMOVE, 0, lParam);
                // The system's move loop runs inside this call. Where none
                // runs (the button was up before the press was handled, and
                // Wine then sends no WM_EXITSIZEMOVE), the mark must not stay
                // set.
                const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
                dragging_ = false;
                return result;
            }
            break;
        case WM_EXITSIZEMOVE:
            if (dragging_) {
                dragging_ = false;
                POINT cursor{};
                GetCursorPos(&cursor);
                ScreenToClient(window_, &cursor);
                PostMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(cursor.x, cursor.y));
            }
            break;
        case WM_DESTROY:
            if (dropTarget_) dropTarget_->revoke();
            break;
        case WM_SETTINGCHANGE:
            // The light or dark app setting (GTK's settings and the desktop
            // portal's color-scheme on Linux).
            if (lParam != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet")
                themeSettingChanged();
            break;
        case WM_CLOSE:
            // Never destroyed here: the runtime's close-requested flow
            // decides, and destroys the window through destroy().
            if (sink_ != nullptr) sink_->closeRequested();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace marlo::win32
