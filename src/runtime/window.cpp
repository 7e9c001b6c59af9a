// The runtime's window: loop-thread checks, listeners, the reported size
// state, and the hand-over of native notifications to the shell.
#include "runtime/window.h"

#include <algorithm>
#include <utility>

#include "runtime/messages.h"

namespace marlo::runtime {

// Passes requests and queries to the native window on the loop thread and keeps its own record of
// the size state, which some queries read instead of asking the system. The constructor registers
// the window as the native side's sink, so reports come back through notify, stateChanged and
// closeRequested. Notifications go to the listeners and then to the host, while closing is posted
// to the event loop and run by the host. Listeners, web view and size state each have their own
// mutex, and the atomic destroyed_ flag shuts off requests, queries and reports once destroy() has
// begun.
Window::Window(Passkey, std::string label, std::shared_ptr<NativeWindow> native, std::shared_ptr<WebView> webView,
               WindowHost& host)
    : label_(std::move(label)), native_(std::move(native)), host_(host), webView_(std::move(webView)) {
    if (native_) native_->setSink(this);
}

Window::~Window() {
    // The shell destroys every window it registered; a window dropped without
    // that still detaches itself from the native side.
    if (native_) native_->setSink(nullptr);
}

std::shared_ptr<WebView> Window::webView() const {
    std::lock_guard lock(webViewMutex_);
    return webView_;
}

ListenerId Window::listen(WindowListener listener) {
    std::lock_guard lock(listenersMutex_);
    ListenerId id = nextListenerId_++;
    listeners_.emplace_back(id, std::make_shared<WindowListener>(std::move(listener)));
    return id;
}

void Window::unlisten(ListenerId id) {
    // Locals are destroyed in reverse order, so this must be declared before the lock guard. A
    // listener whose captures call back into this window on destruction would otherwise meet a
    // mutex that is still held.
    std::shared_ptr<WindowListener> removed;  // destroyed outside the lock
    std::lock_guard lock(listenersMutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& entry) { return entry.first == id; });
    if (it == listeners_.end()) return;
    removed = std::move(it->second);
    listeners_.erase(it);
}

bool Window::close() {
    // The posted task holds a strong reference, so the window outlives the wait in the queue even
    // if its other owners let go. This needs the window to be owned by a shared_ptr already.
    auto self = shared_from_this();
    return host_.gateway().post([self] {
        self->host_.runCloseRequested(self, true);
    });
}

bool Window::end() {
    auto self = shared_from_this();
    return host_.gateway().post([self] {
        self->host_.runCloseRequested(self, false);
    });
}

Result<void> Window::usable() const {
    // The thread is checked first, so an off-loop call on a destroyed window reports the thread
    // error. destroy() leaves native_ set, which is why the flag has to be tested as well as the
    // pointer.
    if (!host_.gateway().isLoopThread()) return fail(std::string(messages::kOffLoopThread));
    if (destroyed_.load() || !native_) return fail(std::string(messages::kWindowDestroyed));
    return {};
}

void Window::updateState(const std::function<void(WindowStateFlags&)>& change) {
    // The callback runs with stateMutex_ held, so it must not call anything that locks it again,
    // such as isMinimized(). Some callers use it only to read a flag.
    std::lock_guard lock(stateMutex_);
    change(state_);
}

// Requests that change the size state record the state they asked for at
// once: a query queued right after a request then sees its effect even when
// the system reports it later. The system's next notification has the last
// word.

Result<void> Window::hide() {
    if (auto ok = usable(); !ok) return ok;
    return native_->hide();
}

Result<void> Window::show() {
    if (auto ok = usable(); !ok) return ok;
    return native_->show();
}

Result<void> Window::minimize() {
    if (auto ok = usable(); !ok) return ok;
    auto result = native_->minimize();
    // The maximized flag stays as it was. After maximize() and then minimize() both flags are true
    // and isMaximized() answers false; unminimize() clears only minimized, so isMaximized()
    // answers true again, provided the system reports nothing different in between.
    if (result) updateState([](WindowStateFlags& s) { s.minimized = true; });
    return result;
}

Result<void> Window::unminimize() {
    if (auto ok = usable(); !ok) return ok;
    bool minimized = false;
    updateState([&](WindowStateFlags& s) { minimized = s.minimized; });
    if (!minimized) return {};
    auto result = native_->unminimize();
    if (result) updateState([](WindowStateFlags& s) { s.minimized = false; });
    return result;
}

Result<void> Window::maximize() {
    if (auto ok = usable(); !ok) return ok;
    auto result = native_->maximize();
    if (result) updateState([](WindowStateFlags& s) {
        s.maximized = true;
        s.minimized = false;
    });
    return result;
}

Result<void> Window::unmaximize() {
    if (auto ok = usable(); !ok) return ok;
    auto result = native_->unmaximize();
    if (result) updateState([](WindowStateFlags& s) {
        s.maximized = false;
        s.minimized = false;
    });
    return result;
}

