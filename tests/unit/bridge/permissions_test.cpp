// Origin classes, remote patterns, resolveAccess, name splitting and the gate,
// over the program's own permission table.
#include "bridge/permissions.h"

#include <gtest/gtest.h>

#include "config/permission_data.h"
#include "config/values.h"

namespace marlo::bridge {
namespace {

// Follows a command call through the permission code: an address is parsed, classifyOrigin sorts
// it into Local, Remote or BuiltIn, resolveAccess looks up the grants for that class and the
// labels, and passesGate decides. The first tests take the steps singly, then decide() runs the
// chain over the program's own table. Later tests compile small tables of their own to show
// denial, label globs and the built-in pages apart from the program's data. The policy and the
// program's table are both made from this one start address.
const char* const kStart = "https://www.talvorenix.com/?app=influencer";

// Parses an address for a test. ASSERT macros need a void function, so a bad text is reported with
// EXPECT and the test goes on with an empty Url.
web::Url url(std::string_view text) {
    auto parsed = web::parseUrl(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(web::Url());
}

// The program's setting: a start address and no application protocols. The flag for the content
// protocol keeps its default, and the tests that need it set it on their copy.
OriginPolicy programPolicy() { return OriginPolicy{url(kStart), {}}; }

// Compiles the program's real permission data, so a change to that data can change the results of
// the tests that use it.
CommandPermissionTable programTable() {
    auto table = CommandPermissionTable::compile(config::makePermissionTableData(url(kStart)));
    EXPECT_TRUE(table) << table.error().message;
    return std::move(*table);
}

TEST(ClassifyOrigin, ProgramAddresses) {
    struct Case {
        const char* address;
        OriginKind expected;
    };
    // Local needs the scheme, host and port of the start address; path, query, fragment and user
    // name play no part. Writing :443 changes nothing for https, where it is the default port, but
    // with http the scheme already differs. Hosts are compared whole, so both a longer name that
    // begins with the start host and one that ends with it are Remote.
    const Case cases[] = {
        {"https://www.talvorenix.com/?app=influencer", OriginKind::Local},
        {"https://www.talvorenix.com/", OriginKind::Local},
        {"https://www.talvorenix.com", OriginKind::Local},
        {"https://www.talvorenix.com/some/path?q=1#frag", OriginKind::Local},
        {"https://WWW.TalVorenix.COM/x", OriginKind::Local},          // hosts compare after parsing
        {"https://www.talvorenix.com:443/explicit-default", OriginKind::Local},  // 443 is https's default
        {"https://user:pw@www.talvorenix.com/", OriginKind::Local},   // same scheme, host and port
        {"https://www.talvorenix.com:8443/", OriginKind::Remote},
        {"https://www.talvorenix.com.:443/", OriginKind::Remote},     // trailing dot: another host
        {"http://www.talvorenix.com/", OriginKind::Remote},
        {"http://www.talvorenix.com:443/", OriginKind::Remote},
        {"wss://www.talvorenix.com/", OriginKind::Remote},
        {"https://talvorenix.com/", OriginKind::Remote},
        {"https://app.talvorenix.com/", OriginKind::Remote},
        {"https://www.www.talvorenix.com/", OriginKind::Remote},
        {"https://www.talvorenix.com.evil.example/", OriginKind::Remote},
        {"https://evil.example/?u=https://www.talvorenix.com/", OriginKind::Remote},
        // The shell does not serve its content protocol here: "shell.localhost"
        // is the loopback interface, where any local process may listen.
        {"https://shell.localhost/", OriginKind::Remote},
        {"http://shell.localhost:8080/", OriginKind::Remote},
        {"https://ipc.localhost/", OriginKind::Remote},  // no application protocols are registered
        {"https://localhost/", OriginKind::Remote},
        {"http://127.0.0.1/", OriginKind::Remote},
        {"about:blank", OriginKind::Remote},
        {"data:text/html,hi", OriginKind::Remote},
        {"file:///C:/page.html", OriginKind::Remote},
        // The program's own pages, and only on that exact origin.
        {"https://shell.invalid/offline", OriginKind::BuiltIn},
        {"https://SHELL.invalid:443/", OriginKind::BuiltIn},
        {"https://shell.invalid:8443/", OriginKind::Remote},
        {"http://shell.invalid/", OriginKind::Remote},
        {"https://www.shell.invalid/", OriginKind::Remote},
        {"https://shell.invalid.evil.example/", OriginKind::Remote},
    };
    for (const Case& c : cases) {
        const OriginClass origin = classifyOrigin(url(c.address), programPolicy());
        EXPECT_EQ(origin.kind, c.expected) << c.address;
        // The result also carries the address that was judged, and in the same normalized form.
        EXPECT_EQ(origin.address.href(), url(c.address).href());
    }
}

// With the flag set, shell.localhost counts as Local on any port, so port 8080 passes here, while
// the start address with another port stays Remote. A name in front of the host still makes it
// another host.
TEST(ClassifyOrigin, TheContentProtocolIsLocalOnlyWhereTheShellServesIt) {
    OriginPolicy policy = programPolicy();
    policy.shellServesContentProtocol = true;
    struct Case {
        const char* address;
        OriginKind expected;
    };
    const Case cases[] = {
        // Any port, any path.
        {"https://shell.localhost/", OriginKind::Local},
        {"http://shell.localhost/index.html", OriginKind::Local},
        {"http://shell.localhost:8080/", OriginKind::Local},
        {"https://SHELL.localhost/", OriginKind::Local},
        {"ws://shell.localhost/", OriginKind::Remote},  // compared with http: other scheme
        {"https://x.shell.localhost/", OriginKind::Remote},
        {"https://evil.example/", OriginKind::Remote},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyOrigin(url(c.address), policy).kind, c.expected) << c.address;
}

// With no start address, shell.localhost is Local although the flag was not set. The program's
// usual address is then an ordinary remote page.
TEST(ClassifyOrigin, WithoutStartAddressTheContentProtocolIsTheBase) {
    const OriginPolicy policy{std::nullopt, {}};
    EXPECT_EQ(classifyOrigin(url("https://shell.localhost/a"), policy).kind, OriginKind::Local);
    EXPECT_EQ(classifyOrigin(url("https://www.talvorenix.com/"), policy).kind, OriginKind::Remote);
}

// A registered name stands for the host made of that name and ".localhost", over http or https.
// For "assets" that is assets.localhost; another scheme, an unregistered name or a further
// subdomain stays Remote.
TEST(ClassifyOrigin, RegisteredApplicationProtocols) {
    OriginPolicy policy = programPolicy();
    policy.appProtocols = {"assets"};
    EXPECT_EQ(classifyOrigin(url("https://assets.localhost/x"), policy).kind, OriginKind::Local);
    EXPECT_EQ(classifyOrigin(url("http://assets.localhost/x"), policy).kind, OriginKind::Local);
    EXPECT_EQ(classifyOrigin(url("ftp://assets.localhost/x"), policy).kind, OriginKind::Remote);
    EXPECT_EQ(classifyOrigin(url("https://other.localhost/x"), policy).kind, OriginKind::Remote);
    EXPECT_EQ(classifyOrigin(url("https://x.assets.localhost/"), policy).kind, OriginKind::Remote);
}

TEST(RemoteOriginPattern, OriginOnlyTextMatchesEveryPathQueryAndFragment) {
    const auto pattern = RemoteOriginPattern::compile("https://talvorenix.com");
    ASSERT_TRUE(pattern) << pattern.error().message;
    // The pattern keeps the text it was compiled from, without an added slash; a later test uses
    // this to tell which grant matched.
    EXPECT_EQ(pattern->text(), "https://talvorenix.com");
    // Parts the text leaves out after the origin match anything. The default port matches too,
    // since it is the same origin when written out.
    for (const char* address : {"https://talvorenix.com", "https://talvorenix.com/", "https://talvorenix.com/a/b/c",
                                "https://talvorenix.com/?app=influencer", "https://talvorenix.com/x?y#z",
                                "https://talvorenix.com:443/x"}) {
        EXPECT_TRUE(pattern->matches(url(address))) << address;
    }
    // What the text does fix stays strict: scheme, whole host and port. The last address has the
    // host name in its path, which must not count.
    for (const char* address : {"http://talvorenix.com/", "https://www.talvorenix.com/", "https://talvorenix.com:8443/",
                                "https://talvorenix.com.evil.example/", "https://evil.example/talvorenix.com"}) {
        EXPECT_FALSE(pattern->matches(url(address))) << address;
    }
}

// A lone slash is treated like no path at all, while a longer path such as /app must match as
// written. A search or hash that the text leaves out is open, so /app?any#thing matches /app.
TEST(RemoteOriginPattern, SlashPathnameMeansAnyPathButOtherPathsStay) {
    const auto slash = RemoteOriginPattern::compile("https://example.com/");
    ASSERT_TRUE(slash);
    EXPECT_TRUE(slash->matches(url("https://example.com/deep/path?q")));
    const auto app = RemoteOriginPattern::compile("https://example.com/app");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->matches(url("https://example.com/app?any#thing")));
    EXPECT_FALSE(app->matches(url("https://example.com/other")));
    // A given search stays; the hash is still open.
    const auto query = RemoteOriginPattern::compile("https://example.com/app?x=1");
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->matches(url("https://example.com/app?x=1#top")));
    // The given search is compared by value: x=2 does not satisfy x=1.
    EXPECT_FALSE(query->matches(url("https://example.com/app?x=2")));
}

// One bad pattern makes the whole compile fail, so no table comes back with that grant quietly
// left out. The message quotes the pattern, which lets the entry be found in the data.
TEST(CommandPermissionTable, ATextThatDoesNotCompileStopsStartUp) {
    config::PermissionTableData data;
    // The parenthesis opens a group that is not closed.
    data.allowed["plugin:window|close"] = {config::GrantData{"https://(", {"main"}, {}, std::nullopt}};
    const auto table = CommandPermissionTable::compile(data);
    ASSERT_FALSE(table);
    EXPECT_TRUE(table.error().message.starts_with("invalid remote pattern `https://(`: ")) << table.error().message;
}

// After the prefix, the first bar parts plugin from command and a second bar ends the command; the
// rest is dropped. "plugin:window|minimize|more" therefore gives window and minimize. A missing
// bar or an empty part is no failure and gives an empty text. Only a name without the exact prefix
// gives no result, so a capital P or a leading space is enough for that.
TEST(SplitPluginCommand, Table) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string_view, std::string_view>> expected;
    };
    const Case cases[] = {
        {"plugin:window|minimize", std::pair{"window", "minimize"}},
        {"plugin:window|minimize|more", std::pair{"window", "minimize"}},
        {"plugin:window|minimize|more|even", std::pair{"window", "minimize"}},
        {"plugin:window", std::pair{"window", ""}},
        {"plugin:window|", std::pair{"window", ""}},
        {"plugin:|close", std::pair{"", "close"}},
        {"plugin:", std::pair{"", ""}},
        {"plugin:__SHELL_CHANNEL__|fetch", std::pair{"__SHELL_CHANNEL__", "fetch"}},
        {"window|minimize", std::nullopt},
        {"Plugin:window|minimize", std::nullopt},
        {" plugin:window|minimize", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto split = splitPluginCommand(c.name);
        // Both sides must agree on having a value before either is read below.
        ASSERT_EQ(split.has_value(), c.expected.has_value()) << c.name;
        if (!split) continue;
        EXPECT_EQ(split->plugin, c.expected->first) << c.name;
        EXPECT_EQ(split->command, c.expected->second) << c.name;
    }
}

