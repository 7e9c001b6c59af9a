// URLPattern: construction (constructor string parser, URLPatternInit
// processing, per-component canonicalisation and compilation) and matching.
// The algorithms follow the WHATWG URL Pattern Standard section by section;
// canonicalisation runs this module's URL parser on a dummy URL with a state
// override, as the standard does.
#include "web/urlpattern.h"

#include <array>
#include <cstdint>

#include "web/url.h"
#include "web/urlpattern_parser.h"
#include "web/urlpattern_regex.h"

namespace marlo::web {

using namespace urlpattern_detail;

namespace {

// The texts of this unit's errors (TypeErrors in the standard).
namespace message {
constexpr std::string_view kRelativeWithoutBase = "a relative pattern needs a base URL";
constexpr std::string_view kInvalidBaseUrl = "invalid base URL";
constexpr std::string_view kBaseUrlWithInit = "a base URL cannot be given beside an init record";
constexpr std::string_view kInvalidProtocol = "invalid protocol";
constexpr std::string_view kInvalidHostname = "invalid hostname";
constexpr std::string_view kInvalidIpv6Hostname = "invalid IPv6 hostname";
constexpr std::string_view kInvalidPort = "invalid port";
constexpr std::string_view kInvalidPathname = "invalid pathname";
constexpr std::string_view kInvalidSearch = "invalid search";
constexpr std::string_view kInvalidHash = "invalid hash";
}  // namespace message

// Gives back the unexpected half alone, which converts to a Result of any value type, so the
// canonicalisers and the matching methods can all return it directly.
std::unexpected<Error> failWith(std::string_view text) { return fail(std::string(text)); }

// ---------------------------------------------------------------------------
// Canonicalisation (encoding callbacks)
//
// Each callback runs the URL parser on a dummy URL, "https://dummy.invalid/",
// which is special: hostnames go through domain to ASCII, "\\" separates path
// segments and the query uses the special-query encode set, whatever the
// pattern's own protocol.

const Url& dummyUrl() {
    // Parsed once, on first use; the language makes the initialisation of a function-local static
    // thread-safe. The result is dereferenced unchecked because the literal is a valid URL.
    // Callers copy it into a local Url before changing anything, so the shared object keeps its
    // parsed state.
    static const Url dummy = *parseUrl("https://dummy.invalid/");
    return dummy;
}

// Has no state override of its own: the value is put in front of "://dummy.invalid/" and the whole
// is parsed as a URL, so the scheme read back is in the parser's normal form. "HTTP" gives "http",
// while "1a" fails because a scheme has to start with a letter.
Result<std::string> canonicalizeProtocol(std::string_view value) {
    if (value.empty()) return std::string();
    std::string input(value);
    input += "://dummy.invalid/";
    auto url = parseUrl(input);
    if (!url) return failWith(message::kInvalidProtocol);
    return std::string(url->scheme());
}

// Has no failure path: the setter takes whatever text it gets and the stored form is read back.
// The Result type is there because compileComponent takes each canonicaliser through the same
// EncodingCallback type.
Result<std::string> canonicalizeUsername(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    url.setUsernameComponent(value);
    return std::string(url.username());
}

Result<std::string> canonicalizePassword(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    url.setPasswordComponent(value);
    return std::string(url.password());
}

Result<std::string> canonicalizeHostname(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    if (!parseWithStateOverride(url, value, UrlParserState::Hostname)) return failWith(message::kInvalidHostname);
    return std::string(url.hostname());
}

// Checks characters only and does not parse an address, since an encoding callback sees the
// literal pieces of a pattern and a piece such as "[2001:" is no complete address. Hex digits,
// brackets and colons pass and A to F are lowered, so "[FE80:" becomes "[fe80:".
Result<std::string> canonicalizeIpv6Hostname(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') return failWith(message::kInvalidIpv6Hostname);
        // The hex test above has already turned away letters beyond F, so the A to Z range here
        // only ever lowers A to F.
        result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return result;
}

// With "https" as protocol, "443" comes back as an empty string. Without a protocol the scheme is
// set to empty, no port counts as default and "443" stays "443".
Result<std::string> canonicalizePort(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    // The scheme decides which port is the default one (and so serializes
    // as no port at all).
    url.setSchemeRaw(protocol.value_or(""));
    if (!parseWithStateOverride(url, value, UrlParserState::Port)) return failWith(message::kInvalidPort);
    return std::string(url.port());
}

// Drops the protocol parameter so that the function fits EncodingCallback, which passes only the
// text. Default ports in patterns are therefore dealt with in createCompiled, before the port is
// compiled.
Result<std::string> canonicalizePortWithoutProtocol(std::string_view value) {
    return canonicalizePort(value, std::nullopt);
}

Result<std::string> canonicalizePathname(std::string_view value) {
    if (value.empty()) return std::string();
    const bool leadingSlash = value.front() == '/';
    // A leading "/-" keeps the parser from adding a slash or collapsing a
    // leading dot segment of a piece that is not the start of the path.
    std::string modified = leadingSlash ? std::string() : std::string("/-");
    modified += value;
    // The dummy URL with an empty path: a new record given the special
    // scheme (Url has no operation that empties a parsed URL's path).
    Url url;
    url.setSchemeRaw("https");
    if (!parseWithStateOverride(url, modified, UrlParserState::PathStart)) return failWith(message::kInvalidPathname);
    std::string_view result = url.path();
    // Cuts the two added characters off again: "foo" is parsed as "/-foo" and comes back as "foo".
    // Dot segments can consume the prefix itself: "x/.." is parsed as "/-x/..", which leaves "/",
    // shorter than the prefix, and the result is empty.
    if (!leadingSlash) result = result.size() >= 2 ? result.substr(2) : std::string_view();
    return std::string(result);
}

Result<std::string> canonicalizeOpaquePathname(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    // The OpaquePath state adds to a path that must already be opaque, so the dummy's hierarchical
    // "/" is replaced by an empty opaque path first.
    url.setOpaquePathRaw("");
    if (!parseWithStateOverride(url, value, UrlParserState::OpaquePath)) return failWith(message::kInvalidPathname);
    return std::string(url.path());
}

Result<std::string> canonicalizeSearch(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    // In a normal parse the query is created when "?" is met, before the Query state is entered.
    // Starting in that state skips this step, so the empty query has to be put in place here.
    // canonicalizeHash does the same for the fragment.
    url.setQueryRaw("");
    if (!parseWithStateOverride(url, value, UrlParserState::Query)) return failWith(message::kInvalidSearch);
    return std::string(url.query().value_or(""));
}

Result<std::string> canonicalizeHash(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummyUrl();
    url.setFragmentRaw("");
    if (!parseWithStateOverride(url, value, UrlParserState::Fragment)) return failWith(message::kInvalidHash);
    return std::string(url.fragment().value_or(""));
}

// ---------------------------------------------------------------------------
// Components

// How a component is matched: plain text by comparison, a lone "*" by
// accepting (almost) anything, everything else by its regular expression.
enum class MatchKind : std::uint8_t { Exact, Wildcard, Regexp };

// Tried one by one in matchesSpecialScheme, which has to ask whether a protocol pattern can match
// a special scheme; a lookup by name would not do for a pattern such as "http{s}?".
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

bool equalsAsciiCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ".*" without the s flag stops at ECMAScript's line terminators: LF, CR,
// U+2028 and U+2029.
bool hasLineTerminator(std::string_view text) {
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8, so the last byte alone tells them
    // apart. The length test keeps the look-ahead inside the text when it ends in the middle of
    // such a sequence.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') return true;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const auto c2 = static_cast<unsigned char>(text[i + 2]);
            if (c2 == 0xA8 || c2 == 0xA9) return true;
        }
    }
    return false;
}

}  // namespace

