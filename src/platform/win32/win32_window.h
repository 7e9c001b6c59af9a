// The native window on Windows: a top-level window built from a
// WindowOptions, carrying out the runtime's requests with the system's own
// calls (ShowWindow, SetWindowPos, the caption press for a move) and
// reporting what the system tells it (WM_MOVE, WM_SIZE, WM_ACTIVATE,
// WM_DPICHANGED, WM_CLOSE). A window without a native frame keeps
// WS_THICKFRAME and gets its resize edges from win32_frameless_edges.
// Loop thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_drop_target.h"
#include "runtime/window.h"
#include "runtime/window_options.h"

namespace marlo::win32 {

class Win32NativeWindow final : public runtime::NativeWindow {
public:
    // Builds the window: title, frame or none, the inner and minimum size
    // scaled for the primary monitor, the position computed before creation
    // (centred on the primary monitor's work area when asked), the
    // background colour and the icon; then shows and focuses it as its
    // `WindowOptions` asks.
    static Result<std::shared_ptr<Win32NativeWindow>> create(const runtime::WindowOptions& options);

    ~Win32NativeWindow() override;
    Win32NativeWindow(const Win32NativeWindow&) = delete;
    Win32NativeWindow& operator=(const Win32NativeWindow&) = delete;

    // The window's handle, for the web view to put itself in; null once
    // destroyed.
    HWND handle() const { return window_; }

    void setSink(runtime::NativeWindowSink* sink) override { sink_ = sink; }
    // The window's file-drop target; null when the system refused it.
    Win32DropTarget* dropTarget() const { return dropTarget_.get(); }
    Result<void> hide() override;
    Result<void> show() override;
    Result<void> minimize() override;
    Result<void> unminimize() override;
    Result<void> maximize() override;
    Result<void> unmaximize() override;
    Result<void> setDecorations(bool decorated) override;
    Result<void> setPosition(runtime::PhysicalPosition position) override;
    Result<void> setClientSize(runtime::PhysicalSize size) override;
    Result<void> setFullscreen(bool fullscreen) override;
    Result<void> setFocus() override;
    Result<void> beginMove() override;
    // The dragging mark: set when beginMove() hands the window to the
    // system's move loop, cleared when that loop ends.
    bool isDragging() const { return dragging_; }
    Result<runtime::PhysicalSize> clientSize() const override;
    Result<runtime::PhysicalPosition> outerPosition() const override;
    Result<bool> isVisible() const override;
    Result<bool> isDecorated() const override;
    Result<double> scaleFactor() const override;
    Result<std::vector<runtime::Monitor>> monitors() const override;
    void destroy() override;

private:
    Win32NativeWindow() = default;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    Result<void> alive() const;
    // The window size that holds a client area of `client` at the present
    // DPI and frame.
    SIZE windowSizeFor(SIZE client) const;
    void onSize(WPARAM kind);
    void onMove();
    void reportState(bool maximized, bool minimized);
    // The engine's ContainsFullScreenElement (win32_page_fullscreen).
    void pageFullscreenChanged(bool on);
    // WM_SETTINGCHANGE "ImmersiveColorSet": the app setting read again.
    void themeSettingChanged();

    HWND window_ = nullptr;
    runtime::NativeWindowSink* sink_ = nullptr;
    bool decorated_ = true;
    bool resizable_ = true;
    bool fullscreen_ = false;
    // The full screen was entered for a page's element, not by a request of
    // the program's; it ends when the page leaves it or the program asks.
    bool pageFullscreen_ = false;
    bool dragging_ = false;
    // The system's light or dark app setting as last reported.
    runtime::Theme theme_ = runtime::Theme::Light;
    // Logical minimum and maximum inner sizes, scaled by the window's DPI
    // when the system asks (WM_GETMINMAXINFO).
    std::optional<runtime::LogicalSize> minInner_;
    std::optional<runtime::LogicalSize> maxInner_;
    HBRUSH background_ = nullptr;
    HICON icon_ = nullptr;
    // The shell's own drop target for files (win32_drop_target.h).
    ComRef<Win32DropTarget> dropTarget_;
    // What full screen replaced, restored when it ends.
    LONG_PTR styleBeforeFullscreen_ = 0;
    WINDOWPLACEMENT placementBeforeFullscreen_{};
    std::optional<runtime::PhysicalPosition> lastPosition_;
    std::optional<runtime::PhysicalSize> lastSize_;
    std::optional<runtime::WindowStateFlags> lastState_;
};

}  // namespace marlo::win32