// The decision for one caller and one command: does the gate pass?
enum class Decision { Granted, NotAllowed, AppHandler };

// Runs the whole chain for one call. The webview label is fixed to "main", so a refusal for
// another window also shows that no grant for that command matched through the webview label.
Decision decide(const CommandPermissionTable& table, std::string_view address, std::string_view command,
                std::string_view window = "main") {
    const OriginClass origin = classifyOrigin(url(address), programPolicy());
    // An empty result means no access; the gate needs just this yes or no, not the grants
    // themselves.
    const auto grants = table.resolveAccess(command, window, "main", origin);
    if (!passesGate(command, grants.has_value(), origin, table.hasAppPermissions())) return Decision::NotAllowed;
    // Past the gate, the prefix alone tells a plug-in command from one for the application. The
    // channel fetch thus counts as Granted although it may have no grant.
    return command.starts_with("plugin:") ? Decision::Granted : Decision::AppHandler;
}

TEST(PermissionGate, WhatEachCallerCanDo) {
    const CommandPermissionTable table = programTable();
    const char* const six[] = {"plugin:window|close",    "plugin:window|hide",           "plugin:window|is_maximized",
                               "plugin:window|minimize", "plugin:window|start_dragging", "plugin:window|toggle_maximize"};
    // Near misses that must stay refused. "plugin:window|minimize|more" splits into the same
    // plugin and command as a granted name, yet has no access, so the lookup must go by the full
    // name. Other letter case or a trailing space makes another name too.
    const char* const others[] = {"plugin:window|maximize", "plugin:window|internal_toggle_maximize",
                                  "plugin:event|listen", "plugin:window-state|save_window_state",
                                  "plugin:ghost|run", "plugin:window", "plugin:window|minimize|more",
                                  "plugin:window|MINIMIZE", "plugin:window|minimize "};
    // Holds the expected answer for all six window commands together, and the one for an
    // application command.
    struct Caller {
        const char* address;
        Decision six;
        Decision appCommand;
    };
    const Caller callers[] = {
        {"https://www.talvorenix.com/?app=influencer", Decision::Granted, Decision::AppHandler},
        {"https://www.talvorenix.com/other/path?x=y#z", Decision::Granted, Decision::AppHandler},
        {"https://www.talvorenix.com:443/", Decision::Granted, Decision::AppHandler},
        {"https://shell.localhost/", Decision::NotAllowed, Decision::NotAllowed},  // not served by the shell here
        {"http://shell.localhost/", Decision::NotAllowed, Decision::NotAllowed},
        {"https://talvorenix.com/", Decision::Granted, Decision::NotAllowed},
        {"https://talvorenix.com/any/path?q=1#f", Decision::Granted, Decision::NotAllowed},
        {"http://www.talvorenix.com/", Decision::NotAllowed, Decision::NotAllowed},
        {"http://talvorenix.com/", Decision::NotAllowed, Decision::NotAllowed},
        {"https://app.talvorenix.com/", Decision::NotAllowed, Decision::NotAllowed},
        {"https://www.talvorenix.com:8443/", Decision::NotAllowed, Decision::NotAllowed},
        {"https://talvorenix.com:8443/", Decision::NotAllowed, Decision::NotAllowed},
        {"https://evil.example/", Decision::NotAllowed, Decision::NotAllowed},
    };
    for (const Caller& caller : callers) {
        for (const char* command : six) {
            EXPECT_EQ(decide(table, caller.address, command), caller.six) << caller.address << " " << command;
            // No grant names any window other than "main".
            EXPECT_EQ(decide(table, caller.address, command, "other"), Decision::NotAllowed) << caller.address;
        }
        for (const char* command : others) {
            EXPECT_EQ(decide(table, caller.address, command), Decision::NotAllowed) << caller.address << " " << command;
        }
        EXPECT_EQ(decide(table, caller.address, "my_command"), caller.appCommand) << caller.address;
        // The channel fetch passes for everyone.
        EXPECT_EQ(decide(table, caller.address, "plugin:__SHELL_CHANNEL__|fetch"), Decision::Granted) << caller.address;
    }
}