namespace urlpattern_detail {

// One compiled URL component. compileComponent fills it and matching only reads it. `exact` has
// meaning for Exact alone. `regexp` is set for the Regexp kind and for Exact with ignoreCase and
// is null otherwise, so matchRegexp may be called in those cases only. `names` and `groupOf` run
// in parallel whenever `regexp` is set.
struct Component {
    std::string patternString;
    std::vector<std::string> names;
    bool hasRegExpGroups = false;
    bool ignoreCase = false;
    MatchKind kind = MatchKind::Exact;
    std::string exact;
    std::shared_ptr<const EcmaRegexp> regexp;
    std::vector<unsigned> groupOf;  // regexp group of each name

    // Matches one component value. `result` (optional) receives the input
    // and the groups.
    Result<bool> match(std::string_view input, UrlPatternComponentResult* result) const {
        switch (kind) {
            case MatchKind::Exact: {
                bool equal = false;
                if (!ignoreCase) {
                    equal = input == exact;
                } else if (isAscii(input)) {
                    // The text is ASCII (or there would be no Exact kind with
                    // ignoreCase), and ASCII folds only onto ASCII here.
                    equal = equalsAsciiCaseless(input, exact);
                } else {
                    // Non-ASCII input can still match ASCII text under Unicode case folding: the
                    // Kelvin sign U+212A folds to "k". Only the expression knows these rules, and
                    // compileComponent has built it for just this case.
                    return matchRegexp(input, result);
                }
                if (equal && result != nullptr) {
                    result->input = std::string(input);
                    result->groups.clear();
                }
                return equal;
            }
            case MatchKind::Wildcard:
                // The shortcut has to give the same answer as the expression ".*", which could not
                // reach the end of such a value.
                if (hasLineTerminator(input)) return false;
                if (result != nullptr) {
                    result->input = std::string(input);
                    // A lone "*" is one group that spans the whole input. names.front() relies on
                    // generateRegexp having given that wildcard its name.
                    result->groups.assign(1, {names.front(), std::string(input)});
                }
                return true;
            case MatchKind::Regexp:
                return matchRegexp(input, result);
        }
        return false;
    }

    // Captures are asked for only when the caller wants groups, so test() passes a null pointer on
    // to exec(). An execution error and a plain mismatch both leave early with `matched`
    // unchanged, which keeps the two apart for the caller.
    Result<bool> matchRegexp(std::string_view input, UrlPatternComponentResult* result) const {
        std::vector<std::optional<CaptureSpan>> captures;
        auto matched = regexp->exec(input, result != nullptr ? &captures : nullptr);
        if (!matched || !*matched || result == nullptr) return matched;
        result->input = std::string(input);
        result->groups.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const unsigned group = groupOf[i];
            std::optional<std::string> value;
            // A group that took no part in the match, such as one in an optional section, keeps an
            // empty optional. That differs from a group that matched the empty string, which
            // yields a value of length zero.
            if (group < captures.size() && captures[group]) {
                value = std::string(input.substr(captures[group]->begin, captures[group]->end - captures[group]->begin));
            }
            result->groups.emplace_back(names[i], std::move(value));
        }
        return true;
    }

    // Asks whether the pattern accepts at least one special scheme, not whether it accepts nothing
    // else. A protocol of "*" therefore counts as special, since it already accepts "ftp". An
    // execution error stops the search and is returned.
    Result<bool> matchesSpecialScheme() const {
        for (std::string_view scheme : kSpecialSchemes) {
            auto matched = match(scheme, nullptr);
            if (!matched) return matched;
            if (*matched) return true;
        }
        return false;
    }
};

}  // namespace urlpattern_detail

