// The command permission table, origin classes and the permission gate.
#include "bridge/permissions.h"

#include <algorithm>
#include <utility>

#include "bridge/bridge_texts.h"
#include "config/values.h"
#include "web/glob.h"

namespace marlo::bridge {
namespace {

// The leading dot is part of the suffix, so a host such as `mylocalhost` does not end with it.
constexpr std::string_view kLocalhostSuffix = ".localhost";

// The scheme of the shell's content-protocol address for a page with
// `scheme`: https stays https, everything else is compared with http.
std::string_view protocolScheme(std::string_view scheme) { return scheme == "https" ? "https" : "http"; }

std::string protocolHost(std::string_view name) { return std::string(name) + std::string(kLocalhostSuffix); }

// Keeps IP addresses and other non-domain hosts away from the name comparisons in classifyOrigin.
bool isDomainHost(const web::Url& address) { return address.hostKind() == web::HostKind::Domain; }

// Same scheme, host and port: the relation of an address that can be written
// relative to `base` without a scheme or host. Default ports are already
// dropped by the parser, so ":443" on https equals no port.
bool sameSchemeHostPort(const web::Url& address, const web::Url& base) {
    // The host kind is compared along with the text, so hosts of different kinds never count as
    // equal. Path, query and fragment play no part.
    return address.scheme() == base.scheme() && address.hostKind() == base.hostKind() &&
           address.hostSerialized() == base.hostSerialized() && address.portNumber() == base.portNumber();
}

// An empty pattern list matches no label, so a grant needs at least one window or web view pattern
// to be kept by resolveAccess.
bool anyGlobMatches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const std::string& pattern) { return web::globMatch(pattern, label); });
}

// All or nothing: the first remote pattern that fails to compile discards the grants built so far
// and returns its error.
Result<GrantList> compileGrants(const std::vector<config::GrantData>& grants) {
    GrantList out;
    out.reserve(grants.size());
    for (const config::GrantData& data : grants) {
        auto grant = std::make_shared<CommandGrant>();
        grant->scopeId = data.scopeId;
        grant->windowLabels = data.windowLabels;
        grant->webviewLabels = data.webviewLabels;
        // A grant without a remote pattern keeps the default context, which matches Local pages
        // only.
        if (data.remotePattern) {
            auto pattern = RemoteOriginPattern::compile(*data.remotePattern);
            if (!pattern) return std::unexpected(pattern.error());
            grant->context = CallContext::remote(std::move(*pattern));
        }
        out.push_back(std::move(grant));
    }
    return out;
}

// The program's own pages get their window's title bar and nothing else.
std::optional<GrantList> builtInAccess(std::string_view command, std::string_view windowLabel) {
    if (std::find(config::kGrantedWindowCommands.begin(), config::kGrantedWindowCommands.end(), command) ==
        config::kGrantedWindowCommands.end()) {
        return std::nullopt;
    }
    // This grant is made afresh for each call and carries no scope id. Its context stays at the
    // Local default, which does no harm because resolveAccess returns it without testing the
    // context.
    auto grant = std::make_shared<CommandGrant>();
    grant->windowLabels = {std::string(windowLabel)};
    return GrantList{std::move(grant)};
}

}  // namespace

OriginClass classifyOrigin(const web::Url& address, const OriginPolicy& policy) {
    // Parsed once, on the first call; initialisation of a function-local static is thread-safe.
    // This test comes first, so a start address on the same origin cannot turn the built-in pages
    // into Local ones.
    static const std::optional<web::Url> builtIn = web::parseUrl(std::string(kBuiltInPageOrigin));
    if (builtIn && sameSchemeHostPort(address, *builtIn)) return OriginClass{OriginKind::BuiltIn, address};

    const auto local = [&address] { return OriginClass{OriginKind::Local, address}; };
    // For an `ftp` address this yields `http`, so the scheme comparisons in (a) and (c) fail for
    // it; only (b) could still make it Local.
    const std::string_view scheme = protocolScheme(address.scheme());
    const std::optional<web::Url> protocolAddress =
        web::parseUrl(std::string(scheme) + "://" + protocolHost(kShellProtocolName));

    // a. The shell's own content protocol, where the shell serves it.
    if (policy.shellServesContentProtocol && protocolAddress && address.scheme() == protocolAddress->scheme() && isDomainHost(address) &&
        address.hostname() == protocolAddress->hostname()) {
        return local();
    }

    // b. The start address or, without one, the content-protocol address.
    const web::Url* base = policy.startAddress ? &*policy.startAddress : protocolAddress ? &*protocolAddress : nullptr;
    // base points into the policy or at the local protocolAddress, so it must not be kept beyond
    // this call. If neither exists, this step is skipped.
    if (base && sameSchemeHostPort(address, *base)) return local();

    // c. A custom protocol the application registered itself.
    if (address.scheme() == scheme && isDomainHost(address)) {
        const std::string_view host = address.hostname();
        // The strict size test demands a name before the suffix. `app.localhost` has 13 characters
        // and the suffix 10, which leaves `app`; a bare `.localhost` is left out.
        if (host.size() > kLocalhostSuffix.size() && host.ends_with(kLocalhostSuffix)) {
            const std::string_view name = host.substr(0, host.size() - kLocalhostSuffix.size());
            if (std::find(policy.appProtocols.begin(), policy.appProtocols.end(), name) != policy.appProtocols.end()) {
                return local();
            }
        }
    }
    return OriginClass{OriginKind::Remote, address};
}