// Builds a grant for a test table. Without a remote text it applies to local pages, with one to
// remote pages that match the pattern. Either label list may be empty, as long as the other can
// match.
config::GrantData grant(std::optional<std::string> remote, std::vector<std::string> windows,
                        std::vector<std::string> webviews = {}) {
    return config::GrantData{std::move(remote), std::move(windows), std::move(webviews), std::nullopt};
}

// Built-in pages get access by a rule of their own, not from the table's grants. The first half
// uses the program's table, the second a table that is as open as possible, to show that neither
// withholds the title bar commands nor adds others.
TEST(PermissionGate, BuiltInPagesGetTheirOwnWindowsTitleBarAndNothingElse) {
    const CommandPermissionTable table = programTable();
    const char* const page = "https://shell.invalid/offline";
    // Takes the names from the configuration, so a command added there is expected to work on
    // built-in pages as well.
    for (std::string_view command : config::kGrantedWindowCommands) {
        EXPECT_EQ(decide(table, page, command), Decision::Granted) << command;
        EXPECT_EQ(decide(table, page, command, "other"), Decision::Granted) << "its own window, whatever its label";
    }
    for (const char* command : {"plugin:window|maximize", "plugin:window|internal_toggle_maximize",
                                "plugin:event|listen", "plugin:window-state|save_window_state", "my_command"}) {
        EXPECT_EQ(decide(table, page, command), Decision::NotAllowed) << command;
    }
    EXPECT_EQ(decide(table, page, "plugin:__SHELL_CHANNEL__|fetch"), Decision::Granted);

    // A table that grants a command to every page, local or remote, gives the
    // built-in pages nothing of it.
    config::PermissionTableData data;
    // Each command has a grant for local pages and one for remote pages, both with "*" for the
    // labels, so labels cannot be the reason for a refusal.
    data.allowed["plugin:event|listen"] = {grant(std::nullopt, {"*"}, {"*"}), grant("https://*", {"*"}, {"*"})};
    data.allowed["plugin:window|close"] = {grant(std::nullopt, {"*"}, {"*"}), grant("https://*", {"*"}, {"*"})};
    auto open = CommandPermissionTable::compile(data);
    ASSERT_TRUE(open) << open.error().message;
    const OriginClass builtIn = classifyOrigin(url(page), programPolicy());
    // The event command is not one of the title bar commands, so the open grants do not help.
    EXPECT_FALSE(open->resolveAccess("plugin:event|listen", "main", "main", builtIn));
    const auto close = open->resolveAccess("plugin:window|close", "main", "main", builtIn);
    ASSERT_TRUE(close);
    // Guards the indexing below, and shows that neither of the two table grants was added to the
    // result.
    ASSERT_EQ(close->size(), 1u);
    // The grant names the asking window itself. A "*" here would mean that a grant from the table
    // had been used.
    EXPECT_EQ((*close)[0]->windowLabels, std::vector<std::string>{"main"});
    EXPECT_TRUE((*close)[0]->webviewLabels.empty());
}

