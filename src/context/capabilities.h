// What a page may ask of the shell: the permission catalogue of the shell's
// page-callable modules, the grants the application makes, and the table
// resolved from them that the shell consults on every page call.
//
// All of it is constant data: building the application context allocates
// nothing for it, and nothing writes to it after start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

struct ModuleScope {
  std::string_view manifest;  // "opener"
  Scope scope;
};

// The order of the allowed and denied maps, chosen for the check's binary
// search: by a key of the length and the last four bytes, then by text.
// Names share their "plugin:" start and mostly differ in length or ending,
// so the search compares keys, and texts only where two keys are equal.
constexpr std::uint64_t command_key(std::string_view name) {
  const std::uint64_t size = name.size();
  if (size < 4) return size;
  auto at = [&](std::size_t i) -> std::uint64_t { return static_cast<unsigned char>(name[i]); };
  return size << 32 | at(size - 1) << 24 | at(size - 2) << 16 | at(size - 3) << 8 | at(size - 4);
}
constexpr bool command_order(std::string_view a, std::string_view b) {
  const std::uint64_t key_a = command_key(a), key_b = command_key(b);
  return key_a != key_b ? key_a < key_b : a < b;
}

// One name of the allowed or denied map, with its entries.
struct CommandEntries {
  constexpr CommandEntries() = default;
  constexpr CommandEntries(std::string_view name, std::span<const GrantEntry> its_entries)
      : command(name), entries(its_entries), key(command_key(name)) {}

  std::string_view command;  // full name: "plugin:window|title", or an own command
  std::span<const GrantEntry> entries;
  std::uint64_t key = command_key(command);  // kept for the search
};

struct GrantTable {
  std::span<const CommandEntries> allowed;  // in command_order
  std::span<const CommandEntries> denied;   // in command_order
  std::span<const std::pair<std::uint32_t, Scope>> entry_scopes;
  std::span<const ModuleScope> module_scopes;
};

// A permission reference names the manifest key, ":" and the permission or
// set identifier; a bare identifier belongs to `within`, the manifest whose
// set holds the reference.
struct PermissionReference {
  std::string_view manifest;
  std::string_view identifier;
};
constexpr PermissionReference split_reference(std::string_view reference, std::string_view within) {
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {within, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// The built-in data.
extern const std::span<const Manifest> catalogue;
extern const std::span<const Grant> grants;  // the local grant first, then the web origin's
extern const GrantTable grant_table;

// Module scope by manifest key, or nullptr.
const Scope* module_scope(const GrantTable& table, std::string_view manifest);

}  // namespace zorvo::context
