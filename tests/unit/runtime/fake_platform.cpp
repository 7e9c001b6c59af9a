// Test doubles of the platform layer.
#include "fake_platform.h"

#include <algorithm>

#include "runtime/messages.h"

namespace marlo::testing {

using runtime::WindowFactory;

// Keeps a pointer to the queue, which must outlive run(). The hook just raises a flag and wakes
// the waiting loop; the tasks themselves run in run(), on its thread. With a preset error nothing
// is stored and no hook is set.
Result<void> FakePlatform::initialize(runtime::LoopQueue& queue) {
    if (initializeError) return std::unexpected(*initializeError);
    queue_ = &queue;
    initialized_ = true;
    queue.setWakeHook([this] {
        ++wakes_;
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    });
    return {};
}

// The callback comes before the error check, so a test sees the attempt even when it is made to
// fail.
Result<void> FakePlatform::openDisplay() {
    if (onOpenDisplay) onOpenDisplay();
    if (openDisplayError) return std::unexpected(*openDisplayError);
    return {};
}

// Calls ready first and then drains the queue once for each wake until stop() is called or a wait
// reaches the deadline. The deadline is fixed once, after ready returns, so later wakes don't
// extend it. Work posted during ready isn't lost, because the raised flag ends the first wait at
// once.
void FakePlatform::run(const std::function<void()>& ready) {
    ran_ = true;
    ready();
    const auto deadline = std::chrono::steady_clock::now() + runLimit;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            if (stopped_) break;
            // The predicate is checked before sleeping and again at the deadline, so false means
            // that neither a wake nor a stop had come by then.
            if (!cv_.wait_until(lock, deadline, [this] { return woken_ || stopped_; })) {
                timedOut_ = true;
                break;
            }
            // A stop wins over a wake that came with it: the queue isn't drained again.
            if (stopped_) break;
            // Cleared before draining, under the lock. A task posted during the drain raises the
            // flag again and gets another turn; clearing it afterwards could lose that wake.
            woken_ = false;
        }
        // The lock is released by now. Tasks may call stop() or post more work, and both take the
        // same mutex.
        queue_->drain();
    }
}

// Works from a drained task as well as from another thread. A stop made before or during ready
// holds too, since run() checks the flag before its first wait.
void FakePlatform::stop() {
    ++stopCalls_;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
}

// Logs the call with its arguments but matches failures by the name alone: "setPosition 100 50"
// fails if failing contains "setPosition". A call without a space is its own name. The entry is
// logged before the check, so failed calls appear too.
Result<void> FakeNativeWindow::record(std::string call) const {
    std::string name = call.substr(0, call.find(' '));
    calls.push_back(std::move(call));
    if (std::find(failing.begin(), failing.end(), name) != failing.end()) return fail(name + " failed");
    return {};
}

Result<void> FakeNativeWindow::hide() {
    auto r = record("hide");
    // State changes only when the call succeeds, so an injected failure leaves the old value
    // readable. The other setters follow the same rule.
    if (r) visible = false;
    return r;
}
Result<void> FakeNativeWindow::show() {
    auto r = record("show");
    if (r) visible = true;
    return r;
}
// These four are only logged. No state changes here and no event is raised.
Result<void> FakeNativeWindow::minimize() { return record("minimize"); }
Result<void> FakeNativeWindow::unminimize() { return record("unminimize"); }
Result<void> FakeNativeWindow::maximize() { return record("maximize"); }
Result<void> FakeNativeWindow::unmaximize() { return record("unmaximize"); }
Result<void> FakeNativeWindow::setDecorations(bool on) {
    auto r = record(std::string("setDecorations ") + (on ? "true" : "false"));
    if (r) decorated = on;
    return r;
}
Result<void> FakeNativeWindow::setPosition(runtime::PhysicalPosition to) {
    auto r = record("setPosition " + std::to_string(to.x) + " " + std::to_string(to.y));
    if (r) position = to;
    return r;
}
Result<void> FakeNativeWindow::setClientSize(runtime::PhysicalSize to) {
    auto r = record("setClientSize " + std::to_string(to.width) + " " + std::to_string(to.height));
    if (r) size = to;
    return r;
}
Result<void> FakeNativeWindow::setFullscreen(bool on) {
    return record(std::string("setFullscreen ") + (on ? "true" : "false"));
}
Result<void> FakeNativeWindow::setFocus() {
    auto r = record("setFocus");
    if (r) focused = true;
    return r;
}
Result<void> FakeNativeWindow::beginMove() { return record("beginMove"); }

