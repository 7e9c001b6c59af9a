// The resize bands of a frameless window on a real X server with openbox (run
// through with_desktop.sh): where they lie and how thick they are, that the
// content lies under them, and that they follow the frame, the resizable
// setting and the maximised state, never attached twice. The drags
// themselves are end-to-end tests (tests/e2e/test_resize_edges.py).
#include "platform/gtk/gtk_resize_edges.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_window.h"

namespace marlo::gtk {
namespace {

using namespace std::chrono_literals;

// Turns GTK's default main context on the calling thread. The condition is tested before the
// deadline and before any event is handled, so one that already holds returns true at once. The
// sleep comes only when nothing was dispatched, so a backlog of events is worked off without
// pauses.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The bands: the overlay's children other than its main child.
std::vector<GtkWidget*> bandsOf(GtkWidget* overlay) {
    std::vector<GtkWidget*> out;
    // The returned list belongs to the caller but the widgets in it don't, so only the list is
    // freed below. The pointers handed out stay owned by the overlay and go stale once it drops a
    // band.
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* it = children; it != nullptr; it = it->next) {
        auto* child = GTK_WIDGET(it->data);
        if (child != gtk_bin_get_child(GTK_BIN(overlay))) out.push_back(child);
    }
    g_list_free(children);
    return out;
}

// Reads each widget's own visible flag, so a hidden band still counts as a child of the overlay
// but not here.
int visibleCount(const std::vector<GtkWidget*>& bands) {
    int n = 0;
    for (auto* band : bands) n += gtk_widget_get_visible(band) ? 1 : 0;
    return n;
}

TEST(ResizeEdgeAt, TopIsTheTopEdgeEverywhereAndTheLowerEndsAreTheLowerCorners) {
    struct Case {
        ResizeBand band;
        int x, y;
        GdkWindowEdge edge;
    };
    // Bands of a 1000 x 800 window, 4 thick, corners 16 long.
    const std::vector<Case> cases = {
        {ResizeBand::Top, 0, 0, GDK_WINDOW_EDGE_NORTH},
        {ResizeBand::Top, 999, 3, GDK_WINDOW_EDGE_NORTH},
        {ResizeBand::Left, 1, 0, GDK_WINDOW_EDGE_WEST},
        {ResizeBand::Left, 1, 783, GDK_WINDOW_EDGE_WEST},
        {ResizeBand::Left, 1, 784, GDK_WINDOW_EDGE_SOUTH_WEST},
        {ResizeBand::Right, 2, 400, GDK_WINDOW_EDGE_EAST},
        {ResizeBand::Right, 2, 799, GDK_WINDOW_EDGE_SOUTH_EAST},
        {ResizeBand::Bottom, 0, 2, GDK_WINDOW_EDGE_SOUTH_WEST},
        {ResizeBand::Bottom, 15, 2, GDK_WINDOW_EDGE_SOUTH_WEST},
        {ResizeBand::Bottom, 16, 2, GDK_WINDOW_EDGE_SOUTH},
        {ResizeBand::Bottom, 983, 2, GDK_WINDOW_EDGE_SOUTH},
        {ResizeBand::Bottom, 984, 2, GDK_WINDOW_EDGE_SOUTH_EAST},
    };
    for (const auto& c : cases) {
        // The side bands run the full height, so their thickness is the width (4 x 800). The top
        // and bottom bands are 1000 x 4.
        const bool vertical = c.band == ResizeBand::Left || c.band == ResizeBand::Right;
        const int width = vertical ? 4 : 1000;
        const int height = vertical ? 800 : 4;
        // A corner is measured along the band's length. On the left band it starts at 800 - 16 =
        // 784, so y 783 is still west and 784 is south-west. On the bottom band x 0 to 15 is the
        // left corner and the right one starts at 1000 - 16 = 984.
        EXPECT_EQ(resizeEdgeAt(c.band, c.x, c.y, width, height, 16), c.edge)
            << static_cast<int>(c.band) << " at " << c.x << "," << c.y;
    }
}

class ResizeEdgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_getenv("DISPLAY"), nullptr) << "needs an X server: run through tests/unit/gtk/with_desktop.sh";
        gtk_init(nullptr, nullptr);
    }

    // Besides returning the window, this sets content and overlay for the test. A second call
    // overwrites both, so widgets of an earlier window must be checked before it. It returns null
    // if the window can't be created.
    std::shared_ptr<GtkNativeWindow> open(bool decorated, bool resizable) {
        runtime::WindowOptions options;
        options.label = "main";
        options.title = "resize edges test";
        options.innerSize = {800, 600};
        options.centre = true;
        options.decorated = decorated;
        options.resizable = resizable;
        auto created = GtkNativeWindow::create(options);
        EXPECT_TRUE(created) << created.error().message;
        if (!created) return nullptr;
        auto window = *created;
        content = gtk_drawing_area_new();
        window->setContent(content);
        // Mapping is asynchronous under X, so the loop has to turn before the window is on screen.
        EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())); }));
        overlay = gtk_bin_get_child(GTK_BIN(window->gtkWindow()));
        return window;
    }

    GtkWidget* content = nullptr;
    GtkWidget* overlay = nullptr;
};