// Built by createCompiled and handed out as a pointer to const, so the matching methods and the
// accessors read it without changing it.
struct UrlPattern::Compiled {
    Component protocol;
    Component username;
    Component password;
    Component hostname;
    Component port;
    Component pathname;
    Component search;
    Component hash;
};

namespace {

// Turns one pattern string into a Component: the parser splits it into parts and runs `encode` on
// literal text, and the parts then yield the normalised pattern string, the expression source and
// the group names. Last comes the cheapest way to match. Parse and compile errors are prefixed
// with the component name, so a caller can tell which of the eight patterns was at fault.
Result<Component> compileComponent(std::string_view input, EncodingCallback encode, const PatternOptions& options,
                                   std::string_view componentName) {
    auto prefixed = [&](const Error& error) {
        return fail("invalid " + std::string(componentName) + " pattern: " + error.message);
    };
    auto parts = parsePatternString(input, options, encode);
    if (!parts) return prefixed(parts.error());

    Component component;
    component.ignoreCase = options.ignoreCase;
    // Generated from the parts rather than copied from the input, so the accessors of UrlPattern
    // return the canonical spelling, which may differ from what the caller wrote.
    component.patternString = generatePatternString(*parts, options);
    for (const Part& part : *parts) {
        // Only groups with a custom expression set the flag; names and wildcards also become
        // groups in the generated expression but do not count.
        if (part.type == PartType::Regexp) component.hasRegExpGroups = true;
    }
    GeneratedRegexp generated = generateRegexp(*parts, options);
    component.names = generated.names;

    // The shortcuts hold only for a pattern of a single part without modifier. "{a}?" is one fixed
    // text but optional, and "{a*}" is one wildcard with the prefix "a", so both go to the
    // expression.
    const Part* only = parts->size() == 1 ? &parts->front() : nullptr;
    // An empty pattern has no parts. It becomes Exact with an empty `exact`, so it accepts only
    // the empty value.
    if (parts->empty()) {
        component.kind = MatchKind::Exact;
    } else if (only != nullptr && only->type == PartType::FixedText && only->modifier == PartModifier::None &&
               (!options.ignoreCase || isAscii(only->value))) {
        component.kind = MatchKind::Exact;
        component.exact = only->value;
    } else if (only != nullptr && only->type == PartType::FullWildcard && only->modifier == PartModifier::None &&
               only->prefix.empty() && only->suffix.empty()) {
        component.kind = MatchKind::Wildcard;
    } else {
        component.kind = MatchKind::Regexp;
    }

    // Plain text and "*" never need the expression, except that a caseless
    // comparison of non-ASCII input falls back to it.
    if (component.kind == MatchKind::Regexp || (component.kind == MatchKind::Exact && options.ignoreCase)) {
        auto regexp = EcmaRegexp::compile(generated.source, options.ignoreCase);
        if (!regexp) return prefixed(regexp.error());
        component.regexp = std::move(*regexp);
        for (std::size_t offset : generated.groupOffsets) {
            // The number of each group is asked from the compiled expression by its position in
            // the source, not assumed to follow the order of the names. The loop adds them in that
            // order, which lets matchRegexp pair names[i] with groupOf[i].
            component.groupOf.push_back(component.regexp->groupAtOffset(offset));
        }
    }
    return component;
}

// ---------------------------------------------------------------------------
// URLPatternInit processing

enum class InitType : std::uint8_t { Pattern, Url };

// Parts of a base URL are plain text, but in Pattern mode they are later parsed as pattern syntax.
// Escaping keeps a "*" in the base path a literal star instead of a wildcard.
std::string processBaseUrlString(std::string_view input, InitType type) {
    if (type != InitType::Pattern) return std::string(input);
    return escapePatternString(input);
}

// Decides whether a pathname stands alone or is joined to the base directory. In pattern text the
// first slash may also be escaped, as in "\/a", or open a group, as in "{/a}?"; in a plain value
// only a real leading "/" counts.
bool isAbsolutePathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::Url) return false;
    if (input.size() < 2) return false;
    if (input[0] == '\\' && input[1] == '/') return true;
    if (input[0] == '{' && input[1] == '/') return true;
    return false;
}

// Accepts the protocol with or without its colon: "https:" and "https" give the same result. One
// colon at most is removed, and this happens in both modes.
Result<std::string> processProtocolForInit(std::string_view value, InitType type) {
    std::string_view stripped = value;
    if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
    if (type == InitType::Pattern) return std::string(stripped);
    return canonicalizeProtocol(stripped);
}

Result<std::string> processUsernameForInit(std::string_view value, InitType type) {
    if (type == InitType::Pattern) return std::string(value);
    return canonicalizeUsername(value);
}

Result<std::string> processPasswordForInit(std::string_view value, InitType type) {
    if (type == InitType::Pattern) return std::string(value);
    return canonicalizePassword(value);
}

Result<std::string> processHostnameForInit(std::string_view value, InitType type) {
    if (type == InitType::Pattern) return std::string(value);
    return canonicalizeHostname(value);
}

// `protocol` is the already processed one, which may have come from the base URL. It decides
// whether the port is a default port and so becomes empty.
Result<std::string> processPortForInit(std::string_view port, const std::optional<std::string>& protocol,
                                       InitType type) {
    if (type == InitType::Pattern) return std::string(port);
    return canonicalizePort(port, protocol ? std::optional<std::string_view>(*protocol) : std::nullopt);
}

// A missing or empty protocol is treated like a special one, so the value is read as a
// hierarchical path. Only a known non-special scheme, such as "data", selects the opaque rules,
// under which dot segments are not resolved.
Result<std::string> processPathnameForInit(std::string_view pathname, const std::optional<std::string>& protocol,
                                           InitType type) {
    if (type == InitType::Pattern) return std::string(pathname);
    if (!protocol || protocol->empty() || isSpecialScheme(*protocol)) return canonicalizePathname(pathname);
    return canonicalizeOpaquePathname(pathname);
}

