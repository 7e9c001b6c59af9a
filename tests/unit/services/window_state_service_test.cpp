// The window-state service against a fake window: what a start restores, how
// moves, resizes and closes keep the record, and what the final exit writes.
#include "services/window_state_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "runtime/shell.h"
#include "services/window_state_file.h"
#include "window_state_test_support.h"

namespace marlo::services {
namespace {

using runtime::PhysicalPosition;
using runtime::PhysicalSize;
using marlo::testing::FakeNativeWindow;
using marlo::testing::FakePlatform;
using fakes::kStateFile;
using fakes::MemoryStorage;
using Calls = std::vector<std::string>;

// A normal, frameless record on the fake's one monitor (0,0 1920x1080).
const WindowStateRecord kNormal{800, 600, 100, 50, 7, 8, false, true, false, false};

std::string fileWith(const WindowStateRecord& record) { return writePlacementFile({{"main", record}}); }

// A shell over the fake platform with the service registered. start() builds
// it (set-up reads the file) and adds the window "main" (window-ready
// restores it); this thread is the loop thread throughout.
class WindowStateServiceTest : public ::testing::Test {
protected:
    // Without a file the storage is left as it is. A test that replaces native, storage or
    // settings must do so before this call. A second call stands for the next start of the
    // program: the new shell replaces the old one.
    void start(std::optional<std::string> file) {
        if (file) storage->files[kStateFile] = *file;
        runtime::Builder builder;
        builder.service(windowStateService(settings));
        auto platformOwned = std::make_unique<FakePlatform>();
        platformOwned->platformFacts.windowPositions = windowPositions;
        platform = platformOwned.get();
        auto built = builder.build(std::move(platformOwned));
        ASSERT_TRUE(built) << built.error().message;
        shell = std::move(*built);
        auto added = shell->addWindow("main", native, nullptr);
        ASSERT_TRUE(added) << added.error().message;
        window = *added;
    }

    // The record of "main" as the service holds it now.
    std::optional<WindowStateRecord> record(const std::string& label = "main") {
        // The result is empty both when the shell holds no state of the service and when there is
        // no record for the label. The record is copied inside with(), so no reference into the
        // map gets out.
        auto context = shell->state().tryGet<WindowStateContext>();
        if (!context) return std::nullopt;
        return context->cache.with([&](PlacementMap& records) -> std::optional<WindowStateRecord> {
            auto it = records.find(label);
            if (it == records.end()) return std::nullopt;
            return it->second;
        });
    }

    // Sets the fake's own position before the event, so that the event and a later query agree.
    // Tests in which only a query should see a change set native->position directly.
    void moved(std::int32_t x, std::int32_t y) {
        native->position = {x, y};
        native->sink()->notify(runtime::window_event::Moved{{x, y}});
    }
    void resized(std::uint32_t w, std::uint32_t h) {
        native->size = {w, h};
        native->sink()->notify(runtime::window_event::Resized{{w, h}});
    }

