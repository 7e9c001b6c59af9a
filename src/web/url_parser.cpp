// The basic URL parser's state machine (WHATWG URL Standard), iterative and
// byte-oriented. Every character the state machine looks at is ASCII, and every
// byte of a non-ASCII code point is in every percent-encode set, so walking
// UTF-8 bytes gives the same result as walking code points. Runs of ordinary
// characters inside a component are copied or encoded in one go.
#include "web/url.h"
#include "web/url_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace marlo::web::detail {
namespace {

// Negative on purpose: `at` yields bytes as 0 to 255, so this value can't be mistaken for input.
constexpr int kEof = -1;

// Accepts both spellings, "C:" and "C|". The Path state later rewrites the second form to the
// first, so the copied-path checks below look for ":" alone.
bool isWindowsDriveLetter(std::string_view s) {
    return s.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// The letter pair must be a whole segment: "C:/x", "C|?q" and a bare "C:" match, while "C:x" does
// not because its third character continues the segment.
bool startsWithWindowsDriveLetter(std::string_view s) {
    if (s.size() < 2) return false;
    if (!isWindowsDriveLetter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char third = s[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool isSingleDotSegment(std::string_view s) {
    return s == "." || (s.size() == 3 && equalsIgnoreAsciiCase(s, "%2e"));
}

// The length picks the candidates, so at most two comparisons run. "..", ".%2E", "%2e." and
// "%2E%2e" all count, because the caller tests the segment as written to the path, where a
// percent-encoded dot may still stand.
bool isDoubleDotSegment(std::string_view s) {
    switch (s.size()) {
        case 2: return s == "..";
        case 4: return equalsIgnoreAsciiCase(s, ".%2e") || equalsIgnoreAsciiCase(s, "%2e.");
        case 6: return equalsIgnoreAsciiCase(s, "%2e%2e");
        default: return false;
    }
}

// "/X:" exactly: a path list holding one normalized Windows drive letter.
bool isLoneNormalizedDriveLetterPath(std::string_view path) {
    return path.size() == 3 && path[0] == '/' && isAsciiAlpha(static_cast<unsigned char>(path[1])) && path[2] == ':';
}

// The first segment of a serialized path list is a normalized drive letter.
bool firstSegmentIsNormalizedDriveLetter(std::string_view path) {
    // Matches "/C:" and "/C:/a" but not "/C:a", whose first segment merely begins like a drive.
    return path.size() >= 3 && path[0] == '/' && isAsciiAlpha(static_cast<unsigned char>(path[1])) &&
           path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

// Drops the last segment together with its slash: "/a/b" becomes "/a", "/a" becomes empty, and an
// empty path stays empty. For a file URL a lone "/C:" is kept, so ".." can't climb above the
// drive.
void shortenPath(UrlRecord& url) {
    if (url.scheme == "file" && isLoneNormalizedDriveLetterPath(url.path)) return;
    const std::size_t slash = url.path.rfind('/');
    if (slash != std::string::npos) url.path.resize(slash);
}

// `hasHost` is carried separately from the text because an absent host and an empty one both have
// an empty string. The kind falls back to Empty when the base reports none.
void copyHostFrom(UrlRecord& url, const Url& base) {
    url.hasHost = base.hasHost();
    url.hostKind = base.hostKind().value_or(HostKind::Empty);
    url.host.assign(base.hostname());
}

void copyAuthorityFrom(UrlRecord& url, const Url& base) {
    url.username.assign(base.username());
    url.password.assign(base.password());
    copyHostFrom(url, base);
    url.port = base.portNumber();
}

void copyPathFrom(UrlRecord& url, const Url& base) {
    url.opaquePath = base.hasOpaquePath();
    url.path.assign(base.path());
}

// An absent query and a present but empty one ("?") differ in `hasQuery` alone, so the flag and
// the text must be copied together.
void copyQueryFrom(UrlRecord& url, const Url& base) {
    const std::optional<std::string_view> query = base.query();
    url.hasQuery = query.has_value();
    url.query.assign(query.value_or(std::string_view{}));
}

// The clearing matters after a query was copied from the base: the Query state appends, so "?x"
// against a base with "?y" would otherwise give "yx".
void startQuery(UrlRecord& url) {
    url.hasQuery = true;
    url.query.clear();
}

void startFragment(UrlRecord& url) {
    url.hasFragment = true;
    url.fragment.clear();
}

}  // namespace

// Must reset each field, since the record is reused from parse to parse and a forgotten one would
// leak into the next URL. Clearing the strings instead of replacing them lets their buffers be
// reused.
void UrlRecord::clear() {
    scheme.clear();
    username.clear();
    password.clear();
    hasHost = false;
    hostKind = HostKind::Empty;
    host.clear();
    port.reset();
    opaquePath = false;
    path.clear();
    hasQuery = false;
    query.clear();
    hasFragment = false;
    fragment.clear();
}

// Calls on one thread return the same object, so a second parse started before the first has
// finished with its record or buffers would overwrite them. Separate threads get separate objects.
ParserScratch& parserScratch() {
    thread_local ParserScratch scratch;
    return scratch;
}

namespace {

// True when any byte is a C0 control (tabs and newlines included) or not ASCII:
// only then does the input need the slower look.
bool needsCleaning(std::string_view s) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    std::size_t i = 0;
    // Tests eight bytes at once. A tab, 0x09, minus 0x20 wraps to 0xE9, whose high bit flags it;
    // "a", 0x61, gives 0x41 and passes. A borrow can spill into the next byte and flag it too, but
    // it starts from a byte below 0x20 that is a true hit, so the answer for the word stays right.
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        // High bit set in a byte: non-ASCII; (w - 0x20) borrowing into the high
        // bit of a byte that was below 0x80: a byte below 0x20.
        if (((w | ((w - kSpaces) & ~w)) & kHigh) != 0) return true;
    }
    // Up to seven bytes are left over; they get the same test one by one, which avoids reading
    // past the end.
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x80) return true;
    }
    return false;
}

}  // namespace

// The result may point into `input` or `storage`, so both must outlive it, and `input` must not
// itself be a view of `storage`, which can be cleared while the input is still being read.
// `storage` is left untouched when nothing had to change.
std::string_view cleanParserInput(std::string_view input, bool trim, std::string& storage) {
    if (trim) {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    }
    // Printable ASCII leaves here without a copy. Valid non-ASCII text and control characters
    // other than tabs and newlines take the fuller look below, yet are still returned as they
    // came.
    if (!needsCleaning(input)) return input;
    // Repair before removing tabs and newlines: the input is a scalar value
    // string before the parser sees it, so a tab must not join the bytes around it.
    const bool valid = isValidUtf8(input);
    bool hasTabOrNewline = false;
    for (char c : input) {
        if (c == '\t' || c == '\n' || c == '\r') {
            hasTabOrNewline = true;
            break;
        }
    }
    if (valid && !hasTabOrNewline) return input;
    std::string repaired;
    std::string_view source = input;
    if (!valid) {
        repaired.reserve(input.size() + 8);
        appendRepairedUtf8(repaired, input);
        source = repaired;
    }
    // Swapping hands over the repaired buffer without copying its characters again.
    if (!hasTabOrNewline) {
        storage.swap(repaired);
        return storage;
    }
    storage.clear();
    // Removal can only shrink the text, so the source size is enough and the loop below never has
    // to grow the buffer.
    storage.reserve(source.size());
    for (char c : source) {
        if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
    }
    return storage;
}

// Each turn of the loop handles the character at `p` in the current state, then the end of the
// loop advances `p`. A state that wants its successor to see the same character steps `p` back
// first. With an override the parser starts in that state on an existing record, and returning
// true may also mean the change was ignored. After a failure the record can be partly filled, so
// callers must not treat it as unchanged.
bool runBasicParser(UrlRecord& url, std::string_view input, const Url* base,
                    std::optional<UrlParserState> stateOverride) {
    using S = UrlParserState;
    const bool hasOverride = stateOverride.has_value();
    // The Path, Query and Fragment states append to what the record holds. A caller that overrides
    // into one of them to replace a component has to empty that component beforehand.
    S state = hasOverride ? *stateOverride : S::SchemeStart;
    // Holds the scheme, then the host text of a file URL or a drive letter on its way to the path.
    // It is thread-wide and a failed parse can leave text in it, hence the clearing.
    std::string& buffer = parserScratch().buffer;
    buffer.clear();
    bool insideBrackets = false;
    // A cached answer for the current scheme. It has to be refreshed wherever `url.scheme`
    // changes, or backslashes, hosts and query encoding would follow the old scheme's rules.
    bool special = url.isSpecial();
    std::uint32_t portValue = 0;
    bool portDigitsSeen = false;

    const char* data = input.data();
    // Signed, because `p` is compared with it and can be -1 when a state steps back from the first
    // character.
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t p = 0;
    auto at = [&](std::ptrdiff_t i) -> int {
        // The cast keeps byte 0xFF from becoming -1 where char is signed, which would read as the
        // end of input. The range check makes looking ahead with `at(p + 1)` valid at the last
        // character.
        return (i >= 0 && i < n) ? static_cast<unsigned char>(data[i]) : kEof;
    };

    for (;;) {
        int c = at(p);
        switch (state) {
            case S::SchemeStart:
                if (c != kEof && isAsciiAlpha(static_cast<unsigned>(c))) {
                    buffer.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(c))));
                    state = S::Scheme;
                } else if (!hasOverride) {
                    state = S::NoScheme;
                    --p;
                } else {
                    return false;
                }
                break;