// Both callers ask for the same command under the same labels and each gets one grant, the one
// made for its own kind of page. The origin class therefore filters the grants before they are
// returned.
TEST(ResolveAccess, KeepsMatchingGrantsInTableOrder) {
    const CommandPermissionTable table = programTable();
    const auto local = table.resolveAccess("plugin:window|minimize", "main", "main",
                                           classifyOrigin(url(kStart), programPolicy()));
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_TRUE((*local)[0]->context.isLocal());
    const auto remote = table.resolveAccess("plugin:window|minimize", "main", "main",
                                            classifyOrigin(url("https://talvorenix.com/"), programPolicy()));
    ASSERT_TRUE(remote);
    ASSERT_EQ(remote->size(), 1u);
    // The pattern comes as a pointer, so it is checked before it is read.
    ASSERT_NE((*remote)[0]->context.remotePattern(), nullptr);
    EXPECT_EQ((*remote)[0]->context.remotePattern()->text(), "https://talvorenix.com");
}

// For a.example both an allowed and a denied grant match, and the denial wins. The local page
// keeps its access, because the denied grant is bound to a remote pattern and does not cover local
// pages.
TEST(ResolveAccess, DeniedGrantsWinOverAllowedOnesForTheirContext) {
    config::PermissionTableData data;
    data.allowed["plugin:window|close"] = {grant(std::nullopt, {"main"}), grant("https://a.example", {"main"})};
    // Denied for remote pages of a.example only; labels play no part.
    data.denied["plugin:window|close"] = {grant("https://a.example", {"nothing-matches-this"})};
    auto table = CommandPermissionTable::compile(data);
    ASSERT_TRUE(table);
    // Uses a start address of its own, so the result does not depend on the program's addresses.
    const OriginPolicy policy{url("https://local.example/"), {}};
    EXPECT_TRUE(table->resolveAccess("plugin:window|close", "main", "main",
                                     classifyOrigin(url("https://local.example/"), policy)));
    EXPECT_FALSE(table->resolveAccess("plugin:window|close", "main", "main",
                                      classifyOrigin(url("https://a.example/x"), policy)));
}

