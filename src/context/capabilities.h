// What a page may ask of the shell: the permission catalogue of the shell's
// page-callable modules, the grants the application makes, and the table
// resolved from them that the shell consults on every page call.
//
// All of it is constant data: building the application context allocates
// nothing for it, and nothing writes to it after start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorvo::context {

using Names = std::span<const std::string_view>;

// Allowed and denied JSON values, each kept as JSON text.
struct Scope {
  Names allow;
  Names deny;
};

struct Permission {
  std::string_view identifier;
  Names commands_allowed;
  Names commands_denied;
  Scope scope;
};

struct PermissionSet {
  std::string_view identifier;
  Names permissions;  // "manifest:identifier" references, or local identifiers
};

struct Manifest {
  std::string_view key;  // "core:window", "opener", ...
  PermissionSet default_set;
  std::span<const Permission> permissions;
};

// A remote context admits pages of exactly one origin: scheme, host and port
// (0 stands for the scheme's default port).
struct RemoteOrigin {
  std::string_view scheme;
  std::string_view host;
  std::uint16_t port = 0;
};

enum class CallContext { local, remote };

struct Grant {
  Names windows;   // glob patterns
  Names webviews;  // glob patterns
  CallContext context = CallContext::local;
  RemoteOrigin remote;  // meaningful for a remote grant only
  // Permission references ("opener:default"); a bare name without ":" grants
  // one of the program's own commands directly.
  Names permissions;
};

struct GrantEntry {
  CallContext context = CallContext::local;
  RemoteOrigin remote;
  Names windows;
  Names webviews;
  std::optional<std::uint32_t> scope;
};

// One key of the allowed or denied map.
struct CommandEntries {
  std::string_view command;  // full name: "plugin:window|title", or an own command
  std::span<const GrantEntry> entries;
};

struct ModuleScope {
  std::string_view manifest;  // "opener"
  Scope scope;
};

struct GrantTable {
  std::span<const CommandEntries> allowed;  // sorted by command
  std::span<const CommandEntries> denied;   // sorted by command
  std::span<const std::pair<std::uint32_t, Scope>> entry_scopes;
  std::span<const ModuleScope> module_scopes;
};

// The built-in data.
extern const std::span<const Manifest> catalogue;
extern const std::span<const Grant> grants;  // the local grant first, then the web origin's
extern const GrantTable grant_table;

// Module scope by manifest key, or nullptr.
const Scope* module_scope(const GrantTable& table, std::string_view manifest);

}  // namespace zorvo::context
