// One document of a window as the bridge's plug-ins see it, for the unit
// tests: records the scripts run in it, and can be made to leave the view
// (as a reload or a navigation does).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/page_connection.h"

namespace marlo::testing {

class FakePage final : public bridge::PageConnection {
public:
    explicit FakePage(std::string label) : label_(std::move(label)) {}

    void evaluateScript(const std::string& script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
    }
    bool isCurrent() const override { return current_.load(); }
    std::optional<web::Url> address() const override { return web::parseUrl("https://www.talvorenix.com/"); }
    std::string windowLabel() const override { return label_; }
    std::string webviewLabel() const override { return label_; }

    // The view shows another document now.
    void leave() { current_.store(false); }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }

private:
    std::string label_;
    std::atomic<bool> current_{true};
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
};

}  // namespace marlo::testing
