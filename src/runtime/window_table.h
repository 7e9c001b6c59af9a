// The shell's windows by label. Looked up from any thread (commands resolve
// "main" on worker threads); changed only by the shell on the loop thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace marlo::runtime {

class Window;

class WindowTable {
public:
    // Any thread. False when the label is already taken.
    bool add(std::shared_ptr<Window> window);
    // Any thread. The removed window, or null when the label was not there.
    std::shared_ptr<Window> remove(std::string_view label);
    // Any thread. Null when no window has that label (any more).
    std::shared_ptr<Window> get(std::string_view label) const;
    // Any thread. A snapshot, ordered by label.
    std::vector<std::shared_ptr<Window>> all() const;
    bool empty() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
};

}  // namespace marlo::runtime