// Reads go through record() too, so they show up in calls between the setters and can be made to
// fail by name.
Result<runtime::PhysicalSize> FakeNativeWindow::clientSize() const {
    if (auto r = record("clientSize"); !r) return std::unexpected(r.error());
    return size;
}
Result<runtime::PhysicalPosition> FakeNativeWindow::outerPosition() const {
    if (auto r = record("outerPosition"); !r) return std::unexpected(r.error());
    return position;
}
Result<bool> FakeNativeWindow::isVisible() const {
    if (auto r = record("isVisible"); !r) return std::unexpected(r.error());
    return visible;
}
Result<bool> FakeNativeWindow::isDecorated() const {
    if (auto r = record("isDecorated"); !r) return std::unexpected(r.error());
    return decorated;
}
Result<double> FakeNativeWindow::scaleFactor() const {
    if (auto r = record("scaleFactor"); !r) return std::unexpected(r.error());
    return scale;
}
Result<std::vector<runtime::Monitor>> FakeNativeWindow::monitors() const {
    if (auto r = record("monitors"); !r) return std::unexpected(r.error());
    return monitorList;
}
// Runs the callback at once unless the test defers it; then it waits for settle().
void FakeNativeWindow::whenSettled(std::function<void()> done) {
    if (deferSettling) {
        unsettled.push_back(std::move(done));
    } else {
        done();
    }
}
void FakeNativeWindow::settle() {
    // The list is moved out before the callbacks run. One that calls whenSettled() again is then
    // queued for the next settle() and doesn't alter the list being walked.
    auto pending = std::move(unsettled);
    unsettled.clear();
    for (auto& done : pending) done();
}
// Logged without record(), so listing "destroy" in failing has no effect.
void FakeNativeWindow::destroy() {
    calls.push_back("destroy");
    destroyed = true;
}

Result<WindowFactory::Created> FakeWindowFactory::create(const runtime::WindowOptions& window,
                                                          runtime::WebViewOptions webView) {
    if (createError) return std::unexpected(*createError);
    auto native = std::make_shared<FakeNativeWindow>();
    auto view = std::make_shared<FakeWebView>();
    view->options = std::move(webView);
    // The factory shares ownership of both doubles with the caller, so a test can still inspect
    // them after the caller lets go. A preset error leaves this list untouched.
    made.push_back({window, native, view});
    return Created{native, view};
}

// Gives every commit a new id, even for the same address, so a reload makes the previous
// document's id stale.
const runtime::PageDocument& FakeWebView::commit(std::string address) {
    document = runtime::PageDocument{nextDocument_++, std::move(address)};
    return *document;
}

// Plays a message sent by the page, carrying the current document and its address. The handler
// runs before this returns. The result is false if the view is closed, has no document yet or has
// no handler.
bool FakeWebView::post(std::string text) {
    if (closed || !document || !options.onMessage) return false;
    options.onMessage(runtime::PageMessage{std::move(text), *document, document->address, 0, nullptr});
    return true;
}

Result<void> FakeWebView::evaluateScript(const std::string& script) {
    if (closed) return fail(std::string(runtime::messages::kWebViewClosed));
    scripts.push_back(script);
    // Grows in step with scripts, so equal indexes belong together. A 0 marks a script run before
    // any document was committed.
    scriptDocuments.push_back(document ? document->id : 0);
    return {};
}

Result<void> FakeWebView::evaluateScriptIn(std::uint64_t documentId, const std::string& script) {
    if (closed) return fail(std::string(runtime::messages::kWebViewClosed));
    // The id must be that of the current document. After a second commit(), a script meant for the
    // first is refused and not logged.
    if (!document || document->id != documentId) return fail(std::string(runtime::messages::kDocumentGone));
    return evaluateScript(script);
}

std::optional<runtime::PageDocument> FakeWebView::currentDocument() const {
    if (closed) return std::nullopt;
    return document;
}

Result<void> FakeWebView::navigate(const std::string& target) {
    if (closed) return fail(std::string(runtime::messages::kWebViewClosed));
    // Records the target only. The current document stays until the test calls commit(), so the
    // time between the two can be tested.
    navigatedTo = target;
    return {};
}

}  // namespace marlo::testing