Result<std::string> processSearchForInit(std::string_view value, InitType type) {
    std::string_view stripped = value;
    if (!stripped.empty() && stripped.front() == '?') stripped.remove_prefix(1);
    if (type == InitType::Pattern) return std::string(stripped);
    return canonicalizeSearch(stripped);
}

// Works like the search variant with "#" as the optional leading mark.
Result<std::string> processHashForInit(std::string_view value, InitType type) {
    std::string_view stripped = value;
    if (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
    if (type == InitType::Pattern) return std::string(stripped);
    return canonicalizeHash(stripped);
}

// Assigns a processed value or passes its error on.
#define MARLO_ASSIGN_OR_RETURN(target, expression)                  \
    do {                                                           \
        auto marloValue_ = (expression);                           \
        if (!marloValue_) return std::unexpected(marloValue_.error()); \
        (target) = std::move(*marloValue_);                        \
    } while (false)

// "Process a URLPatternInit". `start` holds the initial values (absent for
// null).
Result<UrlPatternInit> processInit(const UrlPatternInit& init, InitType type, UrlPatternInit start) {
    UrlPatternInit result = std::move(start);
    // The base URL is used up here: the result holds resolved components only.
    result.baseUrl.reset();
    std::optional<Url> baseUrl;
    if (init.baseUrl) {
        baseUrl = parseUrl(*init.baseUrl);
        if (!baseUrl) return failWith(message::kInvalidBaseUrl);
        const Url& base = *baseUrl;
        if (!init.protocol) result.protocol = processBaseUrlString(base.scheme(), type);
        // Credentials are inherited for Url values only. For patterns they stay absent, and
        // createCompiled then turns them into "*", so a base URL does not restrict which
        // credentials a pattern accepts.
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
            result.username = processBaseUrlString(base.username(), type);
        }
        if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = processBaseUrlString(base.password(), type);
        }
        if (!init.protocol && !init.hostname) {
            result.hostname = processBaseUrlString(base.hostSerialized().value_or(""), type);
        }
        if (!init.protocol && !init.hostname && !init.port) {
            // A base without an explicit port gives an empty string, not an absent value. Left
            // absent, the port of a pattern would later become "*" and accept any port.
            result.port = base.portNumber() ? std::to_string(*base.portNumber()) : std::string();
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = processBaseUrlString(base.path(), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = processBaseUrlString(base.query().value_or(""), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
            result.hash = processBaseUrlString(base.fragment().value_or(""), type);
        }
    }
    if (init.protocol) MARLO_ASSIGN_OR_RETURN(result.protocol, processProtocolForInit(*init.protocol, type));
    if (init.username) MARLO_ASSIGN_OR_RETURN(result.username, processUsernameForInit(*init.username, type));
    if (init.password) MARLO_ASSIGN_OR_RETURN(result.password, processPasswordForInit(*init.password, type));
    if (init.hostname) MARLO_ASSIGN_OR_RETURN(result.hostname, processHostnameForInit(*init.hostname, type));
    if (init.port) MARLO_ASSIGN_OR_RETURN(result.port, processPortForInit(*init.port, result.protocol, type));
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname resolves against the base URL's path (a base
        // with a hierarchical path; an opaque path has no directories).
        if (baseUrl && !baseUrl->hasOpaquePath() && !isAbsolutePathname(pathname, type)) {
            // Both halves of the join must be in the same form: in Pattern mode the base path is
            // escaped, while the given pathname already is pattern text.
            const std::string basePath = processBaseUrlString(baseUrl->path(), type);
            const std::size_t slash = basePath.rfind('/');
            // Keeps the base path up to and including its last slash: for the base "/a/b" and the
            // pathname "c", the slash is at 2, the kept part is "/a/" and the result is "/a/c". A
            // base path without a slash leaves the pathname as given.
            if (slash != std::string::npos) pathname = basePath.substr(0, slash + 1) + pathname;
        }
        MARLO_ASSIGN_OR_RETURN(result.pathname, processPathnameForInit(pathname, result.protocol, type));
    }
    if (init.search) MARLO_ASSIGN_OR_RETURN(result.search, processSearchForInit(*init.search, type));
    if (init.hash) MARLO_ASSIGN_OR_RETURN(result.hash, processHashForInit(*init.hash, type));
    return result;
}

#undef MARLO_ASSIGN_OR_RETURN

// An absent value stays absent and valid text is copied unchanged; repair runs only on text that
// is not valid UTF-8.
std::optional<std::string> sanitized(const std::optional<std::string>& text) {
    if (!text || isValidUtf8(*text)) return text;
    return toValidUtf8(*text);
}

// The initialiser goes by position, so its order has to follow the member order of UrlPatternInit.
// A swap of two entries would still compile, as all of them have the same type.
UrlPatternInit sanitizedInit(const UrlPatternInit& init) {
    return UrlPatternInit{sanitized(init.protocol), sanitized(init.username), sanitized(init.password),
                          sanitized(init.hostname), sanitized(init.port),     sanitized(init.pathname),
                          sanitized(init.search),   sanitized(init.hash),     sanitized(init.baseUrl)};
}

// ---------------------------------------------------------------------------
// Constructor string parser

class ConstructorStringParser {
public:
    explicit ConstructorStringParser(std::string_view input) : input_(input) {}