    // Closes the window the way the user does and runs the loop to the final
    // exit event.
    void closeAndExit() {
        ASSERT_TRUE(window->close());
        runToExit();
    }
    void runToExit() {
        auto code = shell->run();
        ASSERT_TRUE(code) << code.error().message;
        ASSERT_FALSE(platform->timedOut()) << "the run did not end";
    }
    std::optional<PlacementMap> saved() { return readPlacementFile(storage->file()); }

    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    // Built from storage, so it must be declared after it. A test that replaces storage has to
    // make new settings too, as the old ones were made from the old storage.
    WindowStateSettings settings = fakes::testSettings(storage);
    // 320,130 is the place of the window as created, which the tests can tell from a restored
    // 100,50.
    std::shared_ptr<FakeNativeWindow> native = [] {
        auto n = std::make_shared<FakeNativeWindow>();
        n->position = {320, 130};
        return n;
    }();
    bool windowPositions = true;  // the platform's fact
    FakePlatform* platform = nullptr;
    std::unique_ptr<runtime::Shell> shell;
    std::shared_ptr<runtime::Window> window;
};

// With nothing to restore, the window is measured first and shown afterwards. The calls hold no
// maximised or full-screen query; the tests report those states through stateChanged. prevX and
// prevY stay 0, as no move has been reported.
TEST_F(WindowStateServiceTest, FirstStartSnapshotsTheWindowShowsAndFocusesItAndWritesItAtExit) {
    start(std::nullopt);
    EXPECT_EQ(native->calls, (Calls{"clientSize", "outerPosition", "isVisible", "isDecorated", "show", "isVisible",
                                    "setFocus"}));
    const WindowStateRecord snapshot{1280, 820, 320, 130, 0, 0, false, true, false, false};
    EXPECT_EQ(record(), snapshot);
    closeAndExit();
    EXPECT_EQ(storage->file(), fileWith(snapshot)) << "one member, \"main\"";
}

// A stored record equal to the default one takes the same path as no file: the calls are those of
// a first start, not of a restore.
TEST_F(WindowStateServiceTest, ADefaultRecordCountsAsNone) {
    start(fileWith(WindowStateRecord{}));
    EXPECT_EQ(native->calls, (Calls{"clientSize", "outerPosition", "isVisible", "isDecorated", "show", "isVisible",
                                    "setFocus"}));
    EXPECT_EQ(record(), (WindowStateRecord{1280, 820, 320, 130, 0, 0, false, true, false, false}));
}

// The order is the rule here: frame, monitors, size, position, maximise, full screen, then show
// and focus. Maximising after the normal placement gives the window a place to go back to, and
// showing it late keeps the earlier steps out of sight.
TEST_F(WindowStateServiceTest, ARecordIsRestoredInOrderAsItSays) {
    auto with = [](auto change) {
        WindowStateRecord r = kNormal;
        change(r);
        return r;
    };
    const Calls shown{"show", "isVisible", "setFocus"};
    auto plus = [](Calls a, const Calls& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        std::string name;
        WindowStateRecord record;
        Calls calls;
    };
    // A maximised record keeps the maximised place in x and y and the normal one in prevX and
    // prevY, hence setPosition 100 50 and not 0 0. At x = 2000 the record lies beyond the 1920
    // columns, so outerPosition is asked and no position is set. The 3000x2000 record has no
    // corner on the monitor but overlaps it, so it is cut to the 1920x1040 work area and placed at
    // 0,0.
    const Case cases[] = {
        {"normal", kNormal,
         plus({"setDecorations false", "monitors", "setClientSize 800 600", "setPosition 100 50",
               "setFullscreen false"},
              shown)},
        {"maximised: normal size, normal position, then maximise",
         with([](auto& r) { r.maximized = true, r.x = 0, r.y = 0, r.prevX = 100, r.prevY = 50; }),
         plus({"setDecorations false", "monitors", "setClientSize 800 600", "setPosition 100 50", "maximize",
               "setFullscreen false"},
              shown)},
        {"meets no monitor: the created position stays, the size is restored",
         with([](auto& r) { r.x = 2000; }),
         plus({"setDecorations false", "monitors", "setClientSize 800 600", "outerPosition", "setFullscreen false"},
              shown)},
        {"covers the monitor with no corner on it: clamped to the work area, then on it",
         with([](auto& r) { r.x = -100, r.y = -100, r.width = 3000, r.height = 2000; }),
         plus({"setDecorations false", "monitors", "setClientSize 1920 1040", "setPosition 0 0",
               "setFullscreen false"},
              shown)},
        {"hidden: neither shown nor hidden", with([](auto& r) { r.visible = false; }),
         {"setDecorations false", "monitors", "setClientSize 800 600", "setPosition 100 50", "setFullscreen false"}},
        {"framed", with([](auto& r) { r.decorated = true; }),
         plus({"setDecorations true", "monitors", "setClientSize 800 600", "setPosition 100 50",
               "setFullscreen false"},
              shown)},
        // Nothing in this program leaves the window's own full screen.
        {"full screen: opens as a normal window", with([](auto& r) { r.fullscreen = true; }),
         plus({"setDecorations false", "monitors", "setClientSize 800 600", "setPosition 100 50",
               "setFullscreen false"},
              shown)},
    };
    for (const auto& c : cases) {
        native = std::make_shared<FakeNativeWindow>();
        storage = std::make_shared<MemoryStorage>();
        settings = fakes::testSettings(storage);
        start(fileWith(c.record));
        EXPECT_EQ(native->calls, c.calls) << c.name;
        // This holds for the clamped and the full-screen case too: what was adjusted for the
        // window is not put back into the record.
        EXPECT_EQ(record(), c.record) << c.name << ": the restore leaves the record as it was";
        EXPECT_EQ(window->isMaximized().value(), c.record.maximized) << c.name;
        EXPECT_FALSE(window->isFullscreen().value()) << c.name;
    }
}

// Records a user never left, written by hand, by another version or by a
// monitor set-up that has changed: each opens the window wholly inside a work
// area, at the size it takes, and never full screen. For a maximised record
// the place checked is the normal one, which leaving the maximised state goes
// back to.
TEST_F(WindowStateServiceTest, AHostileOrOddRecordOpensTheWindowWhollyOnScreen) {
    using runtime::Monitor;
    // The work area is 40 rows shorter than the monitor, so a rectangle can be on the monitor and
    // still outside the work area.
    const Monitor primary{"primary", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0, true};
    const Monitor left{"left", {{-1280, 0}, {1280, 1024}}, {{-1280, 0}, {1280, 1000}}, 1.0, false};
    auto rect = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
        return WindowStateRecord{w, h, x, y, 0, 0, false, true, false, false};
    };
    struct Case {
        std::string name;
        WindowStateRecord record;
        std::vector<Monitor> monitors;
        runtime::PhysicalRect expected;  // the normal placement the window takes
    };
    const std::vector<Monitor> one{primary};
    const std::vector<Monitor> two{primary, left};
    // A size too large is cut to the work area, and the window is then moved just far enough to
    // fit. From 1919,1039 an 800x600 window goes to 1920 - 800 = 1120 and 1040 - 600 = 440.
    // 4294966496 is -800 read unsigned; it is merely too large and becomes 1920. The straddling
    // window spans -300 to 700, with 300 columns on the left monitor and 700 on the primary, so it
    // goes to the primary at x = 0.
    const Case cases[] = {
        {"maximised, x and y on screen, its normal place far off",
         {1280, 820, 0, 0, -30000, -30000, true, true, false, false}, one, {{320, 130}, {1280, 820}}},
        {"maximised, its normal place half off the left edge",
         {1280, 820, 0, 0, -600, 100, true, true, false, false}, one, {{0, 100}, {1280, 820}}},
        {"a huge size reaching in from off screen", rect(-5000, -3000, 6000, 3500), one, {{0, 0}, {1920, 1040}}},
        {"sizes that are negative numbers read unsigned", rect(500, 300, 4294966496u, 4294966696u), one,
         {{0, 0}, {1920, 1040}}},
        {"only the right edge touches the monitor", rect(-800, 100, 800, 600), one, {{0, 100}, {800, 600}}},
        {"one pixel of the bottom-right corner on it", rect(1919, 1039, 800, 600), one, {{1120, 440}, {800, 600}}},
        {"below the work area, on the panel", rect(100, 1045, 800, 600), one, {{100, 440}, {800, 600}}},
        {"the monitor it was on is gone, and it is larger than what is left", rect(-3000, 100, 1500, 1200), one,
         {{320, 0}, {1500, 1040}}},
        {"a monitor of its own is still there", rect(-1000, 100, 800, 600), two, {{-1000, 100}, {800, 600}}},
        {"straddling two monitors: on the one that holds most of it", rect(-300, 100, 1000, 600), two,
         {{0, 100}, {1000, 600}}},
        {"too high for the monitor it is on", rect(-1000, 100, 800, 1500), two, {{-1000, 0}, {800, 1000}}},
        {"full screen, as a page's fullscreen left it", {1920, 1080, 0, 0, 0, 0, false, true, false, true}, one,
         {{0, 0}, {1920, 1040}}},
        {"a zero width: no size to take, the window as created", rect(100, 100, 0, 600), one,
         {{320, 130}, {1280, 820}}},
    };
    for (const auto& c : cases) {
        native = std::make_shared<FakeNativeWindow>();
        // A record that reaches no monitor falls back to this place. There 1500x1200 becomes
        // 1500x1040, which does not fit below row 130, so that case ends at 320,0.
        native->position = {320, 130};
        native->monitorList = c.monitors;
        storage = std::make_shared<MemoryStorage>();
        settings = fakes::testSettings(storage);
        start(fileWith(c.record));
        auto text = [](runtime::PhysicalPosition p, runtime::PhysicalSize z) {
            return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(z.width) + "x" +
                   std::to_string(z.height);
        };
        EXPECT_EQ(text(native->position, native->size), text(c.expected.position, c.expected.size)) << c.name;
        EXPECT_FALSE(window->isFullscreen().value()) << c.name;
        EXPECT_EQ(window->isMaximized().value(), c.record.maximized) << c.name;
        const auto& calls = native->calls;
        auto at = [&](const std::string& prefix) {
            return std::find_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(prefix); });
        };
        // Checked only where a position was requested. Without a size request the first search
        // would give end(), which is not before the position, and the check would fail.
        if (at("setPosition") != calls.end()) {
            EXPECT_LT(at("setClientSize"), at("setPosition")) << c.name << ": the size goes before the position";
        }
    }
}

