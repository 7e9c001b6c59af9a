// The remembered placement of a window: which parts of it are kept
// (`StateFlags`), the record of one window (`WindowStateRecord`), the map of
// every window's record (`PlacementCache`) with its lock, the lock held while
// a window is being restored (`restoreGuard`), and the monitor test that
// decides whether a remembered position is still on screen.
//
// Pure values and standard-library locks: no window and no file here.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/geometry.h"

namespace marlo::services {

// The service's own texts and names, as the page and the file see them.
inline constexpr std::string_view kWindowStateServiceName = "window-state";
inline constexpr std::string_view kWindowStateFileName = ".window-state.json";
inline constexpr std::string_view kInvalidStateFlags = "Invalid state flags bits: ";
inline constexpr std::string_view kWindowLabelNotFound = "Couldn't find window with label: ";
// The service's own failures (never seen in this program: the page cannot
// call the commands, and the service is always set up before any window).
inline constexpr std::string_view kStateFolderUnknown = "the folder of the window-state file is unknown";
inline constexpr std::string_view kStateStorageMissing = "no storage for the window-state file";
inline constexpr std::string_view kServiceNotSetUp = "the window-state service is not set up";
inline constexpr std::string_view kRestoreStillSettling = "a restore of this window is still in progress";

// One part of a placement.
enum class StateFlag : std::uint32_t {
    Size = 1,         // width, height
    Position = 2,     // x, y, prev_x, prev_y
    Maximized = 4,    // maximized
    Visible = 8,      // visible
    Decorations = 16, // decorated
    Fullscreen = 32,  // fullscreen
};

// A set of placement parts. Only the six low bits mean anything; a value with
// a higher bit set is refused by fromBits().
class StateFlags {
public:
    static constexpr std::uint32_t kAllBits = 63;

    constexpr StateFlags() = default;
    static constexpr StateFlags all() { return StateFlags(kAllBits); }
    static constexpr std::optional<StateFlags> fromBits(std::uint32_t bits) {
        if ((bits & ~kAllBits) != 0) return std::nullopt;
        return StateFlags(bits);
    }

    constexpr bool has(StateFlag flag) const { return (bits_ & static_cast<std::uint32_t>(flag)) != 0; }
    constexpr std::uint32_t bits() const { return bits_; }
    friend constexpr bool operator==(StateFlags, StateFlags) = default;

private:
    constexpr explicit StateFlags(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_ = 0;
};

// One window's placement, in physical pixels, fields in file order. Width and
// height are the client area; x and y the outer (frame) corner; prev_x and
// prev_y the position before the latest recorded move, which for a maximised
// window is its normal position.
struct WindowStateRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prevX = 0;
    std::int32_t prevY = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    // A record equal to the default in every field counts as no record.
    bool isDefault() const { return *this == WindowStateRecord{}; }
    friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;
};

// Window label -> record. Ordered, so the file lists windows by label.
using PlacementMap = std::map<std::string, WindowStateRecord, std::less<>>;

// The records of every window, behind their lock. Entries are added, never
// removed: records of windows this run never opens are written back as read.
class PlacementCache {
public:
    explicit PlacementCache(PlacementMap records = {}) : records_(std::move(records)) {}
    PlacementCache(const PlacementCache&) = delete;
    PlacementCache& operator=(const PlacementCache&) = delete;

    // Any thread. Runs `use(map)` under the lock and returns what it returns.
    // `use` must not wait for the event-loop thread: the loop's listeners take
    // this lock.
    template <class F>
    auto with(F&& use) {
        std::lock_guard lock(mutex_);
        return use(records_);
    }

private:
    std::mutex mutex_;
    PlacementMap records_;
};

// Held for the whole of a restore, and on Linux until the window system has
// carried out the restore's requests: the move and resize tracking only try
// it and skip their work while it is held. A semaphore, because the hold can
// end on another turn of the loop than the one that took it.
class RestoreGuard {
public:
    bool tryAcquire() { return slot_.try_acquire(); }
    void release() { slot_.release(); }

private:
    std::binary_semaphore slot_{1};
};

// Whether the rectangle of `record` (outer position x, y and client size
// width, height) has at least one of its four corners on `monitor`. The right
// and bottom edges are computed in 32-bit signed arithmetic, wrapping as the
// system's own arithmetic does.
bool recordMeetsMonitor(const WindowStateRecord& record, const runtime::PhysicalRect& monitor);

}  // namespace marlo::services
