// The first address of a window's web view.
#include "config/start_url.h"

#include <string>
#include <type_traits>
#include <variant>

#include "config/values.h"

namespace marlo::config {

web::Url localContentAddress() {
    // A constant that always parses (the unit tests hold it to that).
    static const web::Url address = *web::parseUrl(kLocalContentAddress);
    return address;
}

Result<web::Url> resolveStartUrl(const WindowAddress& address, const std::optional<web::Url>& startAddress) {
    return std::visit(
        [&](const auto& form) -> Result<web::Url> {
            using Form = std::decay_t<decltype(form)>;
            if constexpr (std::is_same_v<Form, WindowAddress::AppPath>) {
                const web::Url base = startAddress ? *startAddress : localContentAddress();
                if (form.path == kIndexPage) return base;
                if (auto resolved = web::parseUrl(form.path, &base)) return std::move(*resolved);
                return fail("cannot resolve window address \"" + form.path + "\" against " + base.href());
            } else {
                return form.url;
            }
        },
        address.form);
}

}  // namespace marlo::config
