// The window-state service.
#include "services/window_state_service.h"

#include <utility>
#include <variant>

#include "runtime/path_text.h"
#include "runtime/placement.h"
#include "services/window_state_file.h"

namespace marlo::services {

bool recordMeetsMonitor(const WindowStateRecord& record, const runtime::PhysicalRect& monitor) {
    return runtime::rectMeetsMonitor({{record.x, record.y}, {record.width, record.height}}, monitor);
}

namespace {

// Releases the guard when dropped.
class GuardHold {
public:
    explicit GuardHold(RestoreGuard& guard) : guard_(&guard) {}
    GuardHold(GuardHold&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)) {}
    GuardHold(const GuardHold&) = delete;
    ~GuardHold() {
        if (guard_) guard_->release();
    }

private:
    RestoreGuard* guard_;
};

// Whether the move and resize tracking may act now: the guard is free (taken
// and given back at once).
bool noRestoreRunning(RestoreGuard& guard) {
    if (!guard.tryAcquire()) return false;
    guard.release();
    return true;
}

// The record of `label` with the window's present state, starting from the
// default record.
Result<WindowStateRecord> snapshot(const runtime::Window& window, StateFlags flags) {
    WindowStateRecord record;
    if (flags.has(StateFlag::Size)) {
        auto size = window.clientSize();
        if (!size) return std::unexpected(size.error());
        record.width = size->width;
        record.height = size->height;
    }
    if (flags.has(StateFlag::Position)) {
        auto position = window.outerPosition();
        if (!position) return std::unexpected(position.error());
        record.x = position->x;
        record.y = position->y;
    }
    auto query = [&](StateFlag flag, Result<bool> (runtime::Window::*get)() const, bool& field) -> Result<void> {
        if (!flags.has(flag)) return {};
        auto value = (window.*get)();
        if (!value) return std::unexpected(value.error());
        field = *value;
        return {};
    };
    if (auto r = query(StateFlag::Maximized, &runtime::Window::isMaximized, record.maximized); !r)
        return std::unexpected(r.error());
    if (auto r = query(StateFlag::Visible, &runtime::Window::isVisible, record.visible); !r)
        return std::unexpected(r.error());
    if (auto r = query(StateFlag::Decorations, &runtime::Window::isDecorated, record.decorated); !r)
        return std::unexpected(r.error());
    if (auto r = query(StateFlag::Fullscreen, &runtime::Window::isFullscreen, record.fullscreen); !r)
        return std::unexpected(r.error());
    return record;
}

// Applies a remembered record to the window; answers whether it is to be
// shown. The record itself is left as it is: a monitor that is gone may come
// back, and the next start fits the record again.
Result<bool> applyRecord(const WindowStateRecord& record, runtime::Window& window, StateFlags flags) {
    if (flags.has(StateFlag::Decorations)) {
        if (auto r = window.setDecorations(record.decorated); !r) return std::unexpected(r.error());
    }
    const bool size = flags.has(StateFlag::Size);
    const bool position = flags.has(StateFlag::Position);
    if (size || position) {
        auto monitors = window.monitors();
        if (!monitors) return std::unexpected(monitors.error());
        // The place the window takes: for a maximised record its normal place,
        // which leaving the maximised state goes back to.
        const runtime::PhysicalPosition normal = record.maximized ? runtime::PhysicalPosition{record.prevX, record.prevY}
                                                                  : runtime::PhysicalPosition{record.x, record.y};
        const auto fit = runtime::fitRememberedPlacement({normal, {record.width, record.height}}, *monitors);
        // The size first: the position is fitted for it.
        if (size) {
            if (auto r = window.setClientSize(fit.size); !r) return std::unexpected(r.error());
        }
        if (position) {
            std::optional<runtime::PhysicalPosition> to = fit.position;
            if (!to && fit.workArea) {
                // Off every monitor: the window stays where it was created,
                // unless its size takes it past the work area's edge.
                auto created = window.outerPosition();
                if (!created) return std::unexpected(created.error());
                const runtime::PhysicalSize taken = size ? fit.size : runtime::PhysicalSize{record.width, record.height};
                if (auto kept = runtime::keepInside({*created, taken}, *fit.workArea); kept != *created) to = kept;
            }
            if (to) {
                if (auto r = window.setPosition(*to); !r) return std::unexpected(r.error());
            }
        }
    }
    if (flags.has(StateFlag::Maximized) && record.maximized) {
        if (auto r = window.maximize(); !r) return std::unexpected(r.error());
    }
    if (flags.has(StateFlag::Fullscreen)) {
        // The window's own full screen is never restored: nothing in this
        // program leaves it (no command, no key), so a record that says full
        // screen opens as a normal window at its normal placement.
        if (auto r = window.setFullscreen(false); !r) return std::unexpected(r.error());
    }
    return record.visible;
}

// Whether the window fills its screen, in its own full screen or in the one
// the engine entered for a page's element: its geometry then is not a
// placement to remember. A failing query counts as no.
bool fillsScreen(const runtime::Window& window) {
    return window.isFullscreen().value_or(false) || window.isPageFullscreen().value_or(false);
}

// `flags` without the position where the system tells the program none.
StateFlags usable(const WindowStateContext& context, StateFlags flags) {
    if (context.settings.windowPositions) return flags;
    return *StateFlags::fromBits(flags.bits() & ~static_cast<std::uint32_t>(StateFlag::Position));
}

void onMoved(WindowStateContext& context, runtime::Window& window, runtime::PhysicalPosition to) {
    if (!usable(context, context.settings.flags).has(StateFlag::Position) || !noRestoreRunning(context.restoreGuard))
        return;
    if (window.isMinimized().value_or(false) || fillsScreen(window)) return;
    context.cache.with([&](PlacementMap& records) {
        auto it = records.find(window.label());
        if (it == records.end()) return;
        it->second.prevX = it->second.x;
        it->second.prevY = it->second.y;
        it->second.x = to.x;
        it->second.y = to.y;
    });
}

void onResized(WindowStateContext& context, runtime::Window& window, runtime::PhysicalSize to) {
    if (!context.settings.flags.has(StateFlag::Size) || !noRestoreRunning(context.restoreGuard)) return;
    if (window.isMinimized().value_or(false) || window.isMaximized().value_or(false) || fillsScreen(window)) return;
    // A zero size is what some systems report for a minimised window; it is
    // never a size to reopen with.
    if (to.width == 0 || to.height == 0) return;
    context.cache.with([&](PlacementMap& records) {
        auto it = records.find(window.label());
        if (it == records.end()) return;
        it->second.width = to.width;
        it->second.height = to.height;
    });
}

void onCloseRequested(WindowStateContext& context, runtime::Window& window) {
    context.cache.with([&](PlacementMap& records) {
        auto it = records.find(window.label());
        if (it != records.end()) (void)updateRecord(it->second, window, usable(context, context.settings.flags));
    });
}

}  // namespace