TEST_F(ResizeEdgesTest, FourThinBandsLieAlongTheEdgesAboveTheContent) {
    auto window = open(false, true);
    ASSERT_TRUE(window);
    ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(overlay)), content) << "the content fills the client area under the bands";
    auto bands = bandsOf(overlay);
    ASSERT_EQ(bands.size(), 4u);

    // Being mapped doesn't prove that the final layout is done. The band positions are read only
    // once the content has its full 800 x 600.
    ASSERT_TRUE(pumpUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(content, &a);
        return a.width == 800 && a.height == 600;
    }));
    // A set makes the comparison independent of the order in which the overlay lists its bands.
    // Two bands on the same rectangle would collapse into one entry and fail the comparison.
    std::set<std::vector<int>> rectangles;
    for (auto* band : bands) {
        EXPECT_TRUE(GTK_IS_EVENT_BOX(band));
        EXPECT_FALSE(gtk_event_box_get_visible_window(GTK_EVENT_BOX(band))) << "a band must paint nothing";
        EXPECT_TRUE(gtk_widget_get_visible(band));
        // An overlay child's allocation is relative to a window of its own:
        // its place in the client area is its origin's place in the overlay.
        int x = -1;
        int y = -1;
        ASSERT_TRUE(gtk_widget_translate_coordinates(band, overlay, 0, 0, &x, &y));
        rectangles.insert({x, y, gtk_widget_get_allocated_width(band), gtk_widget_get_allocated_height(band)});
    }
    // The expected rectangles follow the constant. With a thickness of 4, for example, the right
    // band would start at x 796 and the bottom one at y 596. The side bands span the full height
    // and the others the full width, so they overlap in the corners.
    const int t = kResizeBandLogical;
    EXPECT_EQ(rectangles, (std::set<std::vector<int>>{
                              {0, 0, t, 600}, {800 - t, 0, t, 600}, {0, 600 - t, 800, t}, {0, 0, 800, t}}));
}

TEST_F(ResizeEdgesTest, SwitchingTheFrameOnRemovesTheBandsAndOffBringsThemBackOnce) {
    auto window = open(false, true);
    ASSERT_TRUE(window);
    // Repeating the switch shows up leftovers: a set of bands that survived one round would make
    // the next count differ from 0 or 4.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(window->setDecorations(true));
        EXPECT_TRUE(bandsOf(overlay).empty()) << "round " << round;
        ASSERT_TRUE(window->setDecorations(false));
        EXPECT_EQ(bandsOf(overlay).size(), 4u) << "round " << round;
        ASSERT_TRUE(window->setDecorations(false));  // off again: still one set
        EXPECT_EQ(bandsOf(overlay).size(), 4u) << "round " << round;
    }
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(overlay)), content);
}

TEST_F(ResizeEdgesTest, AFramedOrFixedSizeWindowHasNoBands) {
    auto framed = open(true, true);
    ASSERT_TRUE(framed);
    EXPECT_TRUE(bandsOf(overlay).empty());
    // The first window goes before the second opens, because open() points overlay at the new one.
    framed->destroy();

    auto fixed = open(false, false);
    ASSERT_TRUE(fixed);
    EXPECT_TRUE(bandsOf(overlay).empty());
    // Set through GTK itself and not through the window class, so the bands have to follow GTK's
    // own property. The counts are read without turning the loop, which means the bands must
    // change within the call.
    gtk_window_set_resizable(fixed->gtkWindow(), TRUE);
    EXPECT_EQ(bandsOf(overlay).size(), 4u);
    gtk_window_set_resizable(fixed->gtkWindow(), FALSE);
    EXPECT_TRUE(bandsOf(overlay).empty());
}

TEST_F(ResizeEdgesTest, AMaximisedWindowOffersNoBand) {
    auto window = open(false, true);
    ASSERT_TRUE(window);
    ASSERT_EQ(visibleCount(bandsOf(overlay)), 4);
    // The maximised state comes back from the window manager, so both directions are waited for
    // and not read straight after the request.
    ASSERT_TRUE(window->maximize());
    EXPECT_TRUE(pumpUntil([&] { return visibleCount(bandsOf(overlay)) == 0; })) << "the bands stay while maximised";
    EXPECT_EQ(bandsOf(overlay).size(), 4u) << "hidden, not removed";
    ASSERT_TRUE(window->unmaximize());
    EXPECT_TRUE(pumpUntil([&] { return visibleCount(bandsOf(overlay)) == 4; })) << "the bands do not come back";
}

}  // namespace
}  // namespace marlo::gtk