// The state report comes before the geometry, so the service knows that 0,0 and 1920x1040 belong
// to the maximised window. The move puts 0,0 in x and y and shifts the old 100,50 into prevX and
// prevY; the resize is not stored, so 800x600 survives.
TEST_F(WindowStateServiceTest, AMaximisedCloseKeepsTheNormalPlacementForTheNextStart) {
    start(fileWith(kNormal));
    native->sink()->stateChanged({.maximized = true});
    moved(0, 0);
    resized(1920, 1040);
    closeAndExit();
    const WindowStateRecord expected{800, 600, 0, 0, 100, 50, true, true, false, false};
    EXPECT_EQ(saved(), (PlacementMap{{"main", expected}}));

    // The next start.
    native = std::make_shared<FakeNativeWindow>();
    // Storage and settings stay the same, so this start reads what the first one wrote.
    start(storage->file());
    EXPECT_EQ(native->calls, (Calls{"setDecorations false", "monitors", "setClientSize 800 600", "setPosition 100 50",
                                    "maximize", "setFullscreen false", "show", "isVisible", "setFocus"}));
}

// A page's element full screen (a video's fullscreen button) fills the
// screen through the window; it is not the window's own full screen, and what
// it does to the window's geometry is never taken for the user's placement.
TEST_F(WindowStateServiceTest, APagesFullscreenIsNeverRememberedAndKeepsThePlacementFromBeforeIt) {
    for (bool maximizedBefore : {false, true}) {
        native = std::make_shared<FakeNativeWindow>();
        storage = std::make_shared<MemoryStorage>();
        settings = fakes::testSettings(storage);
        start(fileWith(kNormal));
        if (maximizedBefore) {
            native->sink()->stateChanged({.maximized = true});
            moved(0, 0);
            resized(1920, 1040);
        }
        // The engine asks first; the window manager's answers come later, in its own order.
        native->sink()->stateChanged({.maximized = maximizedBefore, .pageFullscreen = true});
        // Only pageFullscreen is set so far, not fullscreen, so that flag alone must be enough to
        // ignore these two reports.
        moved(0, 0);
        resized(1920, 1080);
        native->sink()->stateChanged({.maximized = maximizedBefore, .fullscreen = true, .pageFullscreen = true});
        // Leaves the fake at 5,5, so the update at close must not take the live position either.
        moved(5, 5);
        EXPECT_FALSE(window->isFullscreen().value()) << "the page's, not the window's";
        EXPECT_TRUE(window->isPageFullscreen().value());
        closeAndExit();  // quit while the page fills the screen
        // A maximised window had already moved to 0,0 before the page took the screen, which
        // shifted 100,50 into prevX and prevY. Without that move the record is still the one from
        // the file.
        const WindowStateRecord expected = maximizedBefore
                                               ? WindowStateRecord{800, 600, 0, 0, 100, 50, true, true, false, false}
                                               : kNormal;
        EXPECT_EQ(saved(), (PlacementMap{{"main", expected}})) << "maximised before: " << maximizedBefore;
    }
}