    Result<UrlPatternInit> run() {
        // The lenient tokenizer cannot fail.
        tokens_ = std::move(*tokenize(input_, TokenizePolicy::Lenient));
        while (tokenIndex_ < tokens_.size()) {
            // One step is the default. The methods that move tokenIndex_ themselves set this to 0,
            // so that the addition at the bottom of the loop does not step over the token they
            // chose.
            tokenIncrement_ = 1;
            if (tokens_[tokenIndex_].type == TokenType::End) {
                // The end was reached without a protocol, so the string is relative. Parsing
                // starts again from the first token, which alone decides between hash, search and
                // pathname. The End token is then met a second time in the new state and finishes
                // the parse.
                if (state_ == State::Init) {
                    rewind();
                    if (isHashPrefix()) changeState(State::Hash, 1);
                    else if (isSearchPrefix()) changeState(State::Search, 1);
                    else changeState(State::Pathname, 0);
                    tokenIndex_ += tokenIncrement_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewindAndSetState(State::Hostname);
                    tokenIndex_ += tokenIncrement_;
                    continue;
                }
                changeState(State::Done, 0);
                break;
            }
            // Tokens inside "{...}" are passed over, so a delimiter in a group does not split the
            // string. The closing token that brings the parser out of a group goes on to the
            // switch, where no state reacts to it.
            if (tokens_[tokenIndex_].type == TokenType::Open) {
                ++groupDepth_;
                tokenIndex_ += tokenIncrement_;
                continue;
            }
            if (groupDepth_ > 0) {
                if (tokens_[tokenIndex_].type == TokenType::Close) {
                    --groupDepth_;
                } else {
                    tokenIndex_ += tokenIncrement_;
                    continue;
                }
            }
            switch (state_) {
                case State::Init:
                    if (isNonSpecialPatternChar(tokenIndex_, ":")) rewindAndSetState(State::Protocol);
                    break;
                case State::Protocol:
                    if (isNonSpecialPatternChar(tokenIndex_, ":")) {
                        // Has to run before changeState, because it takes the protocol text from
                        // componentStart_ up to the current token and changeState moves both.
                        if (auto r = computeProtocolMatchesSpecialScheme(); !r) return std::unexpected(r.error());
                        State next = State::Pathname;
                        // Skips the ":" alone, or ":" with both slashes. A special protocol leads
                        // to Authority even without the slashes; any other protocol without them
                        // goes straight to Pathname.
                        std::size_t skip = 1;
                        if (nextIsAuthoritySlashes()) {
                            next = State::Authority;
                            skip = 3;
                        } else if (protocolMatchesSpecialScheme_) {
                            next = State::Authority;
                        }
                        changeState(next, skip);
                    }
                    break;
                case State::Authority:
                    // Whether credentials are present is known only once "@" turns up, so
                    // Authority looks ahead and then rewinds to read the same tokens as Username
                    // or as Hostname.
                    if (isNonSpecialPatternChar(tokenIndex_, "@")) {
                        rewindAndSetState(State::Username);
                    } else if (isNonSpecialPatternChar(tokenIndex_, "/") || isSearchPrefix() || isHashPrefix()) {
                        rewindAndSetState(State::Hostname);
                    }
                    break;
                case State::Username:
                    if (isNonSpecialPatternChar(tokenIndex_, ":")) changeState(State::Password, 1);
                    else if (isNonSpecialPatternChar(tokenIndex_, "@")) changeState(State::Hostname, 1);
                    break;
                case State::Password:
                    if (isNonSpecialPatternChar(tokenIndex_, "@")) changeState(State::Hostname, 1);
                    break;
                case State::Hostname:
                    // Colons within brackets belong to the address. In "[::1]:8080" the depth is 1
                    // for the first colons and back at 0 for the last one, which alone starts the
                    // port.
                    if (isNonSpecialPatternChar(tokenIndex_, "[")) {
                        ++ipv6BracketDepth_;
                    } else if (isNonSpecialPatternChar(tokenIndex_, "]")) {
                        --ipv6BracketDepth_;
                    } else if (isNonSpecialPatternChar(tokenIndex_, ":") && ipv6BracketDepth_ == 0) {
                        changeState(State::Port, 1);
                    } else if (isNonSpecialPatternChar(tokenIndex_, "/")) {
                        // A skip of 0 keeps the "/" as the first character of the pathname,
                        // whereas the "?" and "#" marks are skipped and do not become part of
                        // their components.
                        changeState(State::Pathname, 0);
                    } else if (isSearchPrefix()) {
                        changeState(State::Search, 1);
                    } else if (isHashPrefix()) {
                        changeState(State::Hash, 1);
                    }
                    break;
                case State::Port:
                    if (isNonSpecialPatternChar(tokenIndex_, "/")) changeState(State::Pathname, 0);
                    else if (isSearchPrefix()) changeState(State::Search, 1);
                    else if (isHashPrefix()) changeState(State::Hash, 1);
                    break;
                case State::Pathname:
                    if (isSearchPrefix()) changeState(State::Search, 1);
                    else if (isHashPrefix()) changeState(State::Hash, 1);
                    break;
                case State::Search:
                    if (isHashPrefix()) changeState(State::Hash, 1);
                    break;
                case State::Hash:
                case State::Done:
                    break;
            }
            tokenIndex_ += tokenIncrement_;
        }
        if (result_.hostname && !result_.port) result_.port = std::string();
        return std::move(result_);
    }

private:
    enum class State : std::uint8_t {
        Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done
    };

    // Maps a state to the place its text is stored. Init, Authority and Done have none, so leaving
    // them through changeState records nothing.
    std::optional<std::string>* field(State state) {
        switch (state) {
            case State::Protocol: return &result_.protocol;
            case State::Username: return &result_.username;
            case State::Password: return &result_.password;
            case State::Hostname: return &result_.hostname;
            case State::Port: return &result_.port;
            case State::Pathname: return &result_.pathname;
            case State::Search: return &result_.search;
            case State::Hash: return &result_.hash;
            default: return nullptr;
        }
    }

