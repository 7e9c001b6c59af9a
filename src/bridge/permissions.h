// The command permission table: which command may run for which page in
// which window. Holds the compiled table, `classifyOrigin`, `resolveAccess`
// and the permission gate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permission_data.h"
#include "runtime/error.h"
#include "web/url.h"
#include "web/urlpattern.h"

namespace marlo::bridge {

// ---------------------------------------------------------------------------
// Origin classes

enum class OriginKind { Local, Remote, BuiltIn };

// Where the program shows pages of its own (the page shown when the product
// cannot be reached). The web view loads nothing from this origin but those
// pages, and ".invalid" never resolves (RFC 6761), so no server can stand in
// for them. Its pages are their own origin class, BuiltIn: they get the six
// title-bar commands in their own window, and nothing of the permission
// table, whose grants name Local or Remote pages only.
inline constexpr std::string_view kBuiltInPageOrigin = "https://shell.invalid";

// Local, Remote or BuiltIn, with the page address (kept for all).
struct OriginClass {
    OriginKind kind = OriginKind::Remote;
    web::Url address;
};

// What classifyOrigin compares a page address with.
struct OriginPolicy {
    // The configuration's start address; without one, the shell's own content
    // protocol address stands in.
    std::optional<web::Url> startAddress;
    // Names of custom protocols the application registered itself (served as
    // "<name>.localhost"). None in this program.
    std::vector<std::string> appProtocols;
    // Whether the shell itself answers its content-protocol address
    // ("http(s)://shell.localhost"). Where it does not, "*.localhost" resolves
    // to the loopback interface and any local process that listens there would
    // get the shell's own grants, so the address counts as any other.
    bool shellServesContentProtocol = false;
};

// The name of the shell's own content protocol: pages at
// "https://shell.localhost" and "http://shell.localhost" are the shell's own.
inline constexpr std::string_view kShellProtocolName = "shell";

// BuiltIn when the address is on kBuiltInPageOrigin. Otherwise Local when (a) the shell serves its content protocol and the address is on it (scheme
// "https" with host "shell.localhost", or "http" with that host for every
// other scheme), (b) it has the scheme, host and port of the start address,
// or (c) its host is "<name>.localhost" for a registered application protocol
// with the scheme rule of (a). Otherwise Remote.
OriginClass classifyOrigin(const web::Url& address, const OriginPolicy& policy);

// ---------------------------------------------------------------------------
// Grants

// A URL pattern for remote pages, compiled from its text. A text that gives
// no search, hash or pathname (or pathname "/") matches any of them, so
// "https://host" matches every page on that scheme and host.
class RemoteOriginPattern {
public:
    static Result<RemoteOriginPattern> compile(std::string_view text);

    // The URLPattern test against the whole address; an error counts as no
    // match.
    bool matches(const web::Url& address) const;
    const std::string& text() const { return text_; }

private:
    RemoteOriginPattern(std::string text, web::UrlPattern pattern);
    std::string text_;
    web::UrlPattern pattern_;
};

// Local, or Remote(RemoteOriginPattern).
class CallContext {
public:
    static CallContext local() { return CallContext(); }
    static CallContext remote(RemoteOriginPattern pattern) { return CallContext(std::move(pattern)); }

    bool isLocal() const { return !remote_; }
    // nullptr for Local.
    const RemoteOriginPattern* remotePattern() const { return remote_ ? &*remote_ : nullptr; }

    // Local matches only Local; a Remote pattern matches only a Remote origin
    // whose address it matches.
    bool matches(const OriginClass& origin) const;

private:
    CallContext() = default;
    explicit CallContext(RemoteOriginPattern pattern) : remote_(std::move(pattern)) {}
    std::optional<RemoteOriginPattern> remote_;
};

struct CommandGrant {
    std::optional<std::uint32_t> scopeId;    // key into the command scopes
    std::vector<std::string> windowLabels;   // glob patterns
    std::vector<std::string> webviewLabels;  // glob patterns
    CallContext context = CallContext::local();
};

// The grants a call passed with, shared with the table (which never changes
// while the program runs).
using GrantList = std::vector<std::shared_ptr<const CommandGrant>>;

// ---------------------------------------------------------------------------
// The table

class CommandPermissionTable {
public:
    // Compiles every grant's pattern; the first text that does not compile is
    // the error ("invalid remote pattern `<text>`: <reason>"), which stops
    // start-up.
    static Result<CommandPermissionTable> compile(const config::PermissionTableData& data);

    // Algorithms of resolveAccess: for a BuiltIn origin, one grant of the
    // caller's own window for each title-bar command and none for anything
    // else. Otherwise none when a denied grant's context matches
    // the origin; otherwise the allowed grants of `command`, in table order,
    // whose context matches the origin and whose web view label patterns
    // match `webviewLabel` or window label patterns match `windowLabel`; none
    // when nothing is kept.
    std::optional<GrantList> resolveAccess(std::string_view command, std::string_view windowLabel,
                                           std::string_view webviewLabel, const OriginClass& origin) const;

    bool hasAppPermissions() const { return hasAppPermissions_; }
    const std::map<std::uint32_t, config::ScopeData>& commandScopes() const { return commandScopes_; }
    const std::map<std::string, config::ScopeData>& globalScopes() const { return globalScopes_; }

private:
    using GrantMap = std::map<std::string, GrantList, std::less<>>;
    GrantMap allowed_;
    GrantMap denied_;
    std::map<std::uint32_t, config::ScopeData> commandScopes_;
    std::map<std::string, config::ScopeData> globalScopes_;
    bool hasAppPermissions_ = false;
};

// The table behind its lock. The lock is held only for one look-up, and the
// table never changes after start-up, so it never waits on a writer.
class LockedPermissionTable {
public:
    explicit LockedPermissionTable(CommandPermissionTable table) : table_(std::move(table)) {}

    struct Access {
        std::optional<GrantList> grants;
        bool hasAppPermissions = false;
    };

    // Any thread. resolveAccess and the hasAppPermissions flag, under the lock.
    Access lookup(std::string_view command, std::string_view windowLabel, std::string_view webviewLabel,
                  const OriginClass& origin) const;

private:
    mutable std::mutex mutex_;
    CommandPermissionTable table_;
};

// ---------------------------------------------------------------------------
// Command names and the gate

// "plugin:<plugin>|<command>[|...]": the plug-in is the text before the first
// "|" after the prefix, the command the text after it up to the next "|"
// (empty when there is none). nullopt without the "plugin:" prefix.
struct PluginCommandName {
    std::string_view plugin;
    std::string_view command;
};
std::optional<PluginCommandName> splitPluginCommand(std::string_view name);

// The permission gate. A name without "plugin:" from a Local page passes
// without grants while `hasAppPermissions` is off; every other call passes
// only for the channel fetch command or when resolveAccess found grants.
bool passesGate(std::string_view command, bool hasGrants, const OriginClass& origin, bool hasAppPermissions);

}  // namespace marlo::bridge
