// The command permission table as plain data: which commands are granted, in
// which windows, to which pages. The bridge compiles it into its matcher
// (patterns, globs) at start-up; nothing here matches anything.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/url.h"

namespace marlo::config {

// One grant of one command.
struct GrantData {
    // Absent: the grant is for Local pages. Present: for Remote pages whose
    // address matches this URL pattern text.
    std::optional<std::string> remotePattern;
    std::vector<std::string> windowLabels;   // glob patterns
    std::vector<std::string> webviewLabels;  // glob patterns
    std::optional<std::uint32_t> scopeId;    // key into commandScopes
    friend bool operator==(const GrantData&, const GrantData&) = default;
};

// Scope entries as JSON texts, read only by commands that take scopes.
struct ScopeData {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    friend bool operator==(const ScopeData&, const ScopeData&) = default;
};

struct PermissionTableData {
    // Command name to its grants, in the order they are tried.
    std::map<std::string, std::vector<GrantData>> allowed;
    std::map<std::string, std::vector<GrantData>> denied;
    std::map<std::uint32_t, ScopeData> commandScopes;
    std::map<std::string, ScopeData> globalScopes;  // by plug-in name
    // Whether the application declared permissions for its own (non-plug-in)
    // commands.
    bool hasAppPermissions = false;
    friend bool operator==(const PermissionTableData&, const PermissionTableData&) = default;
};

// The program's table: the six title-bar commands of the window plug-in, each
// granted in the window "main" to (1) Local pages, (2) "https://" + the start
// address's host (with its "www." label) and (3) "https://" + that host without
// a leading "www.". A non-default port of the start address is kept in both
// pattern texts. When the host has no "www." label, grants 2 and 3 carry the
// same text: the table keeps its three-grant shape and the second match is
// harmless.
PermissionTableData makePermissionTableData(const web::Url& startAddress);

}  // namespace marlo::config
