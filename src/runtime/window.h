// A shell window as the commands, the services and the bridge use it.
//
// `Window` is the runtime's own object: it keeps the label, the listeners,
// the size state reported by the system and the web view, and it checks that
// native work happens on the event-loop thread. The native window behind it is
// a `NativeWindow` supplied by the platform (GTK on Linux, Win32 on Windows),
// which does the work and reports what the system tells it through a
// `NativeWindowSink`.
//
// Every size and position here is in physical pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "runtime/error.h"
#include "runtime/event_loop.h"
#include "runtime/geometry.h"
#include "runtime/webview.h"

namespace marlo::runtime {

class Window;

// A one-shot veto channel. Copies share one state: any holder may veto, and
// the party that raised the notification reads the outcome once every
// listener has run. A veto that arrives after that is ignored.
class Veto {
public:
    Veto() : state_(std::make_shared<std::atomic<bool>>(false)) {}
    void veto() const { state_->store(true); }
    bool vetoed() const { return state_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

enum class DragDropKind { Enter, Over, Drop, Leave };

// Notifications a window raises, in the order the system reports them.
namespace window_event {
struct Moved {
    PhysicalPosition position;  // new outer position
};
struct Resized {
    PhysicalSize size;  // new client-area size
};
struct CloseRequested {
    Veto veto;  // vetoing keeps the window open
    // False when the window is being ended (Window::end): listeners still
    // hear of the close, so they can record what they need, but a veto is
    // ignored and no one should hand the decision to a page.
    bool vetoable = true;
};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scaleFactor = 1.0;
    PhysicalSize clientSize;
};
struct ThemeChanged {
    Theme theme = Theme::Light;
};
struct DragDrop {
    DragDropKind kind = DragDropKind::Enter;
    std::vector<std::string> paths;  // Enter and Drop only
    PhysicalPosition position;       // client-area coordinates; not for Leave
};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested,
                                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                                 window_event::ThemeChanged, window_event::DragDrop>;

// Called on the loop thread with the window and the notification.
using WindowListener = std::function<void(Window&, const WindowEvent&)>;
using ListenerId = std::uint64_t;

// The size state as the system last reported it (or as the latest request
// set it, until the system reports otherwise).
struct WindowStateFlags {
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    // The engine made the window fill the screen for a page's element (a
    // video's fullscreen button, element.requestFullscreen()); the page
    // leaves it (Escape, exitFullscreen). Set from the engine's request until
    // the window is out of that full screen again; `fullscreen` may say
    // either meanwhile, as the system reports it.
    bool pageFullscreen = false;
    friend bool operator==(const WindowStateFlags&, const WindowStateFlags&) = default;
};

// What a native window reports to the runtime. Called on the loop thread only.
class NativeWindowSink {
public:
    virtual ~NativeWindowSink() = default;
    // Moved, Resized, Focused, ScaleFactorChanged, ThemeChanged, DragDrop.
    // (CloseRequested and Destroyed are raised by the runtime itself.)
    virtual void notify(const WindowEvent& event) = 0;
    // The system changed the maximised, minimised or full-screen state.
    virtual void stateChanged(WindowStateFlags flags) = 0;
    // The user or the system asked to close the window (the close button,
    // Alt+F4, the window manager): the runtime runs the close-requested flow.
    virtual void closeRequested() = 0;
};

// The platform's window. Every method runs on the loop thread only; the
// runtime's `Window` guarantees that. Requests return once the system has
// been asked; their effect may be reported later through the sink.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    // Where to report notifications; null detaches. Set by the shell when the
    // window is registered.
    virtual void setSink(NativeWindowSink* sink) = 0;

    virtual Result<void> hide() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> minimize() = 0;
    // Restores a minimised window (the system's restore command).
    virtual Result<void> unminimize() = 0;
    // Maximises, leaving the minimised state first when needed.
    virtual Result<void> maximize() = 0;
    // Restores a maximised window to its normal placement.
    virtual Result<void> unmaximize() = 0;
    virtual Result<void> setDecorations(bool decorated) = 0;
    // Moves the window's outer (top-left) corner.
    virtual Result<void> setPosition(PhysicalPosition position) = 0;
    virtual Result<void> setClientSize(PhysicalSize size) = 0;
    // Borderless full screen on the window's current monitor, or back.
    virtual Result<void> setFullscreen(bool fullscreen) = 0;
    // Brings the window to the foreground with the keyboard focus.
    virtual Result<void> setFocus() = 0;
    // Hands the window to the system's interactive move, following the
    // pointer until the primary button is released.
    virtual Result<void> beginMove() = 0;

    virtual Result<PhysicalSize> clientSize() const = 0;
    virtual Result<PhysicalPosition> outerPosition() const = 0;
    virtual Result<bool> isVisible() const = 0;
    virtual Result<bool> isDecorated() const = 0;
    virtual Result<double> scaleFactor() const = 0;
    virtual Result<std::vector<Monitor>> monitors() const = 0;

    // Calls `done` once the system has carried out the requests made so far
    // (or has had a bounded time to), after the notifications they cause
    // have been reported. At once where requests take effect before they
    // return; later where the window manager answers asynchronously (X11).
    virtual void whenSettled(std::function<void()> done) { done(); }

    // Destroys the native window (and the widgets it holds). No notification
    // is reported afterwards. Called once, by the shell.
    virtual void destroy() = 0;
};

// Internal: what a window needs of the shell that owns it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual EventLoopGateway& gateway() = 0;
    // Loop thread. Runs the close-requested flow for `window`; when not
    // `vetoable`, the window is destroyed whatever the listeners say.
    virtual void runCloseRequested(const std::shared_ptr<Window>& window, bool vetoable) = 0;
    // Loop thread. Passes a notification of `window` on as a run event.
    virtual void forwardWindowEvent(Window& window, const WindowEvent& event) = 0;
};

class Window final : public std::enable_shared_from_this<Window>, private NativeWindowSink {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Made by the shell when a window is registered (Shell::addWindow).
    Window(Passkey, std::string label, std::shared_ptr<NativeWindow> native, std::shared_ptr<WebView> webView,
           WindowHost& host);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- Any thread ----