// While the window is minimised its reports carry a far-off position and a tiny size. Both are
// dropped, so x and y stay at the maximised 0,0 and the size at 800x600. The state still says
// maximised, but the record is saved as not maximised.
TEST_F(WindowStateServiceTest, AMinimisedCloseKeepsThePlacementBeforeTheMinimiseAndIsNotMaximised) {
    start(fileWith(kNormal));
    native->sink()->stateChanged({.maximized = true});
    moved(0, 0);
    native->sink()->stateChanged({.maximized = true, .minimized = true});
    moved(-32000, -32000);
    resized(160, 28);
    closeAndExit();
    EXPECT_EQ(saved(), (PlacementMap{{"main", {800, 600, 0, 0, 100, 50, false, true, false, false}}}));
}

// The move shifts 100,50 into prevX and prevY. A size with one zero side is dropped whole, whether
// it comes in an event or, as with 1000x0, is what the window has at close; the last full size,
// 1000x700, stays.
TEST_F(WindowStateServiceTest, MovesAndResizesKeepTheRecordButAZeroSizeIsNeverStored) {
    start(fileWith(kNormal));
    moved(200, 150);
    resized(1000, 700);
    resized(0, 700);
    native->size = {1000, 0};
    closeAndExit();
    EXPECT_EQ(saved(), (PlacementMap{{"main", {1000, 700, 200, 150, 100, 50, false, true, false, false}}}));
}