RemoteOriginPattern::RemoteOriginPattern(std::string text, web::UrlPattern pattern)
    : text_(std::move(text)), pattern_(std::move(pattern)) {}

Result<RemoteOriginPattern> RemoteOriginPattern::compile(std::string_view text) {
    // Shared by the parsing and the creation step, so both failures quote the text as configured,
    // not the widened parts.
    const auto invalid = [text](const Error& error) {
        return std::unexpected(Error{texts::fillText(texts::kInvalidRemotePattern, {text, error.message})});
    };
    Result<web::UrlPatternInit> init = web::parseUrlPatternConstructorString(text);
    if (!init) return invalid(init.error());
    // An origin-only text means any page of that origin: open up the search,
    // the hash and a missing or root pathname.
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    Result<web::UrlPattern> pattern = web::UrlPattern::create(*init);
    if (!pattern) return invalid(pattern.error());
    return RemoteOriginPattern(std::string(text), std::move(*pattern));
}

bool RemoteOriginPattern::matches(const web::Url& address) const {
    const Result<bool> matched = pattern_.test(address);
    // Two checks are needed: the first asks whether the test ran without error, the second whether
    // it matched.
    return matched && *matched;  // an error counts as no match
}

bool CallContext::matches(const OriginClass& origin) const {
    if (!remote_) return origin.kind == OriginKind::Local;
    // The kind is tested first, so a Local page is refused even if its address fits the pattern.
    // BuiltIn matches neither sort of context.
    return origin.kind == OriginKind::Remote && remote_->matches(origin.address);
}

// Allowed grants are compiled before denied ones, so if both hold a bad pattern, the error from
// the allowed side is reported. No partly filled table is returned.
Result<CommandPermissionTable> CommandPermissionTable::compile(const config::PermissionTableData& data) {
    CommandPermissionTable table;
    for (const auto& [command, grants] : data.allowed) {
        auto compiled = compileGrants(grants);
        if (!compiled) return std::unexpected(compiled.error());
        table.allowed_.emplace(command, std::move(*compiled));
    }
    for (const auto& [command, grants] : data.denied) {
        auto compiled = compileGrants(grants);
        if (!compiled) return std::unexpected(compiled.error());
        table.denied_.emplace(command, std::move(*compiled));
    }
    table.commandScopes_ = data.commandScopes;
    table.globalScopes_ = data.globalScopes;
    table.hasAppPermissions_ = data.hasAppPermissions;
    return table;
}

std::optional<GrantList> CommandPermissionTable::resolveAccess(std::string_view command, std::string_view windowLabel,
                                                               std::string_view webviewLabel,
                                                               const OriginClass& origin) const {
    if (origin.kind == OriginKind::BuiltIn) return builtInAccess(command, windowLabel);
    // Denials are checked before any allowed grant, so they win. The labels of a denied grant are
    // not looked at: one matching context refuses the command in every window.
    if (auto denied = denied_.find(command); denied != denied_.end()) {
        for (const auto& grant : denied->second) {
            if (grant->context.matches(origin)) return std::nullopt;
        }
    }
    const auto allowed = allowed_.find(command);
    if (allowed == allowed_.end()) return std::nullopt;
    GrantList kept;
    for (const auto& grant : allowed->second) {
        if (!grant->context.matches(origin)) continue;
        // One matching label is enough. With window patterns `ma*` and no web view patterns, a
        // call from window `main` keeps the grant through the second test.
        if (anyGlobMatches(grant->webviewLabels, webviewLabel) || anyGlobMatches(grant->windowLabels, windowLabel)) {
            kept.push_back(grant);
        }
    }
    // An empty list is turned into nullopt, so a result that holds a value has at least one grant.
    if (kept.empty()) return std::nullopt;
    return kept;
}

LockedPermissionTable::Access LockedPermissionTable::lookup(std::string_view command, std::string_view windowLabel,
                                                            std::string_view webviewLabel,
                                                            const OriginClass& origin) const {
    // The grants in the result are shared pointers, so they stay valid after the lock is released.
    std::lock_guard lock(mutex_);
    return Access{table_.resolveAccess(command, windowLabel, webviewLabel, origin), table_.hasAppPermissions()};
}

std::optional<PluginCommandName> splitPluginCommand(std::string_view name) {
    if (!name.starts_with(texts::kPluginPrefix)) return std::nullopt;
    // The returned names are views into the caller's text, which must outlive them.
    // `plugin:window|close|x` leaves `window|close|x`, the bar is at 6, and the result is `window`
    // and `close`.
    const std::string_view rest = name.substr(texts::kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginCommandName{rest, {}};
    std::string_view command = rest.substr(bar + 1);
    // Without a second bar, find returns npos and substr keeps the whole rest.
    command = command.substr(0, command.find('|'));
    return PluginCommandName{rest.substr(0, bar), command};
}

bool passesGate(std::string_view command, bool hasGrants, const OriginClass& origin, bool hasAppPermissions) {
    if (!command.starts_with(texts::kPluginPrefix) && origin.kind == OriginKind::Local && !hasAppPermissions) {
        return true;
    }
    // A Local page calling `plugin:window|close` gets here even with hasAppPermissions off, and
    // without grants it is refused.
    return command == texts::kChannelFetchCommand || hasGrants;
}

}  // namespace marlo::bridge
