// A page's element full screen on Windows, under Wine, with the web view on
// the recording double of the engine (which stands beside this executable as
// WebView2Loader.dll): the engine's ContainsFullScreenElementChanged takes
// the window full screen and back, as the page's full screen, and the
// window-state service keeps the placement from before.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_metrics.h"
#include "platform/win32/win32_webview2.h"
#include "platform/win32/win32_window.h"
#include "runtime/shell.h"
#include "services/window_state_service.h"
#include "webview2_double_control.h"
#include "win32_test_support.h"

namespace marlo::win32 {
namespace {

using namespace std::chrono_literals;
using namespace marlo::win32::testing;

// The window-state file kept in memory: the service reads nothing at set-up.
class MemoryStore final : public runtime::FileStore {
public:
    // The size limit is ignored. An unknown path is an error, not an empty string, so a new store
    // behaves like a folder without a saved state.
    Result<std::string> read(const std::filesystem::path& file, std::size_t) override {
        std::lock_guard lock(mutex_);
        auto it = files_.find(file.string());
        if (it == files_.end()) return fail("no such file");
        return it->second;
    }
    // Creates the entry or overwrites the whole of it, and reports success in either case.
    Result<void> replace(const std::filesystem::path& file, std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        files_[file.string()] = std::string(bytes);
        return {};
    }

private:
    // Guards files_. Both methods hold it to their end, and read copies the text out while it is
    // still locked.
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

// Exact to the pixel, with no tolerance, so one remaining border pixel makes a full-screen check
// fail.
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints edges, not a size: a window of 800 by 600 at 120,90 reads {120,90,920,690}.
std::string describe(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

RECT monitorOf(HWND window) {
    MONITORINFO info{};
    // GetMonitorInfoW reads the size first and fails if it is not set.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    // The whole monitor, not rcWork, since full screen also covers the taskbar's area.
    return info.rcMonitor;
}

// Each test gets a new shell, store and window, while the double is shared by the process. Members
// are destroyed in reverse order, so window_ lets go of its window before shell_ goes.
class PageFullscreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = &theDouble();
        // The double outlives a single test, so it is reset before anything here can call it.
        d_->reset();
        services::WindowStateSettings settings;
        settings.folder = std::filesystem::path(L"C:\\state");
        settings.storage = std::make_shared<MemoryStore>();
        runtime::Builder builder;
        // The service has to be registered before build, so that it is already there when
        // addWindow brings in "main".
        builder.service(services::windowStateService(settings));
        auto built = builder.build(std::make_unique<Win32Platform>());
        ASSERT_TRUE(built) << built.error().message;
        shell_ = std::move(*built);

        runtime::WindowOptions options;
        options.label = "main";
        options.title = "Marlocasters test";
        options.innerSize = {800, 600};
        options.position = runtime::LogicalPosition{120, 90};
        auto native = Win32NativeWindow::create(options);
        ASSERT_TRUE(native) << native.error().message;
        // The view is created inside this window, so the handle is needed before the shell knows
        // of either.
        hwnd_ = (*native)->handle();
        auto view = Win32WebView2::create(hwnd_, runtime::WebViewOptions{});
        ASSERT_TRUE(view) << view.error().message;
        auto window = shell_->addWindow("main", *native, *view);
        ASSERT_TRUE(window) << window.error().message;
        window_ = *window;
        // Showing the window and its first moves go through messages. The extra 300 ms let them
        // settle, so that the tests measure a placement at rest.
        ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(hwnd_) != 0; }));
        pumpFor(300ms);
    }

    // The record of "main" as the service holds it now.
    services::WindowStateRecord record() {
        auto context = shell_->state().tryGet<services::WindowStateContext>();
        EXPECT_TRUE(context);
        if (!context) return {};
        // The lambda returns a copy, so the caller compares a fixed value and not the live record.
        // A missing "main" is inserted with default values rather than reported, and shows up as a
        // mismatch in the test.
        return context->cache.with([](services::PlacementMap& records) { return records["main"]; });
    }

    const Double* d_ = nullptr;
    std::unique_ptr<runtime::Shell> shell_;
    std::shared_ptr<runtime::Window> window_;
    HWND hwnd_ = nullptr;
};

