// The GTK window and main loop on a real X server with openbox (run through
// with_desktop.sh): placement, painting, the size state the window manager
// reports, notifications, the close flow and the loop's wake-ups.
#include "platform/gtk/gtk_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_event_loop.h"
#include "runtime/shell.h"

namespace marlo::gtk {
namespace {

using namespace std::chrono_literals;

// The tests lean on these numbers: 1280 x 820 gives the centred position and the restored size,
// 900 x 600 is the floor for resizing, and the opaque background is the colour read back from the
// screen.
runtime::WindowOptions mainOptions() {
    runtime::WindowOptions options;
    options.label = "main";
    options.title = "Marlocasters test";
    options.innerSize = {1280, 820};
    options.minInnerSize = runtime::LogicalSize{900, 600};
    options.centre = true;
    options.decorated = false;
    options.background = runtime::Rgba{225, 29, 72, 255};
    return options;
}

// Holds a shell built on the real GTK platform and the native window of the last open(). Tests act
// through the runtime window and use the native one to look at GTK's own state.
class GtkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "needs an X server: run through tests/unit/gtk/with_desktop.sh";
        // The shell is built but not run here, so nothing turns the main loop except pumpUntil.
        auto built = runtime::Builder().build(std::make_unique<GtkPlatform>());
        ASSERT_TRUE(built) << built.error().message;
        shell = std::move(*built);
    }

    // Turns the main loop (this thread is the loop thread) until `done` holds.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
        // The limit is only looked at between iterations, after the condition, so a condition that
        // has just come true wins over an expired deadline.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The iteration doesn't block. Without the short sleep an idle loop would spin until
            // the window manager answers.
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Creates the native window, registers it with the shell under its label and waits until it is
    // mapped. It returns null if either of the first two steps fails, so callers assert on the
    // result before using it.
    std::shared_ptr<runtime::Window> open(const runtime::WindowOptions& options) {
        auto created = GtkNativeWindow::create(options);
        EXPECT_TRUE(created) << created.error().message;
        if (!created) return nullptr;
        native = *created;
        auto window = shell->addWindow(options.label, native, nullptr);
        EXPECT_TRUE(window) << window.error().message;
        if (!window) return nullptr;
        EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(native->gtkWindow())); }));
        return *window;
    }

    std::unique_ptr<runtime::Shell> shell;
    std::shared_ptr<GtkNativeWindow> native;
};

// Centring on the 1920 x 1080 screen gives (1920 - 1280) / 2 = 320 and (1080 - 820) / 2 = 130.
// Position, focus and painting arrive asynchronously and are waited for.
TEST_F(GtkWindowTest, OpensCentredBorderlessAtItsSizeAndPaintsItsBackground) {
    auto window = open(mainOptions());
    ASSERT_TRUE(window);
    // openbox has no panel here: the work area is the whole 1920x1080 screen.
    EXPECT_TRUE(pumpUntil([&] { return window->outerPosition() == runtime::PhysicalPosition{320, 130}; }))
        << window->outerPosition()->x << "," << window->outerPosition()->y;
    EXPECT_EQ(window->clientSize().value(), (runtime::PhysicalSize{1280, 820}));
    EXPECT_FALSE(window->isDecorated().value());
    EXPECT_TRUE(window->isVisible().value());
    EXPECT_FALSE(window->isMaximized().value());
    EXPECT_TRUE(pumpUntil([&] { return gtk_window_is_active(native->gtkWindow()) == TRUE; }))
        << "the new window has the focus";

    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(native->gtkWindow()));
    GdkPixbuf* shot = nullptr;
    // Polls one pixel in the middle of the client area (1280 / 2, 820 / 2), because the window can
    // be mapped before its first paint.
    ASSERT_TRUE(pumpUntil([&] {
        // Each try drops the previous grab before taking a new one, so just the last is left to
        // release after the loop.
        if (shot) g_object_unref(shot);
        shot = gdk_pixbuf_get_from_window(gdkWindow, 640, 410, 1, 1);
        if (!shot) return false;
        const guchar* p = gdk_pixbuf_read_pixels(shot);
        return p[0] == 225 && p[1] == 29 && p[2] == 72;
    })) << "the client area is not crimson";
    g_object_unref(shot);

    auto monitors = window->monitors().value();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (runtime::PhysicalRect{{0, 0}, {1920, 1080}}));
    EXPECT_TRUE(monitors[0].primary);
}

