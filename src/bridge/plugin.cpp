// The plug-in list.
#include "bridge/plugin.h"

#include <utility>

#include "bridge/bridge_texts.h"

namespace marlo::bridge {

Result<void> PluginRegistry::add(std::shared_ptr<Plugin> plugin) {
    if (!plugin) return fail(std::string(texts::kPluginNull));
    std::lock_guard lock(mutex_);
    // The search and the append share one lock, so two threads adding plug-ins of the same name
    // cannot both pass the check; the later one fails and the list stays unchanged.
    for (const auto& existing : plugins_) {
        if (existing->name() == plugin->name()) {
            return fail(texts::fillText(texts::kPluginDuplicate, {plugin->name()}));
        }
    }
    plugins_.push_back(std::move(plugin));
    return {};
}

std::vector<std::string> PluginRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(plugins_.size());
    // Copied into strings, so the result needs no lock afterwards.
    for (const auto& plugin : plugins_) out.emplace_back(plugin->name());
    return out;
}

}  // namespace marlo::bridge