namespace {

// The restore itself, under the cache lock; the caller holds the guard.
Result<void> applyRestore(WindowStateContext& context, runtime::Window& window, StateFlags flags) {
    auto shown = context.cache.with([&](PlacementMap& records) -> Result<bool> {
        auto it = records.find(window.label());
        if (it != records.end() && !it->second.isDefault() && it->second.width != 0 && it->second.height != 0)
            return applyRecord(it->second, window, flags);
        // No record, the default one, or one with no size a window can take
        // (an update never stores a zero length): the window as it is now.
        auto record = snapshot(window, flags);
        if (!record) return std::unexpected(record.error());
        records.insert_or_assign(window.label(), *record);
        return true;
    });
    if (!shown) return std::unexpected(shown.error());
    if (flags.has(StateFlag::Visible) && *shown) {
        // The restore never hides a window: a record that says hidden leaves
        // the window as it was created.
        if (auto r = window.show(); !r) return r;
        if (auto r = window.setFocus(); !r) return r;
    }
    return {};
}

}  // namespace

Result<void> restoreWindow(WindowStateContext& context, runtime::Window& window, StateFlags flags) {
    flags = usable(context, flags);
    auto hold = std::make_shared<GuardHold>(context.restoreGuard);
    auto restored = applyRestore(context, window, flags);
    // The guard stays taken until the system has carried out the requests
    // made, also those of a restore that failed halfway.
    window.whenSettled([hold]() mutable { hold.reset(); });
    return restored;
}