// Wayland: the system places the window and reports no real position.
TEST_F(WindowStateServiceTest, WhereTheSystemPlacesWindowsThePositionIsNeitherRestoredNorOverwritten) {
    // Set first, because start() copies it into the platform's facts.
    windowPositions = false;
    start(fileWith(kNormal));
    // The size is still fitted to the monitors; no position is set.
    EXPECT_EQ(native->calls, (Calls{"setDecorations false", "monitors", "setClientSize 800 600", "setFullscreen false",
                                    "show", "isVisible", "setFocus"}));
    // If this report counted, x and y would become 0 and 100,50 would replace 7,8 in prevX and
    // prevY.
    moved(0, 0);
    resized(1000, 700);
    closeAndExit();
    EXPECT_EQ(saved(), (PlacementMap{{"main", {1000, 700, 100, 50, 7, 8, false, true, false, false}}}));

    // Maximised is still restored and kept.
    native = std::make_shared<FakeNativeWindow>();
    start(storage->file());
    native->sink()->stateChanged({.maximized = true});
    moved(0, 0);
    closeAndExit();
    EXPECT_EQ(saved(), (PlacementMap{{"main", {1000, 700, 100, 50, 7, 8, true, true, false, false}}}));
}

// Reports of the created geometry can arrive after the restore has made its requests. Until the
// fake settles they are dropped; otherwise 320,130 would replace 100,50, and 1280x820 the stored
// size. The first move after settling counts again and shifts 100,50 into prevX and prevY.
TEST_F(WindowStateServiceTest, ReportsAreIgnoredUntilTheRestoreHasSettled) {
    // Also after a restore that failed halfway: its first requests were made.
    for (std::string failing : {"", "setClientSize"}) {
        native = std::make_shared<FakeNativeWindow>();
        native->deferSettling = true;
        native->failing = {failing};
        start(fileWith(kNormal));
        native->failing.clear();
        moved(320, 130);  // the created position, reported late
        resized(1280, 820);
        EXPECT_EQ(record(), kNormal) << failing;
        native->settle();
        moved(110, 60);
        EXPECT_EQ(record(), (WindowStateRecord{800, 600, 110, 60, 100, 50, false, true, false, false})) << failing;
    }
}

// The file is read at the start and not again, so the later edit has no effect and the exit writes
// over it. No window named "gone" is opened in this run; its record is carried through unchanged,
// ready for a run that opens one.
TEST_F(WindowStateServiceTest, RecordsOfOtherWindowsSurviveAndAnEditedFileIsOverwritten) {
    const std::string file = R"({"main": [800, 600, 100, 50, 7, 8, false, true, false, false],)"
                             R"( "gone": [1, 2, -3, -4, 5, 6, true, false, true, true]})";
    start(file);
    storage->files[kStateFile] = "edited while the program runs";
    closeAndExit();
    EXPECT_EQ(saved(), (PlacementMap{{"gone", {1, 2, -3, -4, 5, 6, true, false, true, true}},
                                     {"main", {800, 600, 100, 50, 7, 8, false, true, false, false}}}));
}

