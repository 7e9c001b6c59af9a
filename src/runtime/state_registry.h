// Per-application state: one value per type, stored by the start-up code and
// the services (the configuration bundle, the placement cache, the
// single-instance lock...) and found again by type from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace marlo::runtime {

class StateRegistry {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;

    // Any thread. Stores `value` as the state of type T. Returns false and
    // keeps the earlier value when T already holds state. A stored value is
    // shared by every caller: a T used from several threads guards itself.
    template <class T>
    bool manage(T value) {
        return manageShared<T>(std::make_shared<T>(std::move(value)));
    }

    // The same for a T built in place (for types that cannot move, such as
    // one holding a mutex). T is built even when the type is already taken.
    template <class T, class... Args>
    bool emplace(Args&&... args) {
        return manageShared<T>(std::make_shared<T>(std::forward<Args>(args)...));
    }

    template <class T>
    bool manageShared(std::shared_ptr<T> value) {
        if (!value) return false;
        std::lock_guard lock(mutex_);
        // Stored type-erased; a const T comes back as const through tryGet<const T>.
        std::shared_ptr<void> erased = std::const_pointer_cast<std::remove_const_t<T>>(std::move(value));
        return entries_.try_emplace(std::type_index(typeid(T)), std::move(erased)).second;
    }

    // Any thread. The state of type T, or null when none was stored. The
    // returned pointer keeps the value alive even after the registry is gone.
    // The key ignores const: state stored as `const T` is read as
    // tryGet<const T>().
    template <class T>
    std::shared_ptr<T> tryGet() const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    template <class T>
    bool contains() const {
        std::lock_guard lock(mutex_);
        return entries_.contains(std::type_index(typeid(T)));
    }

    // Any thread. Drops the registry's reference to the state of type T;
    // returns false when there was none.
    template <class T>
    bool unmanage() {
        std::shared_ptr<void> released;  // destroyed outside the lock
        std::lock_guard lock(mutex_);
        auto it = entries_.find(std::type_index(typeid(T)));
        if (it == entries_.end()) return false;
        released = std::move(it->second);
        entries_.erase(it);
        return true;
    }

private:
    mutable std::mutex mutex_;
    // Hashed, not ordered: type_info::before() is no order at all with mingw's
    // GCC 12 once types local to a file (compared by address) and named types
    // (compared by name) share the container; equality and hash agree.
    std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace marlo::runtime
