// URLPattern (WHATWG URL Pattern Standard): a pattern over the eight
// components of a URL, built from a constructor string ("https://*.example.com/
// :id") or from a record of per-component patterns, and matched against URLs.
//
// Failures are values: construction returns an Error where the standard
// throws a TypeError; test() and exec() return an Error where the standard
// throws (an init record given with a base URL) and where a regular expression
// exceeds its work limits, and a non-match (false / nullopt) where the
// standard returns false or null, including for URLs that do not parse.
//
// Text is UTF-8; invalid UTF-8 is read as U+FFFD, as a browser reads the same
// bytes. A UrlPattern is immutable after construction and cheap to copy;
// test() and exec() may be called from several threads at once.
//
// A component that is plain text or a lone "*" is matched by comparison, with
// no regular expression; an origin-only pattern such as
// "https://www.example.com" therefore tests a URL in time linear in its length.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/error.h"

namespace marlo::web {

class Url;

// The URLPatternInit dictionary: each member present or absent.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> baseUrl;

    friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
    bool ignoreCase = false;
};

// What a match was run on: a URL string or an init record.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternComponentResult {
    std::string input;
    // Group name to matched text, in pattern order; nullopt for a group that
    // did not take part in the match (undefined in JavaScript).
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;

    friend bool operator==(const UrlPatternComponentResult&, const UrlPatternComponentResult&) = default;
};

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;
    UrlPatternComponentResult protocol;
    UrlPatternComponentResult username;
    UrlPatternComponentResult password;
    UrlPatternComponentResult hostname;
    UrlPatternComponentResult port;
    UrlPatternComponentResult pathname;
    UrlPatternComponentResult search;
    UrlPatternComponentResult hash;
};

// "Parse a constructor string": splits a pattern string into its component
// patterns without compiling them. Absent members are the components the
// string leaves open.
Result<UrlPatternInit> parseUrlPatternConstructorString(std::string_view input);

class UrlPattern {
public:
    // new URLPattern(string, baseURL?, options): the string must be absolute
    // unless a base URL is given.
    static Result<UrlPattern> create(std::string_view pattern, std::optional<std::string_view> baseUrl = std::nullopt,
                                     UrlPatternOptions options = {});
    // new URLPattern(init, options): absent components match anything (or
    // come from init.baseUrl).
    static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

    // test(url, baseURL?): false also when the URL (or the base) does not parse.
    Result<bool> test(std::string_view url, std::optional<std::string_view> baseUrl = std::nullopt) const;
    // test(init, baseURL?): a base URL beside an init is an error, as in the
    // standard (the base belongs in init.baseUrl).
    Result<bool> test(const UrlPatternInit& input, std::optional<std::string_view> baseUrl = std::nullopt) const;

    // test(url) for an already parsed URL: no second parse of the text.
    Result<bool> test(const Url& url) const;

    Result<std::optional<UrlPatternResult>> exec(std::string_view url,
                                                 std::optional<std::string_view> baseUrl = std::nullopt) const;
    Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input,
                                                 std::optional<std::string_view> baseUrl = std::nullopt) const;
    // exec() of a parsed URL; the result's inputs hold its serialization.
    Result<std::optional<UrlPatternResult>> exec(const Url& url) const;

    // The normalised pattern string of each component.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    bool hasRegExpGroups() const;

    // The compiled components (defined in urlpattern.cpp).
    struct Compiled;

private:
    explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace marlo::web