    static bool in(State state, std::initializer_list<State> states) {
        for (State s : states) {
            if (s == state) return true;
        }
        return false;
    }

    // Stores the text of the state being left, fills in components that were passed over, and
    // starts the next component `skip` tokens further on. The text must be taken first, while
    // componentStart_ and tokenIndex_ still enclose it.
    void changeState(State newState, std::size_t skip) {
        if (auto* target = field(state_)) *target = makeComponentString();
        if (state_ != State::Init && newState != State::Done) {
            using S = State;
            if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password}) &&
                in(newState, {S::Port, S::Pathname, S::Search, S::Hash}) && !result_.hostname) {
                result_.hostname = std::string();
            }
            if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port}) &&
                in(newState, {S::Search, S::Hash}) && !result_.pathname) {
                result_.pathname = protocolMatchesSpecialScheme_ ? "/" : "";
            }
            if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port,
                            S::Pathname}) &&
                newState == S::Hash && !result_.search) {
                result_.search = std::string();
            }
        }
        state_ = newState;
        tokenIndex_ += skip;
        componentStart_ = tokenIndex_;
        tokenIncrement_ = 0;
    }

    // Goes back to the start of the current component. Nothing is stored, as the tokens seen so
    // far are about to be read again under another state.
    void rewind() {
        tokenIndex_ = componentStart_;
        tokenIncrement_ = 0;
    }

    void rewindAndSetState(State state) {
        rewind();
        state_ = state;
    }

    // Looking ahead past the end gives the last token, which is End, so callers may ask for
    // tokenIndex_ + 2 without a range check. The token list therefore must not be empty.
    const Token& safeToken(std::size_t index) const {
        if (index < tokens_.size()) return tokens_[index];
        return tokens_.back();
    }

    bool isNonSpecialPatternChar(std::size_t index, std::string_view value) const {
        const Token& token = safeToken(index);
        if (token.value != value) return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }

    bool nextIsAuthoritySlashes() const {
        return isNonSpecialPatternChar(tokenIndex_ + 1, "/") && isNonSpecialPatternChar(tokenIndex_ + 2, "/");
    }

    // An unescaped "?" is either the start of the search or the "optional" modifier. After a name,
    // an expression, a closing brace or a "*" it is the modifier, as in "/:id?"; in any other
    // place, as in "/a?b", it starts the search.
    bool isSearchPrefix() const {
        if (isNonSpecialPatternChar(tokenIndex_, "?")) return true;
        if (safeToken(tokenIndex_).value != "?") return false;
        if (tokenIndex_ == 0) return true;
        const Token& previous = safeToken(tokenIndex_ - 1);
        return previous.type != TokenType::Name && previous.type != TokenType::Regexp &&
               previous.type != TokenType::Close && previous.type != TokenType::Asterisk;
    }

    bool isHashPrefix() const { return isNonSpecialPatternChar(tokenIndex_, "#"); }

    // Cuts the original text between two token positions, so escapes and groups are kept for the
    // later pattern parse. The current token is not included. The comparison guards the unsigned
    // subtraction against wrapping.
    std::string makeComponentString() const {
        const Token& token = safeToken(tokenIndex_);
        const Token& start = safeToken(componentStart_);
        if (token.index < start.index) return std::string();
        return std::string(input_.substr(start.index, token.index - start.index));
    }

    // The protocol may itself be a pattern, so it is compiled and matched against the special
    // schemes: "http{s}?" counts as special because it accepts "http". An invalid protocol pattern
    // thus already fails here, during the split.
    Result<void> computeProtocolMatchesSpecialScheme() {
        auto component = compileComponent(makeComponentString(), canonicalizeProtocol, kDefaultOptions, "protocol");
        if (!component) return std::unexpected(component.error());
        auto matches = component->matchesSpecialScheme();
        if (!matches) return std::unexpected(matches.error());
        if (*matches) protocolMatchesSpecialScheme_ = true;
        return {};
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    std::size_t componentStart_ = 0;
    std::size_t tokenIndex_ = 0;
    std::size_t tokenIncrement_ = 1;
    std::size_t groupDepth_ = 0;
    // Signed, because a "]" without a "[" takes it to -1. As only 0 lets a colon start the port,
    // later colons then stay in the hostname.
    std::ptrdiff_t ipv6BracketDepth_ = 0;
    bool protocolMatchesSpecialScheme_ = false;
    State state_ = State::Init;
};

// Recognises a bracket at the start in plain form, inside a group ("{[") or escaped ("\["). A
// single character is rejected first, since a lone "[" cannot be an address and input[1] would be
// out of range.
bool hostnamePatternIsIpv6(std::string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    if (input[0] == '{' && input[1] == '[') return true;
    if (input[0] == '\\' && input[1] == '[') return true;
    return false;
}