Result<void> Window::setDecorations(bool decorated) {
    if (auto ok = usable(); !ok) return ok;
    return native_->setDecorations(decorated);
}

Result<void> Window::setPosition(PhysicalPosition position) {
    if (auto ok = usable(); !ok) return ok;
    return native_->setPosition(position);
}

Result<void> Window::setClientSize(PhysicalSize size) {
    if (auto ok = usable(); !ok) return ok;
    return native_->setClientSize(size);
}

Result<void> Window::setFullscreen(bool fullscreen) {
    if (auto ok = usable(); !ok) return ok;
    auto result = native_->setFullscreen(fullscreen);
    if (result) updateState([fullscreen](WindowStateFlags& s) { s.fullscreen = fullscreen; });
    return result;
}

Result<void> Window::setFocus() {
    if (auto ok = usable(); !ok) return ok;
    // Visibility is asked of the native window, whereas minimized comes from the recorded state. A
    // hidden or minimised window yields success without a focus request, so success doesn't prove
    // that focus moved.
    auto visible = native_->isVisible();
    if (!visible) return std::unexpected(visible.error());
    bool minimized = false;
    updateState([&](WindowStateFlags& s) { minimized = s.minimized; });
    if (!*visible || minimized) return {};
    return native_->setFocus();
}

Result<void> Window::beginMove() {
    if (auto ok = usable(); !ok) return ok;
    return native_->beginMove();
}

Result<PhysicalSize> Window::clientSize() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return native_->clientSize();
}

Result<PhysicalPosition> Window::outerPosition() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return native_->outerPosition();
}

Result<bool> Window::isMaximized() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(stateMutex_);
    return state_.maximized && !state_.minimized;
}

Result<bool> Window::isMinimized() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(stateMutex_);
    return state_.minimized;
}

Result<bool> Window::isFullscreen() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(stateMutex_);
    // When both flags are set, the full screen counts as the page's: fullscreen = true with
    // pageFullscreen = true gives false here and true from isPageFullscreen().
    return state_.fullscreen && !state_.pageFullscreen;
}

Result<bool> Window::isPageFullscreen() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    std::lock_guard lock(stateMutex_);
    return state_.pageFullscreen;
}

Result<bool> Window::isVisible() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return native_->isVisible();
}

Result<bool> Window::isDecorated() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return native_->isDecorated();
}

Result<double> Window::scaleFactor() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return native_->scaleFactor();
}

Result<std::vector<Monitor>> Window::monitors() const {
    if (auto ok = usable(); !ok) return std::unexpected(ok.error());
    return native_->monitors();
}

void Window::whenSettled(std::function<void()> done) {
    if (!done) return;
    if (!usable()) {
        // The callback still runs, synchronously on the calling thread, so a caller waiting for it
        // isn't left hanging when the window is unusable.
        done();
        return;
    }
    native_->whenSettled(std::move(done));
}

void Window::emit(const WindowEvent& event) {
    std::vector<std::shared_ptr<WindowListener>> snapshot;
    {
        std::lock_guard lock(listenersMutex_);
        // The snapshot shares ownership of the listeners. One removed during this pass is
        // therefore still called if its turn has not come, and one added during it first hears the
        // next event.
        snapshot.reserve(listeners_.size());
        for (const auto& entry : listeners_) snapshot.push_back(entry.second);
    }
    // Listeners run without the lock, so they may add or remove listeners.
    for (const auto& listener : snapshot) (*listener)(*this, event);
    host_.forwardWindowEvent(*this, event);
}

bool Window::destroy() {
    // The exchange lets exactly one call through to the teardown, and it raises the flag before
    // anything is released.
    if (destroyed_.exchange(true)) return false;
    std::shared_ptr<WebView> webView;
    {
        std::lock_guard lock(webViewMutex_);
        webView = std::move(webView_);
    }
    // The view is closed after the lock is dropped, and webView() already returns null by then.
    if (webView) webView->close();
    if (native_) {
        // Detaching comes before destruction so that the native window no longer holds this sink
        // while it is torn down.
        native_->setSink(nullptr);
        native_->destroy();
    }
    return true;
}

void Window::notify(const WindowEvent& event) {
    if (destroyed_.load()) return;
    emit(event);
}

void Window::stateChanged(WindowStateFlags flags) {
    if (destroyed_.load()) return;
    // The whole record is replaced, pageFullscreen included, so the native side must pass a
    // complete set of flags and not just the one that changed.
    updateState([flags](WindowStateFlags& s) { s = flags; });
}

void Window::closeRequested() {
    if (destroyed_.load()) return;
    // Going through close() queues the flow, so listeners don't run inside the native callback.
    close();
}

}  // namespace marlo::runtime
