// The GTK main loop driving the runtime's queue.
//
// The GLib main loop stands in for the Windows message loop; an idle source
// added with g_idle_add_full (safe from any thread) stands in for posting a
// user message to the loop thread. Each wake-up adds one source; the queue
// asks for a wake-up only when no drain is pending, and each drain runs the
// tasks in the order they were queued.
#include "platform/gtk/gtk_event_loop.h"

#include <gtk/gtk.h>
#include <gdk/gdkwayland.h>

#include "platform/gtk/gtk_display_name.h"
#include "platform/gtk/gtk_folders.h"
#include "platform/gtk/gtk_state_file.h"
#include "platform/gtk/gtk_system.h"

namespace marlo::gtk {

namespace {

gboolean drainOnce(gpointer data) {
    auto* target = static_cast<std::shared_ptr<GtkPlatform::DrainTarget>*>(data);
    if (auto* queue = (*target)->queue.load()) queue->drain();
    return G_SOURCE_REMOVE;
}

void releaseTarget(gpointer data) { delete static_cast<std::shared_ptr<GtkPlatform::DrainTarget>*>(data); }

struct ReadyCall {
    const std::function<void()>* ready;
};

gboolean runReady(gpointer data) {
    auto* call = static_cast<ReadyCall*>(data);
    (*call->ready)();
    return G_SOURCE_REMOVE;
}

}  // namespace

// The page sees a Unix system: "linux", "/" between path parts and ":"
// between paths.
GtkPlatform::GtkPlatform() : target_(std::make_shared<DrainTarget>()) {
    facts_.osName = "linux";
    facts_.pathSeparator = "/";
    facts_.pathDelimiter = ":";
    facts_.localDataFolder = localDataFolder();
    facts_.configFolder = configFolder();
    facts_.stateFolder = stateFolder();
}

GtkPlatform::~GtkPlatform() { target_->queue.store(nullptr); }

Result<void> GtkPlatform::initialize(runtime::LoopQueue& queue) {
    // The display opens after the services' set-up actions (openDisplay), so
    // that a second instance handing over during set-up never opens it; until
    // then the environment tells which display GDK will open. Where it cannot
    // tell, the display opens now, and the guard asks GDK for its name.
    if (auto expected = expectedDisplay()) {
        // A Wayland compositor places windows itself; GTK can neither move a
        // window there nor read where it is (it reports 0, 0).
        if (expected->backend == DisplayBackend::Wayland) facts_.windowPositions = false;
    } else {
        if (auto opened = openDisplay(); !opened) return opened;
        if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) facts_.windowPositions = false;
    }
    target_->queue.store(&queue);
    auto target = target_;
    queue.setWakeHook([target] {
        g_idle_add_full(G_PRIORITY_DEFAULT, &drainOnce, new std::shared_ptr<DrainTarget>(target), &releaseTarget);
    });
    return {};
}

Result<void> GtkPlatform::openDisplay() {
    // Only the display here: the rest of GTK (settings, theme, modules, the
    // accessibility bridge with its bus calls) starts in run().
    if (displayOpen_) return {};
    if (!gdk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("cannot open the display") + (display ? std::string(" \"") + display + "\"" : ""));
    }
    displayOpen_ = true;
    return {};
}

void GtkPlatform::run(const std::function<void()>& ready) {
    // The display is open already (openDisplay); this returns at once when a
    // window has completed GTK's start-up before.
    gtk_init(nullptr, nullptr);
    ReadyCall call{&ready};
    // The ready step runs from inside the loop, before any queued task.
    g_idle_add_full(G_PRIORITY_HIGH, &runReady, &call, nullptr);
    running_ = true;
    if (!stopRequested_) gtk_main();
    running_ = false;
    // A ready source that never ran (stop before the loop turned) must not
    // outlive `call`.
    g_idle_remove_by_data(&call);
    target_->queue.store(nullptr);
}

void GtkPlatform::stop() {
    stopRequested_ = true;
    if (running_ && gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace marlo::gtk

namespace marlo::runtime {

std::unique_ptr<SystemServices> makeSystemServices() { return std::make_unique<gtk::LinuxSystemServices>(); }

std::unique_ptr<Platform> makePlatform() { return std::make_unique<gtk::GtkPlatform>(); }

std::shared_ptr<FileStore> makeFileStore() { return std::make_shared<gtk::PosixFileStore>(); }

std::vector<std::string> processArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace marlo::runtime