TEST_F(GtkWindowTest, TheSizeStateFollowsTheWindowManager) {
    auto window = open(mainOptions());
    ASSERT_TRUE(window);
    std::vector<runtime::PhysicalSize> sizes;
    // Collects the sizes from Resized events, so the test can check that a change is reported as
    // well as readable through clientSize().
    window->listen([&](runtime::Window&, const runtime::WindowEvent& e) {
        if (auto* r = std::get_if<runtime::window_event::Resized>(&e)) sizes.push_back(r->size);
    });
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(native->gtkWindow()));
    // This is the state GDK has received from the window manager, kept apart from what the window
    // object answers.
    auto wmState = [&] { return gdk_window_get_state(gdkWindow); };

    ASSERT_TRUE(window->maximize());
    // Asked before the loop has turned: the window must answer true from the request on, and still
    // do so once the window manager has confirmed it.
    EXPECT_TRUE(window->isMaximized().value());
    ASSERT_TRUE(pumpUntil([&] { return (wmState() & GDK_WINDOW_STATE_MAXIMIZED) != 0; }));
    ASSERT_TRUE(pumpUntil([&] { return window->clientSize() == runtime::PhysicalSize{1920, 1080}; }));
    ASSERT_TRUE(pumpUntil([&] { return !sizes.empty() && sizes.back() == runtime::PhysicalSize{1920, 1080}; }));
    EXPECT_TRUE(window->isMaximized().value());

    ASSERT_TRUE(window->minimize());
    ASSERT_TRUE(pumpUntil([&] { return (wmState() & GDK_WINDOW_STATE_ICONIFIED) != 0; }));
    EXPECT_TRUE(window->isMinimized().value());
    EXPECT_FALSE(window->isMaximized().value()) << "a minimised window is not maximised";

    // Both states were set when the window was minimised. Only the iconified one is cleared here,
    // so the maximised answer must come back without another maximize().
    ASSERT_TRUE(window->unminimize());
    ASSERT_TRUE(pumpUntil([&] { return (wmState() & GDK_WINDOW_STATE_ICONIFIED) == 0; }));
    EXPECT_FALSE(window->isMinimized().value());
    EXPECT_TRUE(window->isMaximized().value()) << "restored from the minimised state, it is maximised again";

    ASSERT_TRUE(window->unmaximize());
    // Leaving the maximised state must bring back the 1280 x 820 from before it.
    ASSERT_TRUE(pumpUntil([&] { return window->clientSize() == runtime::PhysicalSize{1280, 820}; }));
    ASSERT_TRUE(pumpUntil([&] { return (wmState() & GDK_WINDOW_STATE_MAXIMIZED) == 0; }));
    EXPECT_FALSE(window->isMaximized().value());
}

TEST_F(GtkWindowTest, MovesAndResizesInPhysicalPixelsAndReportsIt) {
    auto window = open(mainOptions());
    ASSERT_TRUE(window);
    std::vector<runtime::PhysicalPosition> moves;
    window->listen([&](runtime::Window&, const runtime::WindowEvent& e) {
        if (auto* m = std::get_if<runtime::window_event::Moved>(&e)) moves.push_back(m->position);
    });
    ASSERT_TRUE(window->setPosition({100, 50}));
    ASSERT_TRUE(window->setClientSize({1000, 700}));
    // Only the last reported position is compared, as earlier events may carry places in between.
    ASSERT_TRUE(pumpUntil([&] { return !moves.empty() && moves.back() == runtime::PhysicalPosition{100, 50}; }));
    ASSERT_TRUE(pumpUntil([&] { return window->clientSize() == runtime::PhysicalSize{1000, 700}; }));
    // Read again after the resize, since the new size must not have shifted the window's corner.
    EXPECT_EQ(window->outerPosition().value(), (runtime::PhysicalPosition{100, 50}));

    // The minimum size holds against a smaller request.
    ASSERT_TRUE(window->setClientSize({500, 300}));
    // Waits for any change from 1000 x 700 and not for the expected size, so a wrong result shows
    // up in the comparison below and not as a bare timeout. The request of 500 x 300 ends at the
    // 900 x 600 minimum in both directions.
    ASSERT_TRUE(pumpUntil([&] { return window->clientSize() != runtime::PhysicalSize{1000, 700}; }));
    EXPECT_EQ(window->clientSize().value(), (runtime::PhysicalSize{900, 600}));
}

TEST_F(GtkWindowTest, HideAndShow) {
    auto window = open(mainOptions());
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->hide());
    // The visible state changes with the call, while the unmapping needs the loop to turn. The
    // same holds for show().
    EXPECT_FALSE(window->isVisible().value());
    ASSERT_TRUE(pumpUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(native->gtkWindow())); }));
    ASSERT_TRUE(window->show());
    EXPECT_TRUE(window->isVisible().value());
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(native->gtkWindow())); }));
}