// Builds the matcher from an init record that is already valid UTF-8: resolve the base URL, fill
// the gaps with wildcards, drop a default port and compile the eight components. The first error
// ends the work and no partial result gets out.
Result<std::shared_ptr<const UrlPattern::Compiled>> createCompiled(const UrlPatternInit& init,
                                                                   const UrlPatternOptions& options) {
    auto processed = processInit(init, InitType::Pattern, UrlPatternInit{});
    if (!processed) return std::unexpected(processed.error());
    UrlPatternInit& p = *processed;
    for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search,
                         &p.hash}) {
        // Absent means "anything", while an empty string means "must be empty". From here on all
        // eight values are set, which is why they are dereferenced below without a check.
        if (!*member) *member = "*";
    }
    // A parsed URL reports its default port as empty, so the pattern must do so too: protocol
    // "https" with port "443" becomes an empty port. This compares plain text, so a protocol
    // pattern such as "http{s}?" keeps its port. The test of `port` covers "file", which has no
    // default.
    if (isSpecialScheme(*p.protocol)) {
        const auto port = defaultPort(*p.protocol);
        if (port && *p.port == std::to_string(*port)) p.port = std::string();
    }

    auto compiled = std::make_shared<UrlPattern::Compiled>();
    auto compile = [](Component& target, const std::string& input, EncodingCallback encode,
                      const PatternOptions& componentOptions, std::string_view name) -> Result<void> {
        auto component = compileComponent(input, encode, componentOptions, name);
        if (!component) return std::unexpected(component.error());
        target = std::move(*component);
        return {};
    };
    if (auto r = compile(compiled->protocol, *p.protocol, canonicalizeProtocol, kDefaultOptions, "protocol"); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = compile(compiled->username, *p.username, canonicalizeUsername, kDefaultOptions, "username"); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = compile(compiled->password, *p.password, canonicalizePassword, kDefaultOptions, "password"); !r) {
        return std::unexpected(r.error());
    }
    // The choice is made once for the whole hostname, because the callback sees only single pieces
    // and could not tell from "1]" that it belongs to an address.
    const EncodingCallback hostnameEncoding =
        hostnamePatternIsIpv6(*p.hostname) ? canonicalizeIpv6Hostname : canonicalizeHostname;
    if (auto r = compile(compiled->hostname, *p.hostname, hostnameEncoding, kHostnameOptions, "hostname"); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = compile(compiled->port, *p.port, canonicalizePortWithoutProtocol, kDefaultOptions, "port"); !r) {
        return std::unexpected(r.error());
    }
    // The caller's ignoreCase goes only into the options for pathname, search and hash; the five
    // components compiled above use their fixed options.
    PatternOptions compileOptions = kDefaultOptions;
    compileOptions.ignoreCase = options.ignoreCase;
    // Needs the compiled protocol, so that component has to be built before the pathname. If the
    // protocol can match a special scheme, the pathname gets the path options and the hierarchical
    // canonicaliser. A protocol such as "data" gets the opaque one.
    auto special = compiled->protocol.matchesSpecialScheme();
    if (!special) return std::unexpected(special.error());
    if (*special) {
        PatternOptions pathOptions = kPathnameOptions;
        pathOptions.ignoreCase = options.ignoreCase;
        if (auto r = compile(compiled->pathname, *p.pathname, canonicalizePathname, pathOptions, "pathname"); !r) {
            return std::unexpected(r.error());
        }
    } else if (auto r = compile(compiled->pathname, *p.pathname, canonicalizeOpaquePathname, compileOptions,
                                "pathname");
               !r) {
        return std::unexpected(r.error());
    }
    if (auto r = compile(compiled->search, *p.search, canonicalizeSearch, compileOptions, "search"); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = compile(compiled->hash, *p.hash, canonicalizeHash, compileOptions, "hash"); !r) {
        return std::unexpected(r.error());
    }
    return std::shared_ptr<const UrlPattern::Compiled>(std::move(compiled));
}

// The eight component values a match runs on.
struct MatchInput {
    std::string_view protocol;
    std::string_view username;
    std::string_view password;
    std::string_view hostname;
    std::string_view port;
    std::string_view pathname;
    std::string_view search;
    std::string_view hash;
};

MatchInput fromUrl(const Url& url) {
    return MatchInput{url.scheme(),
                      url.username(),
                      url.password(),
                      url.hostSerialized().value_or(std::string_view()),
                      url.port(),
                      url.path(),
                      url.query().value_or(std::string_view()),
                      url.fragment().value_or(std::string_view())};
}

// Dereferences all eight fields unchecked. This holds because the callers pass the output of
// processInit started from emptyUrlInit, which replaces values but does not clear any of these
// fields.
MatchInput fromInit(const UrlPatternInit& init) {
    return MatchInput{*init.protocol, *init.username, *init.password, *init.hostname,
                      *init.port,     *init.pathname, *init.search,   *init.hash};
}

// Runs the eight components; `result` (optional) receives the groups.
Result<bool> matchAll(const UrlPattern::Compiled& c, const MatchInput& in, UrlPatternResult* result) {
    const std::pair<const Component*, std::string_view> order[] = {
        {&c.protocol, in.protocol}, {&c.username, in.username}, {&c.password, in.password},
        {&c.hostname, in.hostname}, {&c.port, in.port},         {&c.pathname, in.pathname},
        {&c.search, in.search},     {&c.hash, in.hash},
    };
    // Null targets tell each component to skip its groups. `targets` and `order` must list the
    // components in the same order, since one index serves both.
    UrlPatternComponentResult* targets[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (result != nullptr) {
        UrlPatternComponentResult* all[] = {&result->protocol, &result->username, &result->password,
                                            &result->hostname, &result->port,     &result->pathname,
                                            &result->search,   &result->hash};
        std::copy(std::begin(all), std::end(all), std::begin(targets));
    }
    for (std::size_t i = 0; i < 8; ++i) {
        auto matched = order[i].first->match(order[i].second, targets[i]);
        if (!matched || !*matched) return matched;
    }
    return true;
}

// Start values for matching an init record: components that are not given count as empty, whereas
// a pattern's missing components become "*". The entries go by position and the last one is the
// base URL.
UrlPatternInit emptyUrlInit() {
    return UrlPatternInit{std::string(), std::string(), std::string(), std::string(), std::string(),
                          std::string(), std::string(), std::string(), std::nullopt};
}

}  // namespace

Result<UrlPatternInit> parseUrlPatternConstructorString(std::string_view input) {
    if (!isValidUtf8(input)) {
        // The repaired copy is a named local because the parser keeps only a view of it. The
        // returned record owns its strings, so it outlives the copy.
        const std::string valid = toValidUtf8(input);
        return ConstructorStringParser(valid).run();
    }
    return ConstructorStringParser(input).run();
}

