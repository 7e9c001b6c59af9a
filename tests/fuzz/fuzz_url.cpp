// libFuzzer target for the URL parser. Aborts when a parsed URL's href does
// not parse back to the same href (with or without a base, and after each URL
// API setter), or when a parsed host does not parse back to itself.
#include "web/idna.h"
#include "web/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace web = marlo::web;

namespace {

[[noreturn]] void violation(const char* what, std::string_view a, std::string_view b) {
    std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()), a.data(),
                 static_cast<int>(b.size()), b.data());
    std::abort();
}

void checkIdempotent(const web::Url& url, const char* what) {
    const std::optional<web::Url> again = web::parseUrl(url.href());
    if (!again) violation(what, url.href(), "failure");
    if (again->href() != url.href()) violation(what, url.href(), again->href());
    // The getters must agree with the record.
    if (url.protocol() != std::string(url.scheme()) + ":") violation("protocol getter", url.protocol(), url.scheme());
    if (url.hasOpaquePath() && url.hasHost()) violation("opaque path with a host", url.href(), "");
}

const web::Url& base(std::size_t i) {
    static const web::Url bases[] = {
        *web::parseUrl("http://user:pass@example.com:8080/a/b/c?q=1#frag"),
        *web::parseUrl("file:///C:/dir/file.txt"),
        *web::parseUrl("file://server/share/x"),
        *web::parseUrl("custom://host/p/q?x"),
        *web::parseUrl("custom:/p/q"),
        *web::parseUrl("sc:opaque?x#y"),
    };
    return bases[i % (sizeof bases / sizeof bases[0])];
}

void exerciseSetters(const web::Url& parsed, std::string_view value) {
    using Setter = bool (web::Url::*)(std::string_view);
    static const Setter setters[] = {
        &web::Url::setProtocol, &web::Url::setUsername, &web::Url::setPassword, &web::Url::setHost,
        &web::Url::setHostname, &web::Url::setPort,     &web::Url::setPathname, &web::Url::setSearch,
        &web::Url::setHash,
    };
    for (const Setter setter : setters) {
        web::Url url = parsed;
        (url.*setter)(value);
        checkIdempotent(url, "href after a setter does not re-parse to itself");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const std::optional<web::Url> url = web::parseUrl(input)) {
        checkIdempotent(*url, "href does not re-parse to itself");
        exerciseSetters(*url, "x/y?z#w");
    }
    for (std::size_t i = 0; i < 6; ++i) {
        const std::optional<web::Url> url = web::parseUrl(input, &base(i));
        if (url) checkIdempotent(*url, "href (parsed against a base) does not re-parse to itself");
        if (web::canParseUrl(input, &base(i)) != url.has_value()) violation("canParseUrl disagrees", input, "");
    }
    exerciseSetters(base(size), input);

    for (const bool opaque : {false, true}) {
        if (const std::optional<web::Host> host = web::parseHost(input, opaque)) {
            const std::optional<web::Host> again = web::parseHost(host->serialized, opaque);
            if (host->kind != web::HostKind::Empty &&
                (!again || again->serialized != host->serialized || again->kind != host->kind))
                violation("host does not re-parse to itself", host->serialized, again ? again->serialized : "failure");
        }
    }
    for (const bool strict : {false, true}) {
        if (const std::optional<std::string> ascii = web::domainToAscii(input, strict)) {
            const std::optional<std::string> again = web::domainToAscii(*ascii, strict);
            if (!again || *again != *ascii) violation("domain to ASCII is not idempotent", *ascii, again ? *again : "failure");
        }
    }
    return 0;
}