TEST_F(PageFullscreenTest, ThePagesElementFillsTheMonitorWithoutAFrameAndLeavesThePlacementAsItWas) {
    // A log with entries shows that the view really runs on the double.
    ASSERT_NE(d_->log(), std::string());
    const RECT before = windowRect(hwnd_);
    const LONG_PTR styleBefore = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    // Checked first, because the later test for a missing frame would prove nothing on a window
    // that had none.
    ASSERT_TRUE(styleBefore & WS_CAPTION);
    const services::WindowStateRecord remembered = record();
    ASSERT_EQ(remembered.x, before.left);
    ASSERT_EQ(remembered.y, before.top);
    ASSERT_EQ(remembered.width, 800u);

    ASSERT_EQ(d_->containsFullScreen(TRUE), 1) << "the web view listens to ContainsFullScreenElementChanged";
    pumpFor(300ms);
    const RECT monitor = monitorOf(hwnd_);
    EXPECT_TRUE(sameRect(windowRect(hwnd_), monitor)) << describe(windowRect(hwnd_)) << " " << describe(monitor);
    // A client area as large as the window itself means that no border or title bar takes any
    // space.
    EXPECT_TRUE(sameRect(clientScreenRect(hwnd_), monitor)) << describe(clientScreenRect(hwnd_));
    EXPECT_EQ(GetWindowLongPtrW(hwnd_, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_TRUE(window_->isPageFullscreen().value());
    EXPECT_FALSE(window_->isFullscreen().value()) << "the page's full screen is not the window's own";
    EXPECT_NE(std::string(d_->log()).find("get_ContainsFullScreenElement"), std::string::npos);
    // Neither the moves and sizes of the full screen nor a snapshot now
    // change what the service remembers.
    EXPECT_EQ(record(), remembered);
    // Starts from the remembered values, so a snapshot that took over the monitor's size or
    // position would show as a difference.
    services::WindowStateRecord snapshot = remembered;
    ASSERT_TRUE(services::updateRecord(snapshot, *window_, services::StateFlags::all()));
    EXPECT_EQ(snapshot, remembered);

    ASSERT_EQ(d_->containsFullScreen(FALSE), 1);
    pumpFor(300ms);
    EXPECT_TRUE(sameRect(windowRect(hwnd_), before)) << describe(windowRect(hwnd_)) << " " << describe(before);
    // The whole style is compared, not just the frame bits, so other style bits lost on the way
    // back are found too.
    EXPECT_EQ(GetWindowLongPtrW(hwnd_, GWL_STYLE), styleBefore);
    EXPECT_FALSE(window_->isPageFullscreen().value());
    EXPECT_FALSE(window_->isFullscreen().value());
    EXPECT_EQ(record(), remembered);
}

TEST_F(PageFullscreenTest, TheWindowsOwnFullScreenIsNotEndedByThePage) {
    ASSERT_TRUE(window_->setFullscreen(true));
    pumpFor(300ms);
    // Must hold before the page's event is raised, or the checks below would not concern a window
    // already full screen by its own choice.
    ASSERT_TRUE(window_->isFullscreen().value());
    ASSERT_EQ(d_->containsFullScreen(TRUE), 1);
    pumpFor(200ms);
    // The page's request does not take over a full screen that is already the window's own, so
    // there is nothing for the page to undo.
    EXPECT_FALSE(window_->isPageFullscreen().value());
    ASSERT_EQ(d_->containsFullScreen(FALSE), 1);
    pumpFor(200ms);
    // The page's leaving must change neither the state nor the rectangle: the window still fills
    // the monitor.
    EXPECT_TRUE(window_->isFullscreen().value());
    EXPECT_TRUE(sameRect(windowRect(hwnd_), monitorOf(hwnd_)));
}

}  // namespace
}  // namespace marlo::win32