    const std::string& label() const { return label_; }
    // The web view the window hosts; null when it has none or it is closed.
    std::shared_ptr<WebView> webView() const;
    bool isDestroyed() const { return destroyed_.load(); }

    // Adds a listener for this window's notifications; listeners run in the
    // order they were added.
    ListenerId listen(WindowListener listener);
    void unlisten(ListenerId id);

    // Starts the close-requested flow. Always queued to the event loop, also
    // when called on the loop thread. False when the loop has ended.
    bool close();
    // Ends the window: queued like close(), and its listeners hear the same
    // close-requested notification (marked not vetoable), but no veto keeps
    // the window open. For the native side only: the answer of a page that
    // was handed a close and now asks for it, so a listening page can never
    // lock its window open. False when the loop has ended.
    bool end();

    // ---- Loop thread only ----
    // Each fails with messages::kOffLoopThread elsewhere and with
    // messages::kWindowDestroyed once the window is gone.

    Result<void> hide();
    Result<void> show();
    Result<void> minimize();
    // Only a minimised window is restored; otherwise nothing changes.
    Result<void> unminimize();
    Result<void> maximize();
    Result<void> unmaximize();
    Result<void> setDecorations(bool decorated);
    Result<void> setPosition(PhysicalPosition position);
    Result<void> setClientSize(PhysicalSize size);
    Result<void> setFullscreen(bool fullscreen);
    // Only a shown window that is not minimised takes the focus; otherwise
    // nothing changes.
    Result<void> setFocus();
    Result<void> beginMove();

    Result<PhysicalSize> clientSize() const;
    Result<PhysicalPosition> outerPosition() const;
    // Follows the latest size-state notification; a minimised window reports
    // not maximised, also when it was maximised before.
    Result<bool> isMaximized() const;
    Result<bool> isMinimized() const;
    // The window's own full screen (setFullscreen, or the system's), not the
    // one the engine entered for a page's element.
    Result<bool> isFullscreen() const;
    // Whether the window fills the screen for a page's element.
    Result<bool> isPageFullscreen() const;
    Result<bool> isVisible() const;
    Result<bool> isDecorated() const;
    Result<double> scaleFactor() const;
    Result<std::vector<Monitor>> monitors() const;
    // Runs `done` on the loop thread once the requests made so far have been
    // carried out (NativeWindow::whenSettled); at once when the window is
    // gone or the call is off the loop thread.
    void whenSettled(std::function<void()> done);

    // ---- Shell only (loop thread) ----

    // Calls every listener with `event`, then forwards it as a run event.
    void emit(const WindowEvent& event);
    // Marks the window destroyed and releases its native window and web view.
    // Returns false when it already was.
    bool destroy();

private:
    // NativeWindowSink
    void notify(const WindowEvent& event) override;
    void stateChanged(WindowStateFlags flags) override;
    void closeRequested() override;

    Result<void> usable() const;
    void updateState(const std::function<void(WindowStateFlags&)>& change);

    const std::string label_;
    std::shared_ptr<NativeWindow> native_;
    WindowHost& host_;
    std::atomic<bool> destroyed_{false};

    mutable std::mutex webViewMutex_;
    std::shared_ptr<WebView> webView_;

    mutable std::mutex listenersMutex_;
    std::vector<std::pair<ListenerId, std::shared_ptr<WindowListener>>> listeners_;
    ListenerId nextListenerId_ = 1;

    // The window's own state lock: the size state as last reported.
    mutable std::mutex stateMutex_;
    WindowStateFlags state_;

    friend class Shell;
};

}  // namespace marlo::runtime