// A failure ends the restore but not addWindow, which start() asserts to succeed. The steps after
// the failing one are not tried.
TEST_F(WindowStateServiceTest, AFailingRequestOrQueryEndsTheRestoreThere) {
    const Calls restore{"setDecorations false", "monitors", "setClientSize 800 600", "setPosition 100 50",
                        "setFullscreen false", "show", "isVisible", "setFocus"};
    const Calls snapshot{"clientSize", "outerPosition", "isVisible", "isDecorated", "show", "isVisible", "setFocus"};
    struct Case {
        std::string failing;
        bool withFile;
        std::size_t callsMade;
        WindowStateRecord recordAfter;
    };
    const WindowStateRecord none{};
    // callsMade includes the failing call, which the fake logs as well: setClientSize is the third
    // call of a restore, hence 3. With a file the record stays as it was read, whichever of these
    // requests fails.
    const Case cases[] = {
        {"setDecorations", true, 1, kNormal},
        {"monitors", true, 2, kNormal},
        {"setClientSize", true, 3, kNormal},
        {"setPosition", true, 4, kNormal},
        {"setFullscreen", true, 5, kNormal},
        {"show", true, 6, kNormal},
        // Without a record: a failing snapshot leaves the default record.
        {"clientSize", false, 1, none},
        {"outerPosition", false, 2, none},
        {"isDecorated", false, 4, none},
    };
    for (const auto& c : cases) {
        native = std::make_shared<FakeNativeWindow>();
        native->position = {320, 130};
        native->failing = {c.failing};
        storage = std::make_shared<MemoryStorage>();
        settings = fakes::testSettings(storage);
        start(c.withFile ? std::optional(fileWith(kNormal)) : std::nullopt);
        const Calls& all = c.withFile ? restore : snapshot;
        EXPECT_EQ(native->calls, Calls(all.begin(), all.begin() + c.callsMade)) << c.failing;
        EXPECT_EQ(record(), c.recordAfter) << c.failing;
    }
}

// The update at close goes field by field and stops at the failing query, so x and y keep 100,50
// although the window is at 5,5. The closed window is not asked again at the exit, and the file is
// still written.
TEST_F(WindowStateServiceTest, AFailingQueryAtCloseKeepsTheFieldsUpdatedBeforeIt) {
    start(fileWith(kNormal));
    native->decorated = true;
    native->position = {5, 5};
    native->failing = {"isVisible"};
    closeAndExit();
    WindowStateRecord expected = kNormal;
    expected.decorated = true;  // before the shown query; x and y come after it
    EXPECT_EQ(saved(), (PlacementMap{{"main", expected}}));
}

// The exit asks the open window for its position, so 40,30 reaches x and y without an event. prevX
// and prevY stay 7,8, because only a reported move shifts them. When the query fails, the write is
// skipped and the old file stays whole.
TEST_F(WindowStateServiceTest, AtTheFinalExitLivingWindowsAreUpdatedAndAFailingUpdateWritesNothing) {
    struct Case {
        std::vector<std::string> failing;
        bool written;
    };
    for (const auto& c : {Case{{}, true}, Case{{"outerPosition"}, false}}) {
        native = std::make_shared<FakeNativeWindow>();
        storage = std::make_shared<MemoryStorage>();
        settings = fakes::testSettings(storage);
        start(fileWith(kNormal));
        native->position = {40, 30};
        native->failing = c.failing;
        ASSERT_TRUE(shell->requestExit(0));  // the window is still open at the exit event
        runToExit();
        if (c.written) {
            EXPECT_EQ(saved(), (PlacementMap{{"main", {800, 600, 40, 30, 7, 8, false, true, false, false}}}));
        } else {
            EXPECT_EQ(storage->writes, 0);
            EXPECT_EQ(storage->file(), fileWith(kNormal));
        }
    }
}

// The file is put into the storage all the same, so reading it would show as a width of 800.
// Without a folder the storage is touched neither at the start nor at the exit.
TEST_F(WindowStateServiceTest, WithoutAFolderNothingIsReadOrWritten) {
    settings.folder.reset();
    start(fileWith(kNormal));
    EXPECT_EQ(record()->width, 1280u) << "the window was snapshot, the file not read";
    closeAndExit();
    EXPECT_EQ(storage->reads, 0);
    EXPECT_EQ(storage->writes, 0);
}

// Three values instead of ten refuse the whole file. The start then goes as it would without one,
// and the exit replaces the bad text with a valid record of the window as created.
TEST_F(WindowStateServiceTest, AnUnreadableFileStartsEmptyAndIsReplacedAtExit) {
    start("{\"main\": [1, 2, 3]}");
    EXPECT_EQ(record()->width, 1280u);
    closeAndExit();
    EXPECT_EQ(saved(), (PlacementMap{{"main", {1280, 820, 320, 130, 0, 0, false, true, false, false}}}));
}

}  // namespace
}  // namespace marlo::services