// A grant matches when one of its window patterns fits the window label or one of its webview
// patterns fits the webview label; the two lists are not mixed. So c1 refuses window "main2" with
// webview "main", since it names main as a window. The pattern must cover the whole label, with
// letter case: "*" stands for any run of characters and "?" for one, so "view?" takes view1 but
// not view12.
TEST(ResolveAccess, LabelsMatchByGlobOnWindowOrWebView) {
    config::PermissionTableData data;
    data.allowed["c1"] = {grant(std::nullopt, {"main"})};
    data.allowed["c2"] = {grant(std::nullopt, {"editor-*"})};
    data.allowed["c3"] = {grant(std::nullopt, {}, {"view?"})};
    data.allowed["c4"] = {grant(std::nullopt, {"*"})};
    auto table = CommandPermissionTable::compile(data);
    ASSERT_TRUE(table);
    const OriginPolicy policy{url("https://local.example/"), {}};
    const OriginClass local = classifyOrigin(url("https://local.example/"), policy);
    struct Case {
        const char* command;
        const char* window;
        const char* webview;
        bool granted;
    };
    // The last case asks for a command the table does not hold, which gives no access and no
    // error.
    const Case cases[] = {
        {"c1", "main", "x", true},      {"c1", "main2", "main", false}, {"c1", "Main", "x", false},
        {"c1", "mai", "x", false},      {"c2", "editor-1", "x", true},  {"c2", "editor", "x", false},
        {"c3", "any", "view1", true},   {"c3", "any", "view12", false}, {"c4", "anything", "x", true},
        {"missing", "main", "main", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table->resolveAccess(c.command, c.window, c.webview, local).has_value(), c.granted)
            << c.command << " " << c.window << " " << c.webview;
    }
}

