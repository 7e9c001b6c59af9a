// The shell's windows by label.
#include "runtime/window_table.h"

#include "runtime/window.h"

namespace marlo::runtime {

// Keeps shared ownership of windows in a map sorted by label, with one mutex held for each
// operation. A null window is refused, and a duplicate label leaves the existing entry in place.
// The key is a copy of the label.
bool WindowTable::add(std::shared_ptr<Window> window) {
    if (!window) return false;
    std::lock_guard lock(mutex_);
    std::string label = window->label();
    return windows_.try_emplace(std::move(label), std::move(window)).second;
}

std::shared_ptr<Window> WindowTable::remove(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    // Ownership moves out before the erase, so the window can't be destroyed while the mutex is
    // held.
    auto window = std::move(it->second);
    windows_.erase(it);
    return window;
}

std::shared_ptr<Window> WindowTable::get(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> WindowTable::all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Window>> out;
    out.reserve(windows_.size());
    for (const auto& [label, window] : windows_) out.push_back(window);
    return out;
}

bool WindowTable::empty() const {
    std::lock_guard lock(mutex_);
    return windows_.empty();
}

std::size_t WindowTable::size() const {
    std::lock_guard lock(mutex_);
    return windows_.size();
}

}  // namespace marlo::runtime
