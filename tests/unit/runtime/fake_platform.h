// Test doubles of the platform layer: a loop driven by a condition variable,
// a native window that records requests and lets a test play the system's
// notifications, a web view that records scripts and lets a test play the
// page (commits, messages), and a window factory that makes both. Shared by the unit
// tests of every module that runs against the shell (link
// marlo_runtime_testing, include "fake_platform.h").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform.h"
#include "runtime/shell.h"
#include "runtime/window.h"

namespace marlo::testing {

class FakeNativeWindow;
class FakeWebView;

// Records what it was asked to build and builds fakes.
class FakeWindowFactory final : public runtime::WindowFactory {
public:
    struct Made {
        runtime::WindowOptions window;
        std::shared_ptr<FakeNativeWindow> native;
        std::shared_ptr<FakeWebView> webView;
    };
    std::vector<Made> made;
    // What create() answers instead of building; success by default.
    std::optional<Error> createError;

    Result<Created> create(const runtime::WindowOptions& window, runtime::WebViewOptions webView) override;
};

class FakePlatform final : public runtime::Platform {
public:
    FakeWindowFactory factory;
    runtime::PlatformFacts platformFacts{"fake-os", "/", ":", std::nullopt, std::nullopt, std::nullopt};

    // What initialize() answers; success by default.
    std::optional<Error> initializeError;
    // What openDisplay() answers; success by default. Called when it runs.
    std::optional<Error> openDisplayError;
    std::function<void()> onOpenDisplay;
    // A run that has not stopped after this long gives up and returns, so a
    // broken flow fails the test instead of hanging it.
    std::chrono::milliseconds runLimit{5000};

    Result<void> initialize(runtime::LoopQueue& queue) override;
    Result<void> openDisplay() override;
    void run(const std::function<void()>& ready) override;
    void stop() override;
    runtime::WindowFactory& windowFactory() override { return factory; }
    const runtime::PlatformFacts& facts() const override { return platformFacts; }

    bool initialized() const { return initialized_; }
    bool ran() const { return ran_; }
    bool timedOut() const { return timedOut_; }
    int stopCalls() const { return stopCalls_; }
    int wakeCount() const { return wakes_.load(); }

private:
    runtime::LoopQueue* queue_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool stopped_ = false;
    bool initialized_ = false;
    bool ran_ = false;
    bool timedOut_ = false;
    int stopCalls_ = 0;
    std::atomic<int> wakes_{0};
};

class FakeNativeWindow final : public runtime::NativeWindow {
public:
    // Every request and query by name, in call order ("maximize",
    // "setPosition 10 20", "clientSize"...).
    mutable std::vector<std::string> calls;
    // Names of operations that fail with "<name> failed".
    std::vector<std::string> failing;

    runtime::PhysicalSize size{1280, 820};
    runtime::PhysicalPosition position{0, 0};
    bool visible = true;
    bool decorated = false;
    bool focused = false;
    double scale = 1.0;
    std::vector<runtime::Monitor> monitorList{
        {"fake-0", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0, true}};
    bool destroyed = false;
    // When set, whenSettled() keeps its callbacks until settle() runs them,
    // as a window manager that answers later would.
    bool deferSettling = false;
    std::vector<std::function<void()>> unsettled;
    void settle();

    // Plays the system: the sink the runtime attached (null when detached).
    runtime::NativeWindowSink* sink() const { return sink_; }

    void setSink(runtime::NativeWindowSink* sink) override { sink_ = sink; }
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
    Result<runtime::PhysicalSize> clientSize() const override;
    Result<runtime::PhysicalPosition> outerPosition() const override;
    Result<bool> isVisible() const override;
    Result<bool> isDecorated() const override;
    Result<double> scaleFactor() const override;
    Result<std::vector<runtime::Monitor>> monitors() const override;
    void whenSettled(std::function<void()> done) override;
    void destroy() override;

private:
    Result<void> record(std::string call) const;
    runtime::NativeWindowSink* sink_ = nullptr;
};

class FakeWebView final : public runtime::WebView {
public:
    // What the view was built with (scripts, handler, schemes).
    runtime::WebViewOptions options;
    // Scripts run, in order, with the document they ran in.
    std::vector<std::string> scripts;
    std::vector<std::uint64_t> scriptDocuments;
    std::optional<runtime::PageDocument> document;
    std::string navigatedTo;
    bool closed = false;

    // Plays the engine: a new top-level document at `address` (a fresh id).
    const runtime::PageDocument& commit(std::string address);
    // Plays the page: the current document posts `text`. False when the view
    // has no handler, no document or is closed.
    bool post(std::string text);

    Result<void> evaluateScript(const std::string& script) override;
    Result<void> evaluateScriptIn(std::uint64_t documentId, const std::string& script) override;
    std::optional<runtime::PageDocument> currentDocument() const override;
    Result<void> navigate(const std::string& target) override;
    void close() override { closed = true; }

private:
    std::uint64_t nextDocument_ = 1;
};

}  // namespace marlo::testing