// The arguments after the name are whether grants were found, the origin, and whether the table
// has application permissions. A local page needs no grant for an application command until that
// flag is set; a remote page needs one either way. Plug-in commands need a grant even from a local
// page.
TEST(PermissionGate, AppPermissionsFlagSendsLocalAppCommandsThroughTheGrants) {
    // The classes are built by hand, so the gate is tested apart from classifyOrigin.
    const OriginClass local{OriginKind::Local, url(kStart)};
    const OriginClass remote{OriginKind::Remote, url("https://talvorenix.com/")};
    EXPECT_TRUE(passesGate("my_command", false, local, false));
    EXPECT_FALSE(passesGate("my_command", false, local, true));
    EXPECT_TRUE(passesGate("my_command", true, local, true));
    EXPECT_FALSE(passesGate("my_command", false, remote, false));
    EXPECT_TRUE(passesGate("my_command", true, remote, false));
    EXPECT_FALSE(passesGate("plugin:window|close", false, local, false));
    EXPECT_TRUE(passesGate("plugin:__SHELL_CHANNEL__|fetch", false, remote, true));
    // The exception for the channel fetch is for that exact name; with a further part added, the
    // command needs a grant like other plug-in commands.
    EXPECT_FALSE(passesGate("plugin:__SHELL_CHANNEL__|fetch|x", false, remote, true));
}

// A single lookup returns the grants together with the flag, the two facts about the table that
// passesGate asks for. The program's table has no application permissions, which is why its local
// pages can call application commands without a grant.
TEST(LockedPermissionTable, LookupGivesGrantsAndFlag) {
    const LockedPermissionTable locked(programTable());
    const auto access = locked.lookup("plugin:window|close", "main", "main",
                                      classifyOrigin(url(kStart), programPolicy()));
    EXPECT_TRUE(access.grants);
    EXPECT_FALSE(access.hasAppPermissions);
}

}  // namespace
}  // namespace marlo::bridge
