// The Url value: its compact serialized form, the getters and setters of the
// URL API, origins, and the parse entry points.
#include "web/url.h"
#include "web/url_internal.h"

#include <utility>

namespace marlo::web {

using detail::kNpos32;
using detail::UrlAccess;
using detail::UrlRecord;

// ---------------------------------------------------------------------------
// Schemes

bool isSpecialScheme(std::string_view scheme) {
    // The length picks the few candidates to compare. Matching is exact, so the scheme must
    // already be in lower case.
    switch (scheme.size()) {
        case 2: return scheme == "ws";
        case 3: return scheme == "ftp" || scheme == "wss";
        case 4: return scheme == "http" || scheme == "file";
        case 5: return scheme == "https";
        default: return false;
    }
}

std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    // "file" ends up here too: it is special but has no default port.
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Origins

std::string Origin::serialize() const {
    // All opaque origins serialize alike, so this text must not be used to compare origins;
    // sameOrigin() does that.
    if (opaque) return "null";
    std::string out = scheme;
    out.append("://");
    out.append(host);
    if (port) {
        out.push_back(':');
        out.append(std::to_string(*port));
    }
    return out;
}

// An opaque origin equals nothing, not even itself. An unset port matches only another unset port,
// so a default port written out as a number would count as different.
bool sameOrigin(const Origin& a, const Origin& b) {
    return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// ---------------------------------------------------------------------------
// Record <-> Url

namespace detail {

namespace {

// Digits come out lowest first and are then appended backwards. Five places hold the largest
// value, 65535, and the do-while writes "0" for port 0.
void appendPort(std::string& out, std::uint16_t port) {
    char digits[5];
    int n = 0;
    unsigned v = port;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

bool UrlAccess::compose(const UrlRecord& r, Url& url) {
    // An upper bound counting every possible separator: the 6 is ':' and five port digits, the 2
    // without a host is the "/." prefix. Offsets are 32-bit and kNpos32 means absent, so a total
    // that reaches it is refused before `url` is touched.
    const std::size_t total = r.scheme.size() + 1 + (r.hasHost ? 2 + r.username.size() + 1 + r.password.size() + 1 + r.host.size() + 6 : 2) +
                              r.path.size() + 1 + r.query.size() + 1 + r.fragment.size();
    if (total >= kNpos32) return false;
    std::string& h = url.href_;
    h.clear();
    h.reserve(total);
    auto pos = [&h] { return static_cast<std::uint32_t>(h.size()); };

    h.append(r.scheme);
    url.schemeEnd_ = pos();
    h.push_back(':');
    if (r.hasHost) {
        url.hostless_.clear();
        h.append("//");
        url.usernameStart_ = pos();
        if (r.hasCredentials()) {
            h.append(r.username);
            url.usernameEnd_ = pos();
            if (!r.password.empty()) {
                h.push_back(':');
                url.passwordStart_ = pos();
                h.append(r.password);
            } else {
                // With an empty password no ':' is written, giving "u@", and the password becomes
                // an empty slice right after the username.
                url.passwordStart_ = pos();
            }
            url.passwordEnd_ = pos();
            h.push_back('@');
        } else {
            // Without credentials the '@' is left out and all these offsets meet at the host's
            // start, so both getters return empty text.
            url.usernameEnd_ = url.passwordStart_ = url.passwordEnd_ = pos();
        }
        url.hostStart_ = pos();
        h.append(r.host);
        url.hostEnd_ = pos();
        if (r.port) {
            h.push_back(':');
            appendPort(h, *r.port);
        }
    } else {
        url.hostless_.clear();
        // Credentials and a port have no place in an href without a host, so they are kept in
        // hostless_, and the offsets below count from its start. Username "u", password "p" and
        // port 80 give "up80" with usernameEnd_ 1 and passwordEnd_ 2.
        if (r.hasCredentials() || r.port) {
            url.hostless_.append(r.username);
            url.hostless_.append(r.password);
            if (r.port) appendPort(url.hostless_, *r.port);
        }
        url.usernameStart_ = 0;
        url.usernameEnd_ = url.passwordStart_ = static_cast<std::uint32_t>(r.username.size());
        url.passwordEnd_ = static_cast<std::uint32_t>(r.username.size() + r.password.size());
        url.hostStart_ = url.hostEnd_ = pos();
        // Without a host, a path list starting with an empty segment would read
        // back as an authority; "/." keeps it a path.
        if (!r.opaquePath && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') h.append("/.");
    }
    // Taken after any "/." so that path() leaves the prefix out. Scheme "a" with path "//b" gives
    // "a:/.//b" and pathStart_ 4; decompose() reads "//b" back and the next compose() adds the
    // prefix again.
    url.pathStart_ = pos();
    h.append(r.path);
    if (r.hasQuery) {
        url.queryStart_ = pos();
        h.push_back('?');
        h.append(r.query);
    } else {
        // Absent differs from empty: an empty query still writes '?' and has an offset. The
        // fragment follows the same rule.
        url.queryStart_ = kNpos32;
    }
    if (r.hasFragment) {
        url.fragmentStart_ = pos();
        h.push_back('#');
        h.append(r.fragment);
    } else {
        url.fragmentStart_ = kNpos32;
    }
    url.port_ = r.port;
    // An unset kind is how the getters know there is no host, and so which buffer the credential
    // offsets refer to. A host that is present but empty still has a kind.
    url.hostKind_ = r.hasHost ? std::optional<HostKind>(r.hostKind) : std::nullopt;
    url.opaquePath_ = r.opaquePath;
    return true;
}

// The inverse of compose(), reading through the getters. It copies the text, so the record can be
// edited freely while `url` stays as it was.
void UrlAccess::decompose(const Url& url, UrlRecord& r) {
    r.scheme.assign(url.scheme());
    r.username.assign(url.username());
    r.password.assign(url.password());
    r.hasHost = url.hasHost();
    r.hostKind = url.hostKind_.value_or(HostKind::Empty);
    r.host.assign(url.hostname());
    r.port = url.port_;
    r.opaquePath = url.opaquePath_;
    r.path.assign(url.path());
    const std::optional<std::string_view> query = url.query();
    r.hasQuery = query.has_value();
    r.query.assign(query.value_or(std::string_view{}));
    const std::optional<std::string_view> fragment = url.fragment();
    r.hasFragment = fragment.has_value();
    r.fragment.assign(fragment.value_or(std::string_view{}));
}

}  // namespace detail

namespace {

// A thread keeps its scratch buffers between parses; very long URLs should
// not pin their memory for the life of the thread.
constexpr std::size_t kKeep = 64 * 1024;

void releaseLargeScratch() {
    detail::ParserScratch& s = detail::parserScratch();
    for (std::string* str : {&s.cleaned, &s.buffer, &s.record.scheme,
                             &s.record.username, &s.record.password, &s.record.host, &s.record.path,
                             &s.record.query, &s.record.fragment}) {
        // Swapping with an empty string gives the memory back, whereas clear() would keep the
        // capacity. Views into these buffers are dead afterwards, so callers do this last.
        if (str->capacity() > kKeep) std::string().swap(*str);
    }
}

// Runs the parser with a state override on a copy of `url`'s record, after
// `prepare` edits it; replaces `url` only when the parser does not fail.
template <class Prepare>
bool overrideOnRecord(Url& url, std::string_view input, UrlParserState state, Prepare prepare) {
    // The scratch is shared by everything that parses on this thread, so `prepare` must not start
    // another parse: it would overwrite the record in use.
    detail::ParserScratch& scratch = detail::parserScratch();
    const std::string_view cleaned = detail::cleanParserInput(input, false, scratch.cleaned);
    UrlRecord& record = scratch.record;
    UrlAccess::decompose(url, record);
    prepare(record);
    // The parser edits the record in place and may leave it half changed on failure. Only the
    // scratch copy suffers, and `url` is still intact.
    bool ok = detail::runBasicParser(record, cleaned, nullptr, state);
    if (ok) {
        Url updated;
        ok = UrlAccess::compose(record, updated);
        // `url` is replaced only now, so `input` may be a view into it, for example its own path.
        // Past this point only input.size() may be used.
        if (ok) url = std::move(updated);
    }
    // Tested at a quarter of kKeep, 16 KiB, because buffers can outgrow the input:
    // percent-encoding turns one byte into three.
    if (input.size() + url.href().size() > kKeep / 4) releaseLargeScratch();
    return ok;
}

// Changes fields without running the parser, so what `edit` stores is neither checked nor encoded.
// Composing again recomputes every offset; if the result is too long, `url` keeps its old value.
template <class Edit>
bool editRecord(Url& url, Edit edit) {
    UrlRecord& record = detail::parserScratch().record;
    UrlAccess::decompose(url, record);
    edit(record);
    Url updated;
    const bool ok = UrlAccess::compose(record, updated);
    if (ok) url = std::move(updated);
    if (url.href().size() > kKeep / 4) releaseLargeScratch();
    return ok;
}

// Needs begin <= end, as the unsigned difference would wrap otherwise. The view lives only as long
// as `s` is unchanged.
std::string_view slice(const std::string& s, std::uint32_t begin, std::uint32_t end) {
    return std::string_view(s).substr(begin, end - begin);
}

}  // namespace

// ---------------------------------------------------------------------------
// Url

Url::Url() : href_(":"), usernameStart_(0), usernameEnd_(0), passwordStart_(0), passwordEnd_(0),
             hostStart_(1), hostEnd_(1), pathStart_(1), queryStart_(kNpos32), fragmentStart_(kNpos32) {}

std::string_view Url::scheme() const { return slice(href_, 0, schemeEnd_); }
// One more than schemeEnd_ takes in the ':' that compose() always writes after the scheme.
std::string_view Url::protocol() const { return slice(href_, 0, schemeEnd_ + 1); }
std::string_view Url::username() const {
    return slice(hostKind_ ? href_ : hostless_, usernameStart_, usernameEnd_);
}
std::string_view Url::password() const {
    return slice(hostKind_ ? href_ : hostless_, passwordStart_, passwordEnd_);
}
std::string_view Url::hostname() const { return slice(href_, hostStart_, hostEnd_); }

std::string_view Url::host() const {
    // Needed because without a host the span up to pathStart_ is not always empty: it can hold the
    // "/." prefix.
    if (!hostKind_) return {};
    return slice(href_, hostStart_, pathStart_);
}

std::string_view Url::port() const {
    if (!port_) return {};
    // In hostless_ the port digits are whatever follows the password, with no ':' before them.
    if (!hostKind_) return std::string_view(hostless_).substr(passwordEnd_);
    // Skips the ':' after the host; the digits run up to the path.
    return slice(href_, hostEnd_ + 1, pathStart_);
}

std::string_view Url::path() const {
    // The query comes before the fragment in the href, so its start is the nearer end when both
    // are present.
    const std::uint32_t end = queryStart_ != kNpos32      ? queryStart_
                              : fragmentStart_ != kNpos32 ? fragmentStart_
                                                          : static_cast<std::uint32_t>(href_.size());
    return slice(href_, pathStart_, end);
}

std::string_view Url::pathname() const { return path(); }

std::optional<std::string_view> Url::query() const {
    if (queryStart_ == kNpos32) return std::nullopt;
    const std::uint32_t end = fragmentStart_ != kNpos32 ? fragmentStart_ : static_cast<std::uint32_t>(href_.size());
    return slice(href_, queryStart_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragmentStart_ == kNpos32) return std::nullopt;
    return std::string_view(href_).substr(fragmentStart_ + 1);
}

std::string_view Url::search() const {
    if (queryStart_ == kNpos32) return {};
    const std::uint32_t end = fragmentStart_ != kNpos32 ? fragmentStart_ : static_cast<std::uint32_t>(href_.size());
    // A bare '?' yields empty text here, while query() still reports a present, empty query.
    // hash() treats a bare '#' the same way.
    if (end == queryStart_ + 1) return {};
    return slice(href_, queryStart_, end);
}

std::string_view Url::hash() const {
    if (fragmentStart_ == kNpos32 || fragmentStart_ + 1 == href_.size()) return {};
    return std::string_view(href_).substr(fragmentStart_);
}

std::string_view Url::hrefWithoutFragment() const {
    if (fragmentStart_ == kNpos32) return href_;
    return std::string_view(href_).substr(0, fragmentStart_);
}

bool Url::isSpecial() const { return isSpecialScheme(scheme()); }
// Compares lengths only, so it holds whichever of the two buffers the offsets refer to.
bool Url::hasCredentials() const { return usernameEnd_ != usernameStart_ || passwordEnd_ != passwordStart_; }
std::optional<HostKind> Url::hostKind() const { return hostKind_; }

// Tells a missing host (nullopt) from an empty one (empty text); hostname() returns empty text for
// both.
std::optional<std::string_view> Url::hostSerialized() const {
    if (!hostKind_) return std::nullopt;
    return hostname();
}

// Segments are views into this URL and die when it changes. "/a//b/" gives "a", "", "b" and "":
// the trailing slash counts as a last empty segment. An empty path gives none, while an opaque
// path is always one segment, even when empty.
std::vector<std::string_view> Url::pathSegments() const {
    std::vector<std::string_view> segments;
    const std::string_view p = path();
    if (opaquePath_) {
        segments.push_back(p);
        return segments;
    }
    std::size_t start = 0;
    while (start < p.size()) {  // p[start] == '/'
        const std::size_t next = p.find('/', start + 1);
        const std::size_t end = next == std::string_view::npos ? p.size() : next;
        segments.push_back(p.substr(start + 1, end - start - 1));
        start = end;
    }
    return segments;
}

Origin Url::origin() const {
    const std::string_view s = scheme();
    if (s == "blob") {
        const std::optional<Url> inner = parseUrl(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return Origin{};
    }
    // Narrower than isSpecialScheme(): "file" is missing here and falls through to the default
    // Origin.
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        Origin o;
        o.opaque = false;
        o.scheme.assign(s);
        o.host.assign(hostname());
        o.port = port_;
        return o;
    }
    return Origin{};
}

// --- Setters ----------------------------------------------------------------

namespace {

// Shared guard of setUsername(), setPassword() and setPort(): those parts need a non-empty host
// and a scheme other than "file".
bool cannotHaveUsernamePasswordPort(const Url& url) {
    return !url.hasHost() || url.hostKind() == HostKind::Empty || url.scheme() == "file";
}

}  // namespace

bool Url::setHref(std::string_view value) {
    // Parsed into a separate value first, so a failure leaves this URL unchanged and `value` may
    // point into it.
    std::optional<Url> parsed = parseUrl(value);
    if (!parsed) return false;
    *this = std::move(*parsed);
    return true;
}

bool Url::setProtocol(std::string_view value) {
    std::string input(value);
    // The added ':' ends the scheme for the parser, so "https" and "https:" are both accepted.
    input.push_back(':');
    return parseWithStateOverride(*this, input, UrlParserState::SchemeStart);
}

bool Url::setUsername(std::string_view value) {
    if (cannotHaveUsernamePasswordPort(*this)) return false;
    setUsernameComponent(value);
    return true;
}

bool Url::setPassword(std::string_view value) {
    if (cannotHaveUsernamePasswordPort(*this)) return false;
    setPasswordComponent(value);
    return true;
}

bool Url::setHost(std::string_view value) {
    // A URL with an opaque path cannot be given a host, so the parser is not even started.
    if (opaquePath_) return false;
    return parseWithStateOverride(*this, value, UrlParserState::Host);
}

bool Url::setHostname(std::string_view value) {
    if (opaquePath_) return false;
    return parseWithStateOverride(*this, value, UrlParserState::Hostname);
}

bool Url::setPort(std::string_view value) {
    if (cannotHaveUsernamePasswordPort(*this)) return false;
    // Removing the port needs no parsing, so an empty value only resets the field.
    if (value.empty()) return editRecord(*this, [](UrlRecord& r) { r.port.reset(); });
    return parseWithStateOverride(*this, value, UrlParserState::Port);
}

bool Url::setPathname(std::string_view value) {
    if (opaquePath_) return false;
    // The parser adds segments to the path it finds in the record, so the old path has to go first
    // or it would stay in front of the new one.
    return overrideOnRecord(*this, value, UrlParserState::PathStart, [](UrlRecord& r) { r.path.clear(); });
}

bool Url::setSearch(std::string_view value) {
    // Only a truly empty value removes the query. A lone "?" goes on to the parser with hasQuery
    // set, which leaves an empty query.
    if (value.empty()) {
        return editRecord(*this, [](UrlRecord& r) {
            r.hasQuery = false;
            r.query.clear();
        });
    }
    if (value.front() == '?') value.remove_prefix(1);
    return overrideOnRecord(*this, value, UrlParserState::Query, [](UrlRecord& r) {
        r.hasQuery = true;
        r.query.clear();
    });
}

bool Url::setHash(std::string_view value) {
    // As in setSearch(): empty removes the fragment together with its '#', while a lone "#" keeps
    // an empty one.
    if (value.empty()) {
        return editRecord(*this, [](UrlRecord& r) {
            r.hasFragment = false;
            r.fragment.clear();
        });
    }
    if (value.front() == '#') value.remove_prefix(1);
    return overrideOnRecord(*this, value, UrlParserState::Fragment, [](UrlRecord& r) {
        r.hasFragment = true;
        r.fragment.clear();
    });
}

// Stores the scheme as given, with no parsing or lowercasing, so the caller must pass one that is
// already valid and in lower case.
void Url::setSchemeRaw(std::string_view scheme) {
    const std::string copy(scheme);  // `scheme` may point into this URL
    editRecord(*this, [&copy](UrlRecord& r) { r.scheme = copy; });
}

void Url::setOpaquePathRaw(std::string_view value) {
    const std::string copy(value);
    editRecord(*this, [&copy](UrlRecord& r) {
        // Setting the flag together with the path matters: compose() then adds no "/." and
        // pathSegments() returns the path whole.
        r.opaquePath = true;
        r.path = copy;
    });
}

// nullopt removes the query, while an empty string keeps a bare '?'. The text is not encoded, so a
// '#' in it would read back as the start of the fragment.
void Url::setQueryRaw(std::optional<std::string_view> value) {
    const std::optional<std::string> copy = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    editRecord(*this, [&copy](UrlRecord& r) {
        r.hasQuery = copy.has_value();
        r.query = copy.value_or(std::string());
    });
}

void Url::setFragmentRaw(std::optional<std::string_view> value) {
    const std::optional<std::string> copy = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    editRecord(*this, [&copy](UrlRecord& r) {
        r.hasFragment = copy.has_value();
        r.fragment = copy.value_or(std::string());
    });
}

// Encoding keeps characters such as '@', ':' and '/' from ending the username early when the href
// is parsed again. There is no host check here: without a host, compose() puts the name in
// hostless_.
void Url::setUsernameComponent(std::string_view value) {
    const std::string encoded = percentEncode(value, EncodeSet::Userinfo);
    editRecord(*this, [&encoded](UrlRecord& r) { r.username = encoded; });
}

void Url::setPasswordComponent(std::string_view value) {
    const std::string encoded = percentEncode(value, EncodeSet::Userinfo);
    editRecord(*this, [&encoded](UrlRecord& r) { r.password = encoded; });
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

bool parseIntoScratch(std::string_view input, const Url* base) {
    detail::ParserScratch& scratch = detail::parserScratch();
    const std::string_view cleaned = detail::cleanParserInput(input, true, scratch.cleaned);
    // The record still holds this thread's previous URL, so it must be emptied before a fresh
    // parse. The result stays there only until the next parse or edit on the thread.
    scratch.record.clear();
    return detail::runBasicParser(scratch.record, cleaned, base, std::nullopt);
}

}  // namespace

std::optional<Url> parseUrl(std::string_view input, const Url* base) {
    std::optional<Url> result;
    if (parseIntoScratch(input, base)) {
        result.emplace();
        // Composing can still fail on length after a successful parse, and the half-made result is
        // dropped.
        if (!UrlAccess::compose(detail::parserScratch().record, *result)) result.reset();
    }
    // Must come after compose(), which reads the scratch record. The base counts too, since a
    // short relative input can take over a long base's path.
    if (input.size() > kKeep / 4 || (base != nullptr && base->href().size() > kKeep / 4)) releaseLargeScratch();
    return result;
}

std::optional<Url> parseUrl(std::string_view input, std::string_view base) {
    // The base becomes a Url of its own, so the second parse may reuse the scratch record. A base
    // that does not parse fails the whole call, even for an absolute input.
    const std::optional<Url> baseUrl = parseUrl(base);
    if (!baseUrl) return std::nullopt;
    return parseUrl(input, &*baseUrl);
}

bool canParseUrl(std::string_view input, const Url* base) {
    // Stops before compose(), so no Url is built or allocated.
    const bool ok = parseIntoScratch(input, base);
    if (input.size() > kKeep / 4 || (base != nullptr && base->href().size() > kKeep / 4)) releaseLargeScratch();
    return ok;
}

bool parseWithStateOverride(Url& url, std::string_view input, UrlParserState state) {
    // Nothing is cleared beforehand: the parser starts in `state` with all of the URL's current
    // parts in the record.
    return overrideOnRecord(url, input, state, [](UrlRecord&) {});
}

}  // namespace marlo::web