            case S::Scheme: {
                // Takes the whole scheme in one visit, lowercased, so "HTTP:" leaves "http" in the
                // buffer.
                while (c != kEof && (isAsciiAlphanumeric(static_cast<unsigned>(c)) || c == '+' || c == '-' || c == '.')) {
                    buffer.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(c))));
                    c = at(++p);
                }
                if (c == ':') {
                    // Changes that would leave an inconsistent record are ignored, not failed:
                    // "https" may become "ftp" but not "mailto", a URL with credentials or a port
                    // can't become a file URL, and a file URL with an empty host can't take
                    // another scheme.
                    if (hasOverride) {
                        const bool bufferSpecial = isSpecialScheme(buffer);
                        if (special != bufferSpecial) return true;
                        if ((url.hasCredentials() || url.port) && buffer == "file") return true;
                        if (url.scheme == "file" && url.hasHost && url.host.empty()) return true;
                    }
                    url.scheme = buffer;
                    special = isSpecialScheme(url.scheme);
                    if (hasOverride) {
                        // A stored port can become the default of the new scheme: port 443 kept on
                        // an http URL is dropped when the scheme turns into https.
                        if (url.port && url.port == defaultPort(url.scheme)) url.port.reset();
                        return true;
                    }
                    // Must be emptied here, because the file host and path states read the buffer
                    // too and would take the scheme for their own text.
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = S::File;
                    } else if (special && base != nullptr && base->scheme() == url.scheme) {
                        state = S::SpecialRelativeOrAuthority;
                    } else if (special) {
                        state = S::SpecialAuthoritySlashes;
                    } else if (at(p + 1) == '/') {
                        state = S::PathOrAuthority;
                        ++p;
                    } else {
                        url.opaquePath = true;
                        url.path.clear();
                        state = S::OpaquePath;
                    }
                } else if (!hasOverride) {
                    // What looked like a scheme was plain text, as in "foo/bar", so the buffered
                    // letters are dropped and the input is read again from its start.
                    buffer.clear();
                    state = S::NoScheme;
                    p = -1;  // start over from the first code point
                } else {
                    return false;
                }
                break;
            }

            case S::NoScheme:
                // An opaque base can't be resolved against, except to swap its fragment: with base
                // "mailto:x", "#f" works while "y" and an empty input fail.
                if (base == nullptr || (base->hasOpaquePath() && c != '#')) return false;
                if (base->hasOpaquePath() && c == '#') {
                    url.scheme.assign(base->scheme());
                    special = isSpecialScheme(url.scheme);
                    copyPathFrom(url, *base);
                    copyQueryFrom(url, *base);
                    startFragment(url);
                    state = S::Fragment;
                } else if (base->scheme() != "file") {
                    state = S::Relative;
                    --p;
                } else {
                    state = S::File;
                    --p;
                }
                break;

            case S::SpecialRelativeOrAuthority:
                if (c == '/' && at(p + 1) == '/') {
                    state = S::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = S::Relative;
                    --p;
                }
                break;

            case S::PathOrAuthority:
                if (c == '/') {
                    state = S::Authority;
                } else {
                    state = S::Path;
                    --p;
                }
                break;

            case S::Relative:
                // A normal parse gets here with a non-null base, checked in NoScheme or in the
                // Scheme state before the scheme was found equal.
                url.scheme.assign(base->scheme());
                special = isSpecialScheme(url.scheme);
                if (c == '/' || (special && c == '\\')) {
                    state = S::RelativeSlash;
                } else {
                    // Everything but the fragment is taken from the base first, then the next
                    // character decides what to discard. "?q" replaces the query, "#f" keeps path
                    // and query, and empty input keeps all three parts. Other text drops the query
                    // and the last segment: "c" against "/a/b" leaves "/a", to which the Path
                    // state adds "/c".
                    copyAuthorityFrom(url, *base);
                    copyPathFrom(url, *base);
                    copyQueryFrom(url, *base);
                    if (c == '?') {
                        startQuery(url);
                        state = S::Query;
                    } else if (c == '#') {
                        startFragment(url);
                        state = S::Fragment;
                    } else if (c != kEof) {
                        url.hasQuery = false;
                        url.query.clear();
                        shortenPath(url);
                        state = S::Path;
                        --p;
                    }
                }
                break;

            case S::RelativeSlash:
                if (special && (c == '/' || c == '\\')) {
                    state = S::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = S::Authority;
                } else {
                    copyAuthorityFrom(url, *base);
                    state = S::Path;
                    --p;
                }
                break;

            case S::SpecialAuthoritySlashes:
                state = S::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && at(p + 1) == '/') {
                    ++p;
                } else {
                    --p;
                }
                break;

            case S::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = S::Authority;
                    --p;
                }
                break;

            case S::Authority: {
                // The authority ends at the first "/", "?", "#" (or "\" when
                // special); everything before its last "@" is userinfo, split at
                // the first ":" into username and password.
                std::ptrdiff_t end = p;
                while (end < n) {
                    const char ch = data[end];
                    if (ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\')) break;
                    ++end;
                }
                std::ptrdiff_t atSign = -1;
                // Searches from the back because an earlier "@" belongs to the userinfo: "a@b@h"
                // has the username "a@b" and the host "h".
                for (std::ptrdiff_t i = end - 1; i >= p; --i) {
                    if (data[i] == '@') {
                        atSign = i;
                        break;
                    }
                }
                if (atSign >= 0) {
                    const std::string_view userinfo(data + p, static_cast<std::size_t>(atSign - p));
                    const std::size_t colon = userinfo.find(':');
                    // With no colon `find` gives npos and the substring is the entire userinfo,
                    // leaving the password empty.
                    encodeAppend(url.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
                    if (colon != std::string_view::npos)
                        encodeAppend(url.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
                    if (atSign + 1 == end) return false;  // credentials but no host
                    // Leaves `p` on the "@" so that the advance at the end of the loop puts the
                    // Host state on the first character after it.
                    p = atSign;
                } else {
                    --p;
                }
                state = S::Host;
                break;
            }

            case S::Host:
            case S::Hostname:
                if (hasOverride && url.scheme == "file") {
                    --p;
                    state = S::FileHost;
                    break;
                }
                {
                    // The host runs to the first ":" outside brackets or the
                    // first character that ends the authority.
                    std::ptrdiff_t end = p;
                    // Colons within brackets belong to the address: "[::1]:80" stops at the colon
                    // after "]", giving the host "[::1]".
                    for (; end < n; ++end) {
                        const char ch = data[end];
                        if (ch == ':' && !insideBrackets) break;
                        if (ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\')) break;
                        if (ch == '[') insideBrackets = true;
                        if (ch == ']') insideBrackets = false;
                    }
                    const std::string_view hostText(data + p, static_cast<std::size_t>(end - p));
                    p = end;
                    c = at(p);
                    if (c == ':') {
                        if (hostText.empty()) return false;
                        if (hasOverride && *stateOverride == S::Hostname) return false;
                        if (!parseHostInto(hostText, !special, url.hostKind, url.host)) return false;
                        url.hasHost = true;
                        state = S::Port;
                        // Leaves the switch with `p` still on the colon, and the loop's advance
                        // moves it to the first port digit.
                        break;
                    }
                    --p;
                    if (special && hostText.empty()) return false;
                    // The host can't be emptied while credentials or a port depend on it.
                    if (hasOverride && hostText.empty() && (url.hasCredentials() || url.port)) return false;
                    if (!parseHostInto(hostText, !special, url.hostKind, url.host)) return false;
                    url.hasHost = true;
                    state = S::PathStart;
                    if (hasOverride) return true;
                }
                break;

            case S::Port:
                for (;;) {
                    c = at(p);
                    if (c != kEof && isAsciiDigit(static_cast<unsigned>(c))) {
                        portDigitsSeen = true;
                        portValue = portValue * 10 + static_cast<std::uint32_t>(c - '0');
                        // Capping keeps long digit runs from overflowing: 65536 * 10 + 9 fits
                        // easily in 32 bits, and the value sticks at 65536 until the range check
                        // below rejects it.
                        if (portValue > 65536) portValue = 65536;  // out of range either way
                        ++p;
                        continue;
                    }
                    // With an override the first non-digit ends the port, so "80abc" gives 80; in
                    // a normal parse that text fails.
                    if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || hasOverride) {
                        if (portDigitsSeen) {
                            if (portValue > 65535) return false;
                            const auto port = static_cast<std::uint16_t>(portValue);
                            if (defaultPort(url.scheme) == port) {
                                url.port.reset();
                            } else {
                                url.port = port;
                            }
                            portDigitsSeen = false;
                            portValue = 0;
                            if (hasOverride) return true;
                        }
                        if (hasOverride) return false;
                        state = S::PathStart;
                        --p;
                        break;
                    }
                    return false;
                }
                break;

            case S::File:
                url.scheme = "file";
                special = true;
                // A file URL has a host from the start, an empty one, which the branches below may
                // replace with the base's.
                url.hasHost = true;
                url.hostKind = HostKind::Empty;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = S::FileSlash;
                } else if (base != nullptr && base->scheme() == "file") {
                    copyHostFrom(url, *base);
                    copyPathFrom(url, *base);
                    copyQueryFrom(url, *base);
                    if (c == '?') {
                        startQuery(url);
                        state = S::Query;
                    } else if (c == '#') {
                        startFragment(url);
                        state = S::Fragment;
                    } else if (c != kEof) {
                        url.hasQuery = false;
                        url.query.clear();
                        // A drive letter in the input makes the base path meaningless, so "D:/x"
                        // against "/C:/a" starts from an empty path, whereas "b" drops just the
                        // last segment.
                        if (!startsWithWindowsDriveLetter(input.substr(static_cast<std::size_t>(p)))) {
                            shortenPath(url);
                        } else {
                            url.path.clear();
                        }
                        state = S::Path;
                        --p;
                    }
                } else {
                    state = S::Path;
                    --p;
                }
                break;

            case S::FileSlash:
                if (c == '/' || c == '\\') {
                    state = S::FileHost;
                } else {
                    if (base != nullptr && base->scheme() == "file") {
                        copyHostFrom(url, *base);
                        const std::string_view basePath = base->path();
                        // `p` may equal the input's size here, for which `substr` gives an empty
                        // view. Input such as "/x" against the path "/C:/a" keeps the drive: "/C:"
                        // is copied and the Path state adds "/x".
                        if (!startsWithWindowsDriveLetter(input.substr(static_cast<std::size_t>(p))) &&
                            firstSegmentIsNormalizedDriveLetter(basePath)) {
                            url.path.append(basePath.substr(0, 3));
                        }
                    }
                    state = S::Path;
                    --p;
                }
                break;

            case S::FileHost:
                for (;;) {
                    c = at(p);
                    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                        --p;
                        if (!hasOverride && isWindowsDriveLetter(buffer)) {
                            // The drive letter stays in the buffer and becomes the
                            // first path segment.
                            state = S::Path;
                        } else if (buffer.empty()) {
                            url.hasHost = true;
                            url.hostKind = HostKind::Empty;
                            url.host.clear();
                            if (hasOverride) return true;
                            state = S::PathStart;
                        } else {
                            if (!parseHostInto(buffer, !special, url.hostKind, url.host)) return false;
                            if (url.hostKind == HostKind::Domain && url.host == "localhost") {
                                url.hostKind = HostKind::Empty;
                                url.host.clear();
                            }
                            url.hasHost = true;
                            if (hasOverride) return true;
                            // Without this the Path state would take the host text for a
                            // carried-over drive letter and put it in front of the first segment.
                            buffer.clear();
                            state = S::PathStart;
                        }
                        break;
                    }
                    buffer.push_back(static_cast<char>(c));
                    ++p;
                }
                break;

            case S::PathStart:
                if (special) {
                    state = S::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (!hasOverride && c == '?') {
                    startQuery(url);
                    state = S::Query;
                } else if (!hasOverride && c == '#') {
                    startFragment(url);
                    state = S::Fragment;
                } else if (c != kEof) {
                    state = S::Path;
                    if (c != '/') --p;
                } else if (hasOverride && !url.hasHost) {
                    url.path.push_back('/');
                }
                break;

            case S::Path: {
                // One segment per visit: encode it straight into the path after
                // its "/", then look at what was written.
                const std::size_t segmentStart = url.path.size();
                url.path.push_back('/');
                if (!buffer.empty()) {  // a drive letter carried over from the file host state
                    url.path.append(buffer);
                    buffer.clear();
                }
                for (;;) {
                    c = at(p);
                    const bool slash = c == '/' || (special && c == '\\');
                    if (c == kEof || slash || (!hasOverride && (c == '?' || c == '#'))) {
                        const std::string_view segment =
                            std::string_view(url.path).substr(segmentStart + 1);
                        // Removes the open segment and the one before it. With more to come,
                        // "/a/b/../c" is cut to "/a" and the next visit adds "/c". At the end of
                        // the path there is no next visit, so the slash is put back and "/a/b/.."
                        // becomes "/a/".
                        if (isDoubleDotSegment(segment)) {
                            url.path.resize(segmentStart);
                            shortenPath(url);
                            if (!slash) url.path.push_back('/');
                        } else if (isSingleDotSegment(segment)) {
                            url.path.resize(segmentStart);
                            if (!slash) url.path.push_back('/');
                        } else if (url.scheme == "file" && segmentStart == 0 && isWindowsDriveLetter(segment)) {
                            // The segment's text starts one past `segmentStart`, so this index is
                            // its second character: "/C|" becomes "/C:". Segments after the first
                            // are left as they are.
                            url.path[segmentStart + 2] = ':';
                        }
                        if (c == '?') {
                            startQuery(url);
                            state = S::Query;
                        } else if (c == '#') {
                            startFragment(url);
                            state = S::Fragment;
                        }
                        // After a slash `p` stays on it and the loop's advance opens the next
                        // segment. When that slash was the last character, one more visit at the
                        // end of input writes the trailing "/".
                        break;
                    }
                    // The character at `p` is already known to be ordinary, so the run holds at
                    // least one byte and the loop makes progress.
                    std::ptrdiff_t runEnd = p + 1;
                    while (runEnd < n) {
                        const char ch = data[runEnd];
                        if (ch == '/' || (special && ch == '\\') || (!hasOverride && (ch == '?' || ch == '#'))) break;
                        ++runEnd;
                    }
                    encodeAppend(url.path, std::string_view(data + p, static_cast<std::size_t>(runEnd - p)),
                                 EncodeSet::Path);
                    p = runEnd;
                }
                break;
            }

            case S::OpaquePath:
                for (;;) {
                    c = at(p);
                    if (c == '?') {
                        startQuery(url);
                        state = S::Query;
                        break;
                    }
                    if (c == '#') {
                        startFragment(url);
                        state = S::Fragment;
                        break;
                    }
                    if (c == kEof) break;
                    if (c == ' ') {
                        // A space right before the query or fragment would be
                        // lost as trailing space when re-parsed; encode that one.
                        const int next = at(p + 1);
                        // Looks one character ahead, so of two spaces before "?" the first is kept
                        // and the second is written as "%20".
                        if (next == '?' || next == '#') {
                            url.path.append("%20");
                        } else {
                            url.path.push_back(' ');
                        }
                        ++p;
                        continue;
                    }
                    // The run also stops at spaces, so each one comes back to the check above.
                    std::ptrdiff_t runEnd = p + 1;
                    while (runEnd < n && data[runEnd] != '?' && data[runEnd] != '#' && data[runEnd] != ' ') ++runEnd;
                    encodeAppend(url.path, std::string_view(data + p, static_cast<std::size_t>(runEnd - p)),
                                 EncodeSet::C0Control);
                    p = runEnd;
                }
                break;

            case S::Query: {
                std::ptrdiff_t end = p;
                while (end < n && (hasOverride || data[end] != '#')) ++end;
                if (end > p) {
                    encodeAppend(url.query, std::string_view(data + p, static_cast<std::size_t>(end - p)),
                                 special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                }
                p = end;
                // With an override "#" doesn't end the scan, so the query takes the whole input
                // and this branch is not entered.
                if (p < n) {  // stopped at "#"
                    startFragment(url);
                    state = S::Fragment;
                }
                break;
            }

            case S::Fragment:
                // Takes all the remaining input, further "#" characters included, and moving `p`
                // to the end lets the loop finish.
                if (p < n) {
                    encodeAppend(url.fragment, std::string_view(data + p, static_cast<std::size_t>(n - p)),
                                 EncodeSet::Fragment);
                    p = n;
                }
                break;
        }
        if (p >= n) break;
        ++p;
    }
    return true;
}

}  // namespace marlo::web::detail