// The dragging mark is set while the window manager moves the window for a
// begin-move request and cleared once the primary button is up again; with
// the button up, a request starts nothing.
TEST_F(GtkWindowTest, TheDraggingMarkLastsWhileTheWindowManagerMovesTheWindow) {
    auto window = open(mainOptions());
    ASSERT_TRUE(window);
    const runtime::PhysicalPosition start = window->outerPosition().value();
    // The request still reports success with no button held. It is the mark that shows nothing was
    // started.
    ASSERT_TRUE(window->beginMove());
    EXPECT_FALSE(native->isDragging()) << "no move without the primary button held";

    // The point lies 300 right of and 200 below the window's corner, well inside it, so the press
    // goes to this window. From a corner at 320, 130 that is 620, 330 on the screen.
    const std::string press = "xdotool mousemove " + std::to_string(start.x + 300) + " " +
                              std::to_string(start.y + 200) + " mousedown 1";
    ASSERT_EQ(std::system(press.c_str()), 0);
    // A condition that never holds makes this a plain 200 ms of loop turning. It lets GTK handle
    // the press before the move is requested.
    pumpUntil([] { return false; }, 200ms);
    ASSERT_TRUE(window->beginMove());
    EXPECT_TRUE(native->isDragging());
    pumpUntil([] { return false; }, 200ms);
    // The command blocks this thread, so the loop stands still while the pointer moves 80 right
    // and 50 down in two steps. The window manager is a separate process and can follow the
    // pointer meanwhile. The loop turned afterwards handles what arrived.
    ASSERT_EQ(std::system("xdotool mousemove_relative 60 40 sleep 0.2 mousemove_relative 20 10 sleep 0.2"), 0);
    pumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(native->isDragging()) << "the mark holds while the button is down";
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    // The release has no call of its own in the window's interface, so the mark must clear while
    // the loop turns.
    EXPECT_TRUE(pumpUntil([&] { return !native->isDragging(); })) << "the mark ends with the button";
    EXPECT_TRUE(pumpUntil([&] { return window->outerPosition().value() != start; }))
        << "the window manager moved the window";
}

// The whole run on the GTK loop: tasks posted from another thread arrive in
// order, and a close asked for by the window system ends the loop with 0
// after the final exit event.
TEST(GtkRun, WorkerTasksArriveInOrderAndTheSystemsCloseEndsTheRun) {
    ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "needs an X server: run through tests/unit/gtk/with_desktop.sh";
    runtime::Builder builder;
    std::vector<int> ran;
    std::vector<std::string> events;
    std::thread worker;
    // Runs once the shell is ready. An error returned from here is the way to report a failed
    // set-up, as the gtest assertions that return don't fit a function with a result.
    builder.onReady([&](runtime::Shell& shell) -> Result<void> {
        auto native = GtkNativeWindow::create(mainOptions());
        if (!native) return std::unexpected(native.error());
        auto window = shell.addWindow("main", *native, nullptr);
        if (!window) return std::unexpected(window.error());
        (*window)->listen([&](runtime::Window&, const runtime::WindowEvent& e) {
            if (std::holds_alternative<runtime::window_event::CloseRequested>(e)) events.push_back("close-requested");
            if (std::holds_alternative<runtime::window_event::Destroyed>(e)) events.push_back("destroyed");
        });
        GtkWindow* gtkWindow = (*native)->gtkWindow();
        // The worker never touches ran or the window itself. It only posts tasks that do so on the
        // loop thread, which is why ran needs no lock.
        worker = std::thread([&shell, &ran, gtkWindow] {
            // Each task captures its own i by value. The close is posted after all 2000, so with
            // the order kept it can't end the loop before they have run.
            for (int i = 0; i < 2000; ++i) shell.gateway().post([&ran, i] { ran.push_back(i); });
            // What the window manager's close does: a delete event.
            shell.gateway().post([gtkWindow] { gtk_window_close(gtkWindow); });
        });
        return {};
    });
    builder.onRunEvent([&](runtime::Shell&, const runtime::RunEvent& e) {
        if (auto* exit = std::get_if<runtime::run_event::Exit>(&e)) events.push_back("exit " + std::to_string(exit->code));
    });
    auto shell = builder.build(std::make_unique<GtkPlatform>());
    ASSERT_TRUE(shell) << shell.error().message;
    // Blocks until the close has ended the loop. By then the worker may still be returning from
    // its last post.
    auto code = (*shell)->run();
    // Joined before the next assertion that can leave the test, because destroying a thread that
    // is still joinable ends the process.
    worker.join();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    // The size is checked first, so the loop below never indexes past the end.
    ASSERT_EQ(ran.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ran[i], i);
    // The order is part of the check: the request comes before the destruction, and the exit event
    // comes last with its code.
    EXPECT_EQ(events, (std::vector<std::string>{"close-requested", "destroyed", "exit 0"}));
}

}  // namespace
}  // namespace marlo::gtk