Result<UrlPattern> UrlPattern::create(std::string_view pattern, std::optional<std::string_view> baseUrl,
                                      UrlPatternOptions options) {
    auto init = parseUrlPatternConstructorString(pattern);
    if (!init) return std::unexpected(init.error());
    // A string without a protocol, such as "/foo", is relative. This must be checked before
    // compilation, where the missing protocol would silently turn into "*".
    if (!baseUrl && !init->protocol) return failWith(message::kRelativeWithoutBase);
    if (baseUrl) init->baseUrl = std::string(*baseUrl);
    auto compiled = createCompiled(sanitizedInit(*init), options);
    if (!compiled) return std::unexpected(compiled.error());
    return UrlPattern(std::move(*compiled));
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
    auto compiled = createCompiled(sanitizedInit(init), options);
    if (!compiled) return std::unexpected(compiled.error());
    return UrlPattern(std::move(*compiled));
}

// A URL or base URL that does not parse is a mismatch, not an error. The error side of the result
// is left for a failure while an expression runs.
Result<bool> UrlPattern::test(std::string_view url, std::optional<std::string_view> baseUrl) const {
    std::optional<Url> parsed;
    if (baseUrl) {
        auto base = parseUrl(*baseUrl);
        if (!base) return false;
        parsed = parseUrl(url, &*base);
    } else {
        parsed = parseUrl(url);
    }
    if (!parsed) return false;
    return matchAll(*compiled_, fromUrl(*parsed), nullptr);
}

Result<bool> UrlPattern::test(const Url& url) const { return matchAll(*compiled_, fromUrl(url), nullptr); }

Result<bool> UrlPattern::test(const UrlPatternInit& input, std::optional<std::string_view> baseUrl) const {
    // The record has its own baseUrl member, so a second base is refused with an error rather than
    // reported as a mismatch.
    if (baseUrl) return failWith(message::kBaseUrlWithInit);
    auto applied = processInit(sanitizedInit(input), InitType::Url, emptyUrlInit());
    if (!applied) return false;
    return matchAll(*compiled_, fromInit(*applied), nullptr);
}

// Follows the same steps as test() but collects groups. There are three outcomes: an error, an
// empty optional for a mismatch or an unparsable URL, and a filled result. `inputs` holds the
// repaired URL text and, when one was given, the base URL after it.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view url,
                                                         std::optional<std::string_view> baseUrl) const {
    UrlPatternResult result;
    result.inputs.emplace_back(isValidUtf8(url) ? std::string(url) : toValidUtf8(url));
    std::optional<Url> parsed;
    if (baseUrl) {
        auto base = parseUrl(*baseUrl);
        if (!base) return std::optional<UrlPatternResult>();
        result.inputs.emplace_back(isValidUtf8(*baseUrl) ? std::string(*baseUrl) : toValidUtf8(*baseUrl));
        parsed = parseUrl(url, &*base);
    } else {
        parsed = parseUrl(url);
    }
    if (!parsed) return std::optional<UrlPatternResult>();
    auto matched = matchAll(*compiled_, fromUrl(*parsed), &result);
    if (!matched) return std::unexpected(matched.error());
    if (!*matched) return std::optional<UrlPatternResult>();
    return std::optional<UrlPatternResult>(std::move(result));
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input,
                                                         std::optional<std::string_view> baseUrl) const {
    if (baseUrl) return failWith(message::kBaseUrlWithInit);
    UrlPatternInit valid = sanitizedInit(input);
    auto applied = processInit(valid, InitType::Url, emptyUrlInit());
    if (!applied) return std::optional<UrlPatternResult>();
    UrlPatternResult result;
    // Moved only after processInit has read `valid`. The result reports the caller's own values,
    // repaired but not canonicalised, while matching runs on `applied`.
    result.inputs.emplace_back(std::move(valid));
    auto matched = matchAll(*compiled_, fromInit(*applied), &result);
    if (!matched) return std::unexpected(matched.error());
    if (!*matched) return std::optional<UrlPatternResult>();
    return std::optional<UrlPatternResult>(std::move(result));
}

// No parsing takes place here, so an empty optional means only that the pattern did not match. The
// serialised URL stands in as the single input.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const Url& url) const {
    UrlPatternResult result;
    result.inputs.emplace_back(url.href());
    auto matched = matchAll(*compiled_, fromUrl(url), &result);
    if (!matched) return std::unexpected(matched.error());
    if (!*matched) return std::optional<UrlPatternResult>();
    return std::optional<UrlPatternResult>(std::move(result));
}

const std::string& UrlPattern::protocol() const { return compiled_->protocol.patternString; }
const std::string& UrlPattern::username() const { return compiled_->username.patternString; }
const std::string& UrlPattern::password() const { return compiled_->password.patternString; }
const std::string& UrlPattern::hostname() const { return compiled_->hostname.patternString; }
const std::string& UrlPattern::port() const { return compiled_->port.patternString; }
const std::string& UrlPattern::pathname() const { return compiled_->pathname.patternString; }
const std::string& UrlPattern::search() const { return compiled_->search.patternString; }
const std::string& UrlPattern::hash() const { return compiled_->hash.patternString; }

bool UrlPattern::hasRegExpGroups() const {
    const Compiled& c = *compiled_;
    return c.protocol.hasRegExpGroups || c.username.hasRegExpGroups || c.password.hasRegExpGroups ||
           c.hostname.hasRegExpGroups || c.port.hasRegExpGroups || c.pathname.hasRegExpGroups ||
           c.search.hasRegExpGroups || c.hash.hasRegExpGroups;
}

}  // namespace marlo::web
