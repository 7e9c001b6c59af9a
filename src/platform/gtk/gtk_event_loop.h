// The Linux platform: the GTK main loop as the shell's event loop, the window
// factory and the platform's facts. It owns nothing of the runtime's policy:
// the loop wakes up when the runtime's queue has work and drains it, and it
// reports when it is running.
#pragma once

#include <atomic>
#include <memory>

#include "platform/gtk/gtk_window_factory.h"
#include "runtime/platform.h"

namespace marlo::gtk {

class GtkPlatform final : public runtime::Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;
    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    // Tells from the environment which display GDK will open (and whether it
    // places windows itself), leaving the opening to openDisplay(); where the
    // environment cannot tell, opens it now. Fails when there is none.
    Result<void> initialize(runtime::LoopQueue& queue) override;
    // Opens the display (gdk_init_check) unless it is open; fails when it
    // cannot. The rest of GTK's start-up waits for run() (or the first
    // window), so that the services' set-up actions run before it.
    Result<void> openDisplay() override;
    // Completes GTK's start-up, then runs the loop.
    void run(const std::function<void()>& ready) override;
    void stop() override;
    runtime::WindowFactory& windowFactory() override { return factory_; }
    const runtime::PlatformFacts& facts() const override { return facts_; }

    // Shared with the idle sources the wake-up hook adds, so that a source
    // left over after the shell is gone finds no queue and does nothing.
    struct DrainTarget {
        std::atomic<runtime::LoopQueue*> queue{nullptr};
    };

private:
    std::shared_ptr<DrainTarget> target_;
    GtkWindowFactory factory_;
    runtime::PlatformFacts facts_;
    bool displayOpen_ = false;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace marlo::gtk