Result<void> updateRecord(WindowStateRecord& record, const runtime::Window& window, StateFlags flags) {
    const bool sizeOrPosition = flags.has(StateFlag::Size) || flags.has(StateFlag::Position);
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool pageFullscreen = false;
    if (sizeOrPosition || flags.has(StateFlag::Maximized)) {
        auto value = window.isMaximized();
        if (!value) return std::unexpected(value.error());
        maximized = *value;
    }
    if (sizeOrPosition) {
        auto value = window.isMinimized();
        if (!value) return std::unexpected(value.error());
        minimized = *value;
    }
    if (sizeOrPosition || flags.has(StateFlag::Fullscreen)) {
        auto value = window.isFullscreen();
        if (!value) return std::unexpected(value.error());
        fullscreen = *value;
    }
    if (sizeOrPosition) {
        auto value = window.isPageFullscreen();
        if (!value) return std::unexpected(value.error());
        pageFullscreen = *value;
    }
    if (flags.has(StateFlag::Maximized)) record.maximized = maximized;
    // The window's own full screen only: a page's element that fills the
    // screen (a video's fullscreen button) is the page's, not the window's.
    if (flags.has(StateFlag::Fullscreen)) record.fullscreen = fullscreen;
    if (flags.has(StateFlag::Decorations)) {
        auto value = window.isDecorated();
        if (!value) return std::unexpected(value.error());
        record.decorated = *value;
    }
    if (flags.has(StateFlag::Visible)) {
        auto value = window.isVisible();
        if (!value) return std::unexpected(value.error());
        record.visible = *value;
    }
    // Maximised, minimised or filling the screen: the record keeps the normal
    // placement from before.
    if (maximized || minimized || fullscreen || pageFullscreen) return {};
    if (flags.has(StateFlag::Size)) {
        auto size = window.clientSize();
        if (!size) return std::unexpected(size.error());
        if (size->width != 0 && size->height != 0) {
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (flags.has(StateFlag::Position)) {
        auto position = window.outerPosition();
        if (!position) return std::unexpected(position.error());
        record.x = position->x;
        record.y = position->y;
    }
    return {};
}

Result<std::string> snapshotForSave(WindowStateContext& context, const runtime::Shell& shell, StateFlags flags) {
    flags = usable(context, flags);
    return context.cache.with([&](PlacementMap& records) -> Result<std::string> {
        for (auto& [label, record] : records) {
            auto window = shell.window(label);
            if (!window || window->isDestroyed()) continue;
            if (auto r = updateRecord(record, *window, flags); !r) return std::unexpected(r.error());
        }
        return writePlacementFile(records);
    });
}

Result<void> writeStateFile(const WindowStateContext& context, std::string_view text) {
    const auto& settings = context.settings;
    if (!settings.folder) return fail(std::string(kStateFolderUnknown));
    if (!settings.storage) return fail(std::string(kStateStorageMissing));
    return settings.storage->replace(*settings.folder / runtime::pathFromUtf8(settings.fileName), text);
}

runtime::Service windowStateService(WindowStateSettings settings) {
    runtime::Service service;
    service.name = std::string(kWindowStateServiceName);
    auto pending = std::make_shared<WindowStateSettings>(std::move(settings));

    service.setup = [pending](runtime::Shell& shell) -> Result<void> {
        if (!pending->folder && !pending->folderName.empty() && shell.facts().stateFolder) {
            pending->folder = *shell.facts().stateFolder / runtime::pathFromUtf8(pending->folderName);
        }
        if (!shell.facts().windowPositions) pending->windowPositions = false;
        PlacementMap records;
        if (pending->folder && pending->storage) {
            auto text = pending->storage->read(*pending->folder / runtime::pathFromUtf8(pending->fileName),
                                               kMaxStateFileBytes);
            if (text) {
                if (auto read = readPlacementFile(*text)) records = std::move(*read);
            }
        }
        shell.state().emplace<WindowStateContext>(*pending, std::move(records));
        return {};
    };

    service.windowReady = [](runtime::Shell& shell, const std::shared_ptr<runtime::Window>& window) {
        auto context = shell.state().tryGet<WindowStateContext>();
        if (!context) return;
        if (context->restoreGuard.tryAcquire()) (void)restoreWindow(*context, *window, context->settings.flags);
        // Adds a record only when the restore failed before its snapshot.
        context->cache.with([&](PlacementMap& records) { records.try_emplace(window->label()); });

        std::weak_ptr<WindowStateContext> weak = context;
        window->listen([weak](runtime::Window& w, const runtime::WindowEvent& event) {
            auto ctx = weak.lock();
            if (!ctx) return;
            if (const auto* moved = std::get_if<runtime::window_event::Moved>(&event)) {
                onMoved(*ctx, w, moved->position);
            } else if (const auto* resized = std::get_if<runtime::window_event::Resized>(&event)) {
                onResized(*ctx, w, resized->size);
            } else if (std::holds_alternative<runtime::window_event::CloseRequested>(event)) {
                onCloseRequested(*ctx, w);
            }
        });
    };

    service.runEvent = [](runtime::Shell& shell, const runtime::RunEvent& event) {
        if (!std::holds_alternative<runtime::run_event::Exit>(event)) return;
        auto context = shell.state().tryGet<WindowStateContext>();
        if (!context || !context->settings.folder) return;
        auto text = snapshotForSave(*context, shell, context->settings.flags);
        if (text) (void)writeStateFile(*context, *text);
    };
    return service;
}

}  // namespace marlo::services
